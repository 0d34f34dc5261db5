// The search options' dialogs, built from templates in memory.
#include "plugins/video/search/dialogs/search_dialogs.h"

#include <ctime>
#include <functional>

#include "platform/ui/controls/common/date_time_picker.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/annotator.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/sdk/ui/dropdown_history_box.h"
#include "plugins/video/search/config.h"
#include "plugins/video/search/dialogs/history_combo_box.h"
#include "plugins/video/search/kinds/channel_option.h"
#include "plugins/video/search/kinds/location_option.h"
#include "plugins/video/search/limit_config.h"
#include "plugins/video/search/option_dialogs.h"
#include "plugins/video/search/uploaded_group.h"

namespace ss {

namespace {

constexpr unsigned kErrorIcon = 0x10;
const ui::DWORD kChild = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
const ui::DWORD kPopup = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME;

// One run of a dialog: what it opens with, what OK does (false keeps it
// open), and the accessible names it gives while open.
struct Run {
    std::function<void(ui::HWND)> init;
    std::function<bool(ui::HWND)> ok;
    std::function<void(ui::HWND, int, int)> command; // other commands: id, code
    acc::Annotator annotator;
};

ui::INT_PTR RunProc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_INITDIALOG: {
        auto* run = reinterpret_cast<Run*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        util::CentreOnOwner(dialog);
        if (run->init) run->init(dialog);
        return ui::TRUE;
    }
    case ui::WM_COMMAND: {
        auto* run = reinterpret_cast<Run*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
        if (!run) return ui::FALSE;
        const int id = ui::LOWORD(wparam);
        if (id == ui::IDOK) {
            if (run->ok(dialog)) ui::EndDialog(dialog, ui::IDOK);
            return ui::TRUE;
        }
        if (id == ui::IDCANCEL) {
            ui::EndDialog(dialog, ui::IDCANCEL);
            return ui::TRUE;
        }
        if (run->command) run->command(dialog, id, ui::HIWORD(wparam));
        return ui::FALSE;
    }
    case ui::WM_DESTROY: {
        auto* run = reinterpret_cast<Run*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
        if (run) run->annotator.Unapply();
        return ui::FALSE;
    }
    default:
        return ui::FALSE;
    }
}

bool RunDialog(ui::HWND parent, const std::string& caption, short cx, short cy, const ui::DialogItem* items,
               size_t count, Run& run) {
    const ui::DialogTemplate dialog{.cx = cx,
                                    .cy = cy,
                                    .style = kPopup,
                                    .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                                    .caption = caption.c_str(),
                                    .items = std::span<const ui::DialogItem>(items, count)};
    return ui::DialogBoxIndirectParam(nullptr, &dialog, parent, RunProc,
                                      reinterpret_cast<ui::LPARAM>(&run)) == ui::IDOK;
}

// Runs a dialog of two labelled edit boxes and the title's, over OK and
// Cancel: the layout of the period and the location dialogs.
bool RunTwoFieldsAndTitle(ui::HWND parent, const std::string& caption, const std::string& first, int first_id,
                          const std::string& second, int second_id, Run& run) {
    const std::string title = util::Tr(11634, "Title"), ok = util::Tr(11604, "OK"),
                      cancel = util::Tr(11605, "Cancel");
    const ui::DWORD edit = kChild | ui::WS_BORDER | ui::ES_AUTOHSCROLL;
    const ui::DialogItem items[] = {
        {-1, "Static", first.c_str(), 7, 9, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {first_id, "Edit", "", 57, 7, 136, 14, edit},
        {-1, "Static", second.c_str(), 7, 28, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {second_id, "Edit", "", 57, 26, 136, 14, edit},
        {-1, "Static", title.c_str(), 7, 47, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kTitleEdit, "Edit", "", 57, 45, 136, 14, edit},
        {ui::IDOK, "Button", ok.c_str(), 89, 69, 50, 14, kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 143, 69, 50, 14, kChild | ui::BS_PUSHBUTTON},
    };
    return RunDialog(parent, caption, 200, 90, items, std::size(items), run);
}

void ShowFieldError(ui::HWND dialog, const std::string& field, const std::string& message) {
    const std::string text = util::TrFormat(11607, "Error parsing '%s' field", field) + "\n\n" + message;
    TheProgramStuff().MessageBox(text, kErrorIcon, dialog, nullptr);
}

// The dialogs the option editors open.
class WindowDialogs final : public OptionDialogs {
public:
    std::optional<int> Limit(ui::HWND parent, int current, int max) override {
        return LimitDlg(parent, current, max);
    }
    bool Period(ui::HWND parent, ssc_deridod::NamedPublished& item) override {
        return PeriodDlg(parent, item);
    }
    bool DateRange(ui::HWND parent, ssc_deridod::NamedPublished& item) override {
        return DateDlg(parent, item);
    }
    bool Location(ui::HWND parent, ssc_deridod::NamedLocation& item) override {
        return LocationDlg(parent, item);
    }
    std::optional<std::string> ChannelId(ui::HWND parent, const std::string& current) override {
        return ChannelIdDlg(parent, current);
    }
    std::optional<std::string> Text(ui::HWND parent, const std::string& caption, const std::string& label,
                                    const std::string& value) override {
        return StrDlg(parent, caption, label, value);
    }
};

WindowDialogs g_dialogs;
// The editors find the window dialogs from the module's load on.
const bool g_installed = (InstallDialogs(&g_dialogs), true);

} // namespace

std::optional<int> LimitDlg(ui::HWND parent, int current, int max) {
    const std::string caption = util::Tr(11641, "Limit"), ok = util::Tr(11604, "OK"),
                      cancel = util::Tr(11605, "Cancel");
    const ui::DialogItem items[] = {
        {kLimitBox, "ComboBox", "", 7, 7, 107, 22, kChild | ui::CBS_DROPDOWN | ui::CBS_AUTOHSCROLL},
        {kLimitSpin, ui::UPDOWN_CLASS, "", 107, 7, 10, 10,
         ui::WS_CHILD | ui::WS_VISIBLE | ui::UDS_SETBUDDYINT | ui::UDS_ALIGNRIGHT | ui::UDS_ARROWKEYS |
             ui::UDS_NOTHOUSANDS},
        {ui::IDOK, "Button", ok.c_str(), 7, 39, 50, 14, kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 64, 39, 50, 14, kChild | ui::BS_PUSHBUTTON},
    };
    int entered = current;
    Run run;
    run.init = [&](ui::HWND dialog) {
        ui::HWND box = ui::GetDlgItem(dialog, kLimitBox);
        ui::HWND spin = ui::GetDlgItem(dialog, kLimitSpin);
        ui::SendMessage(spin, ui::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(box), 0);
        ui::SendMessage(spin, ui::UDM_SETRANGE32, 1, max);
        const int shown = current < 1 ? 1 : (current > max ? max : current);
        ui::SendMessage(spin, ui::UDM_SETPOS32, 0, shown);
        ui::SetWindowText(box, std::to_string(shown).c_str());
        run.annotator.Add(dialog, acc::TextAnnotation{kLimitBox, caption, 0, 0});
        run.annotator.Apply();
    };
    run.ok = [&](ui::HWND dialog) {
        entered = LimitFromText(ui::get_window_text(ui::GetDlgItem(dialog, kLimitBox)), max);
        return true;
    };
    if (!RunDialog(parent, caption, 121, 60, items, std::size(items), run)) return std::nullopt;
    return entered;
}

bool PeriodDlg(ui::HWND parent, ssc_deridod::NamedPublished& item) {
    const std::string start = util::Tr(11637, "Start"), end = util::Tr(11638, "End");
    Run run;
    run.init = [&](ui::HWND dialog) {
        const auto& p = item.published();
        ui::SetWindowText(ui::GetDlgItem(dialog, kPeriodStart),
                          p.start() ? DurationText(p.start()).c_str() : "");
        ui::SetWindowText(ui::GetDlgItem(dialog, kPeriodEnd), p.end() ? DurationText(p.end()).c_str() : "");
        ui::SetWindowText(ui::GetDlgItem(dialog, kTitleEdit), item.title().c_str());
    };
    run.ok = [&](ui::HWND dialog) {
        try {
            AcceptPeriod(ui::get_window_text(ui::GetDlgItem(dialog, kPeriodStart)),
                         ui::get_window_text(ui::GetDlgItem(dialog, kPeriodEnd)),
                         ui::get_window_text(ui::GetDlgItem(dialog, kTitleEdit)), item);
            return true;
        } catch (const published_error& error) {
            ShowFieldError(dialog, error.start() ? start : end, error.what());
            return false;
        }
    };
    return RunTwoFieldsAndTitle(parent, util::Tr(11639, "Set time period"), start, kPeriodStart, end,
                                kPeriodEnd, run);
}

namespace {

// The picker shows the UTC calendar day of a time; cleared for 0.
void ShowDay(ui::HWND picker, int64_t value) {
    if (value == 0) {
        ui::SendMessage(picker, ui::DTM_SETSYSTEMTIME, static_cast<ui::WPARAM>(ui::GDT_NONE), 0);
        return;
    }
    const time_t when = static_cast<time_t>(value);
    std::tm day{};
    if (!gmtime_r(&when, &day)) return;
    ui::SYSTEMTIME shown;
    shown.wYear = static_cast<ui::WORD>(day.tm_year + 1900);
    shown.wMonth = static_cast<ui::WORD>(day.tm_mon + 1);
    shown.wDay = static_cast<ui::WORD>(day.tm_mday);
    ui::SendMessage(picker, ui::DTM_SETSYSTEMTIME, static_cast<ui::WPARAM>(ui::GDT_VALID),
                    reinterpret_cast<ui::LPARAM>(&shown));
}

// The UTC midnight of the picked day; none when the box is cleared.
std::optional<int64_t> PickedDay(ui::HWND picker, bool start) {
    ui::SYSTEMTIME day;
    const ui::LRESULT answer =
        ui::SendMessage(picker, ui::DTM_GETSYSTEMTIME, 0, reinterpret_cast<ui::LPARAM>(&day));
    if (answer == ui::GDT_NONE) return std::nullopt;
    if (answer != ui::GDT_VALID)
        throw published_error("error retrieving SYSTEMTIME from DateTimeCtrl", start);
    const auto midnight = UtcMidnight(day.wYear, day.wMonth, day.wDay);
    if (!midnight) throw published_error("could not convert SYSTEMTIME to UNIX time", start);
    return midnight;
}

} // namespace

bool DateDlg(ui::HWND parent, ssc_deridod::NamedPublished& item) {
    const std::string start = util::Tr(11637, "Start"), end = util::Tr(11638, "End"),
                      title = util::Tr(11634, "Title"), ok = util::Tr(11604, "OK"),
                      cancel = util::Tr(11605, "Cancel");
    const ui::DWORD picker = kChild | ui::DTS_SHOWNONE;
    const ui::DialogItem items[] = {
        {-1, "Static", start.c_str(), 7, 9, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kPeriodStart, ui::DATETIMEPICK_CLASS, start.c_str(), 57, 7, 136, 14, picker},
        {-1, "Static", end.c_str(), 7, 28, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kPeriodEnd, ui::DATETIMEPICK_CLASS, end.c_str(), 57, 26, 136, 14, picker},
        {-1, "Static", title.c_str(), 7, 47, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kTitleEdit, "Edit", "", 57, 45, 136, 14, kChild | ui::WS_BORDER | ui::ES_AUTOHSCROLL},
        {ui::IDOK, "Button", ok.c_str(), 89, 69, 50, 14, kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 143, 69, 50, 14, kChild | ui::BS_PUSHBUTTON},
    };
    Run run;
    run.init = [&](ui::HWND dialog) {
        ShowDay(ui::GetDlgItem(dialog, kPeriodStart), item.published().start());
        ShowDay(ui::GetDlgItem(dialog, kPeriodEnd), item.published().end());
        ui::SetWindowText(ui::GetDlgItem(dialog, kTitleEdit), item.title().c_str());
    };
    run.ok = [&](ui::HWND dialog) {
        try {
            const auto first = PickedDay(ui::GetDlgItem(dialog, kPeriodStart), true);
            const auto last = PickedDay(ui::GetDlgItem(dialog, kPeriodEnd), false);
            AcceptDateRange(first, last, ui::get_window_text(ui::GetDlgItem(dialog, kTitleEdit)), item);
            return true;
        } catch (const published_error& error) {
            ShowFieldError(dialog, error.start() ? start : end, error.what());
            return false;
        }
    };
    return RunDialog(parent, util::Tr(11640, "Set date range"), 200, 90, items, std::size(items), run);
}

bool LocationDlg(ui::HWND parent, ssc_deridod::NamedLocation& item) {
    const std::string center = util::Tr(11632, "Center"), radius = util::Tr(11633, "Radius");
    Run run;
    run.init = [&](ui::HWND dialog) {
        ui::SetWindowText(ui::GetDlgItem(dialog, kLocationCenter), item.location().coordinates().c_str());
        ui::SetWindowText(ui::GetDlgItem(dialog, kLocationRadius), item.location().radius().c_str());
        ui::SetWindowText(ui::GetDlgItem(dialog, kTitleEdit), item.title().c_str());
    };
    run.ok = [&](ui::HWND dialog) {
        try {
            ssc_deridod::AcceptLocation(ui::get_window_text(ui::GetDlgItem(dialog, kLocationCenter)),
                                        ui::get_window_text(ui::GetDlgItem(dialog, kLocationRadius)),
                                        ui::get_window_text(ui::GetDlgItem(dialog, kTitleEdit)), item);
            return true;
        } catch (const ssc_deridod::location_error& error) {
            ShowFieldError(dialog, error.center() ? center : radius, error.what());
            return false;
        }
    };
    return RunTwoFieldsAndTitle(parent, util::Tr(11636, "Enter the coordinates"), center, kLocationCenter,
                                radius, kLocationRadius, run);
}

std::optional<std::string> ChannelIdDlg(ui::HWND parent, const std::string& current) {
    const std::string channel = util::Tr(11606, "Channel"), ok = util::Tr(11604, "OK"),
                      cancel = util::Tr(11605, "Cancel");
    const ui::DialogItem items[] = {
        {-1, "Static", channel.c_str(), 7, 9, 49, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kChannelBox, "ComboBox", "", 57, 7, 236, 14, kChild | ui::CBS_DROPDOWN | ui::CBS_AUTOHSCROLL},
        {ui::IDOK, "Button", ok.c_str(), 189, 39, 50, 14, kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 243, 39, 50, 14, kChild | ui::BS_PUSHBUTTON},
    };
    std::string id;
    Run run;
    // Given back when the dialog's windows go, before this object does.
    HistoryComboBox combo(ssc_deridod::ChannelHistory(), false);
    run.init = [&](ui::HWND dialog) {
        ui::HWND box = ui::GetDlgItem(dialog, kChannelBox);
        combo.SubclassWindow(box);
        const auto entries = ssc_deridod::ChannelHistory().items();
        std::string shown = current;
        // The channel as it was first typed, a whole URL say.
        for (const auto& entry : entries)
            if (ssc_deridod::ParseChannelId(entry) == current) {
                shown = entry;
                break;
            }
        ui::SetWindowText(box, shown.c_str());
    };
    run.ok = [&](ui::HWND dialog) {
        const std::string typed = ui::get_window_text(ui::GetDlgItem(dialog, kChannelBox));
        const auto parsed = ssc_deridod::ParseChannelId(typed);
        if (!parsed) {
            ShowFieldError(dialog, channel, "");
            return false;
        }
        ssc_deridod::ChannelHistory().add_item(typed);
        id = *parsed;
        return true;
    };
    if (!RunDialog(parent, util::Tr(11610, "Add channel"), 300, 60, items, std::size(items), run))
        return std::nullopt;
    return id;
}

std::optional<std::string> StrDlg(ui::HWND parent, const std::string& caption, const std::string& label,
                                  const std::string& value) {
    const std::string ok = util::Tr(11604, "OK"), cancel = util::Tr(11605, "Cancel");
    const ui::DialogItem items[] = {
        {kTextLabel, "Static", label.c_str(), 7, 7, 231, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kTextEdit, "Edit", "", 7, 17, 231, 24,
         kChild | ui::WS_BORDER | ui::ES_MULTILINE | ui::ES_WANTRETURN},
        {ui::IDOK, "Button", ok.c_str(), 133, 47, 50, 14, kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 188, 47, 50, 14, kChild | ui::BS_PUSHBUTTON},
    };
    std::string entered;
    Run run;
    run.init = [&](ui::HWND dialog) { ui::SetWindowText(ui::GetDlgItem(dialog, kTextEdit), value.c_str()); };
    run.command = [](ui::HWND dialog, int id, int code) {
        if (id != kTextEdit || code != ui::EN_CHANGE) return;
        const bool any = !ui::get_window_text(ui::GetDlgItem(dialog, kTextEdit)).empty();
        ui::EnableWindow(ui::GetDlgItem(dialog, ui::IDOK), any);
    };
    run.ok = [&](ui::HWND dialog) {
        entered = TrimAscii(ui::get_window_text(ui::GetDlgItem(dialog, kTextEdit)));
        return !entered.empty();
    };
    if (!RunDialog(parent, caption, 245, 68, items, std::size(items), run)) return std::nullopt;
    return entered;
}

} // namespace ss
