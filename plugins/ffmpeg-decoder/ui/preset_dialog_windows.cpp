// The preset dialogs' windows: they fill their controls from the cores, read
// them back on OK and leave every decision to the cores.
#include "plugins/ffmpeg-decoder/ui/preset_dialog_windows.h"

#include <string>

#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/ffmpeg-decoder/ui/ffmpeg_dialogs.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/preferences_page.h"
#include "sdk/service/console.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/dialog/dialog_helpers.h"
#include "uilib/win32_utils.h"

namespace ffmpeg_decoder {

namespace {

namespace r = ffmpeg_decoder::res;

constexpr GUID setup_help_guid = {0x03D703D1, 0x7A2E, 0x4FB0, {0x80, 0x7B, 0x0A, 0x76, 0xB8, 0xF2, 0xD2, 0x28}};

// A box in the indeterminate state would read as not ticked, since only BST_CHECKED counts.
bool checked(ui::HWND dialog, int id) {
    return ui::SendDlgItemMessage(dialog, id, ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
}
void set_checked(ui::HWND dialog, int id, bool on) {
    ui::SendDlgItemMessage(dialog, id, ui::BM_SETCHECK, on ? ui::BST_CHECKED : 0, 0);
}

bool row_checked(ui::HWND list, int row) {
    const auto state = static_cast<ui::UINT>(ui::SendMessage(list, ui::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(row),
                                                             ui::LVIS_STATEIMAGEMASK));
    // State image 2 is the ticked box and 1 the empty one, held in bits 12 to 15. A state of
    // 0x2003 gives 2 and so counts as ticked, whatever the selection and focus bits below say.
    return ((state & ui::LVIS_STATEIMAGEMASK) >> 12) == 2;
}
void set_row_checked(ui::HWND list, int row, bool on) {
    ui::LVITEM it;
    it.stateMask = ui::LVIS_STATEIMAGEMASK;
    it.state = static_cast<ui::UINT>(on ? 2 : 1) << 12;
    ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&it));
}

// A list of presets with a box each, as wide as the list.
void fill_checked_list(ui::HWND list, const std::vector<std::string>& rows, const std::vector<bool>& ticked) {
    ui::SendMessage(list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
    listview_insert_column(list, 0, "Format name", 10);
    ui::RECT client;
    ui::GetClientRect(list, &client);
    // A client rectangle starts at 0, so its right edge is the full width.
    ui::SendMessage(list, ui::LVM_SETCOLUMNWIDTH, 0, client.right);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = listview_insert_item(list, static_cast<int>(i), rows[i].c_str());
        // A tick list shorter than the rows is allowed: rows beyond its end start out unticked.
        set_row_checked(list, at, i < ticked.size() && ticked[i]);
    }
}
// Reads by position, so it depends on the rows still standing in the order in which
// fill_checked_list inserted them. The count comes from the caller and not from the list view.
std::vector<bool> read_checked_list(ui::HWND list, std::size_t count) {
    std::vector<bool> out(count, false);
    for (std::size_t i = 0; i < count; ++i) out[i] = row_checked(list, static_cast<int>(i));
    return out;
}

// ---- warnings ----

// A warning keeps its dark-mode hooks until its window goes.
struct warning_window {
    service_ptr_t<tlyn::dark_mode_hooks> dark;
};

ui::INT_PTR warning_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        // The hooks are stored in the caller's warning_window, which sits on the stack of the
        // modal call and so lasts as long as the dialog does.
        if (auto* w = reinterpret_cast<warning_window*>(lparam)) w->dark = tlyn::dark_mode_hooks_attach(hwnd);
        return ui::TRUE;
    }
    if (msg == ui::WM_COMMAND && ui::HIWORD(wparam) == 0) {
        // Whichever button is clicked closes the warning, and its id becomes the dialog's result,
        // for example 1014 for warning_understand; Escape arrives as IDCANCEL. In the preset
        // editor 1014 and 1015 are tag boxes, so these ids mean something only together with their
        // dialog.
        ui::EndDialog(hwnd, ui::LOWORD(wparam));
        return ui::TRUE;
    }
    return ui::FALSE;
}

int message_box(ui::HWND parent, const std::string& text, const std::string& title, const std::string& buttons) {
    service_ptr_t<popup_message_v3> boxes;
    // Without the popup service the question cannot be asked, and the caller gets the same answer
    // as for Cancel.
    if (!std_api_try_get(boxes)) return idCancel;
    popup_message_v3::query q;
    q.title = title.c_str();
    q.message = text.c_str();
    // Only the exact text "OK Cancel" selects that pair and the warning icon. Any other text, a
    // misspelt one included, gives Yes, No and Cancel with the question icon.
    q.buttons = buttons == "OK Cancel" ? popup_message_v3::buttonOK | popup_message_v3::buttonCancel
                                       : popup_message_v3::buttonYes | popup_message_v3::buttonNo |
                                             popup_message_v3::buttonCancel;
    q.icon = buttons == "OK Cancel" ? popup_icon::warning : popup_icon::question;
    q.parent = ui::detail::to_handle(parent);
    const uint32_t answer = boxes->show_query(q);
    // The reply is a set of button bits and not a dialog id, so it is translated here. A reply
    // with none of the three bits, such as a closed box, ends as idCancel.
    if (answer & popup_message_v3::buttonOK) return idOk;
    if (answer & popup_message_v3::buttonYes) return idYes;
    if (answer & popup_message_v3::buttonNo) return idNo;
    return idCancel;
}

void complain(const std::string& text) {
    service_ptr_t<popup_message_service> popups;
    if (std_api_try_get(popups))
        popups->show(text.c_str(), -1, "Information", -1, popup_icon::error);
    else
        console_broadcast(text.c_str());
}

// ---- the editor, export and import ----

// What the three dialogs share: the host of what they ask the user, owned
// by the dialog itself so that the dialog, not its owner, comes back to the
// front afterwards; and the dark-mode hooks, kept until the window goes.
class preset_window : public dialog_proc_object {
public:
    // Handles what the dialogs have in common and passes the rest to message. Cancel ends here
    // without reading any control back, so derived classes never see IDCANCEL as a click.
    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override {
        if (msg == ui::WM_INITDIALOG) {
            // Made here and not in a constructor because the host needs this dialog's own handle,
            // which exists only once the window does.
            m_host = windowDialogHost(m_hwnd);
            init();
            m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
            return ui::TRUE;
        }
        if (msg == ui::WM_COMMAND && ui::HIWORD(wparam) == 0 && ui::LOWORD(wparam) == ui::IDCANCEL) {
            ui::EndDialog(m_hwnd, ui::IDCANCEL);
            return ui::TRUE;
        }
        return message(msg, wparam, lparam);
    }

protected:
    virtual void init() = 0;
    virtual ui::INT_PTR message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) = 0;

    dialogHost m_host;

private:
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;
};

void open_setup_help(ui::HWND hwnd) {
    service_ptr_t<web_address_opener> opener;
    if (!std_api_try_get(opener)) return;
    const std::string url = help_url("External FFmpeg Decoder", setup_help_guid, "Decoder Setup");
    opener->open(ui::detail::to_handle(hwnd), url.c_str());
}

// Shows the core's fields in init and copies the controls back when OK is clicked. The tag boxes
// are the exception: each click on one goes to the core at once.
class setup_window final : public preset_window {
public:
    explicit setup_window(decoderSetupCore& core) : m_core(core) {}

private:
    // Runs when the dialog opens and again after a refused OK, so that the boxes show the core's
    // flags even if the core changed them.
    void show_tag_boxes() {
        set_checked(m_hwnd, r::setup_id3v2, m_core.id3v2);
        set_checked(m_hwnd, r::setup_id3v1, m_core.id3v1);
        set_checked(m_hwnd, r::setup_apev2, m_core.apev2);
    }
    void init() override {
        // The caption's help button, where the frame shows one.
        ui::SetWindowLongPtr(m_hwnd, ui::GWL_EXSTYLE,
                             ui::GetWindowLongPtr(m_hwnd, ui::GWL_EXSTYLE) | ui::WS_EX_CONTEXTHELP);
        ui::SetDlgItemText(m_hwnd, r::setup_format_name, m_core.formatName.c_str());
        ui::SetDlgItemText(m_hwnd, r::setup_arguments, m_core.extraArgs.c_str());
        ui::SetDlgItemText(m_hwnd, r::setup_mask, m_core.fileTypeMask.c_str());
        set_checked(m_hwnd, r::setup_codec_names, m_core.codecNames);
        set_checked(m_hwnd, r::setup_chapters, m_core.chapters);
        show_tag_boxes();
    }
    ui::INT_PTR message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override {
        switch (msg) {
        case ui::WM_SYSCOMMAND:
            // The system uses the low four bits of this command for itself, so they are masked off
            // before comparing: 0xF181 still matches 0xF180. Returning TRUE afterwards keeps the
            // default question-mark pointer mode from starting.
            if ((wparam & 0xFFF0) != ui::SC_CONTEXTHELP) return ui::FALSE;
            open_setup_help(m_hwnd);
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom != static_cast<ui::UINT_PTR>(r::setup_help)) return ui::FALSE;
            // Mouse click and Enter both open the help, so the link also works from the keyboard.
            if (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN) open_setup_help(m_hwnd);
            return ui::TRUE;
        }
        case ui::WM_COMMAND:
            // Only clicks matter. The text boxes' change notices are ignored because their text is
            // read in one go on OK.
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            switch (ui::LOWORD(wparam)) {
            case r::setup_id3v2:
                // The core receives a reference to its own flag, which both names the clicked box
                // and lets the core change it.
                m_core.clickTagBox(m_core.id3v2);
                return ui::TRUE;
            case r::setup_id3v1:
                m_core.clickTagBox(m_core.id3v1);
                return ui::TRUE;
            case r::setup_apev2:
                m_core.clickTagBox(m_core.apev2);
                return ui::TRUE;
            case ui::IDOK:
                // Everything is copied before ok is asked, so the core judges exactly what is on
                // screen. After a refusal the core keeps these values and the dialog stays open.
                m_core.formatName = ui::get_dlg_item_text(m_hwnd, r::setup_format_name);
                m_core.fileTypeMask = ui::get_dlg_item_text(m_hwnd, r::setup_mask);
                m_core.extraArgs = ui::get_dlg_item_text(m_hwnd, r::setup_arguments);
                m_core.codecNames = checked(m_hwnd, r::setup_codec_names);
                m_core.chapters = checked(m_hwnd, r::setup_chapters);
                m_core.id3v2 = checked(m_hwnd, r::setup_id3v2);
                m_core.id3v1 = checked(m_hwnd, r::setup_id3v1);
                m_core.apev2 = checked(m_hwnd, r::setup_apev2);
                if (m_core.ok(m_host)) {
                    ui::EndDialog(m_hwnd, ui::IDOK);
                } else if (m_core.fileTypeMask.empty()) {
                    ui::SetFocus(ui::GetDlgItem(m_hwnd, r::setup_mask));
                } else {
                    show_tag_boxes();
                }
                return ui::TRUE;
            default:
                return ui::FALSE;
            }
        default:
            return ui::FALSE;
        }
    }

    // Held by reference. The window lives only inside runDecoderSetup, whose caller owns the core.
    decoderSetupCore& m_core;
};

// The export (102) and import (130) dialogs: a list with a box per preset,
// and OK acting on the ticked ones through the core.
template <typename Core> class checked_list_window final : public preset_window {
public:
    // The rows are display text only. They need the same count and order as the core's own rows,
    // because ticks are read back by position.
    checked_list_window(Core& core, std::vector<std::string> rows) : m_core(core), m_rows(std::move(rows)) {}

private:
    void init() override {
        fill_checked_list(ui::GetDlgItem(m_hwnd, r::presets_list), m_rows, m_core.ticked);
    }
    ui::INT_PTR message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM) override {
        if (msg != ui::WM_COMMAND || ui::HIWORD(wparam) != 0 || ui::LOWORD(wparam) != ui::IDOK)
            return ui::FALSE;
        // The ticks reach the core before act runs and stay there if it returns false. The dialog
        // is then still open for another try.
        m_core.ticked = read_checked_list(ui::GetDlgItem(m_hwnd, r::presets_list), m_core.rows.size());
        if (act()) ui::EndDialog(m_hwnd, ui::IDOK);
        return ui::TRUE;
    }
    // Defined only as a specialisation for each core type, so using the template with another core
    // needs one more. The specialisations stand ahead of the functions that create these windows,
    // as the language requires them to be declared before first use.
    bool act();

    Core& m_core;
    std::vector<std::string> m_rows;
};

template <> bool checked_list_window<exportDecodersCore>::act() {
    return m_core.exportTicked(m_host);
}
template <> bool checked_list_window<importDecodersCore>::act() {
    return m_core.importTicked(m_host);
}

ui::INT_PTR run(ui::HWND parent, int dialog, dialog_proc_object& window) {
    // Returns only after EndDialog, which is why callers can keep both the window object and its
    // core on the stack. A failure to open gives a value other than IDOK, so callers that compare
    // with IDOK treat it as a cancel.
    return ui::DialogBoxParam(r::module(), dialog, parent, &dialog_proc_object_thunk,
                              reinterpret_cast<ui::LPARAM>(&window));
}

// False, bringing the open one forward, while another modal dialog runs.
bool may_open() {
    if (ModalDialog_CanCreateNew()) return true;
    ModalDialog_PokeExisting();
    return false;
}

} // namespace

// The functions capture the parent handle by value, so the host can be copied and kept after this
// call returns. The parent window still has to exist when one of them is used.
dialogHost windowDialogHost(ui::HWND parent) {
    dialogHost host;
    host.beep = [] { ui::MessageBeep(0); };
    host.warning = [parent](int warning) {
        // 131 selects the import warning, and every other number falls to the edit warning, 103
        // included. What comes back is the id of the button that closed it.
        const int id = warning == 131 ? r::import_warning_dialog : r::edit_warning_dialog;
        warning_window window;
        return static_cast<int>(ui::DialogBoxParam(r::module(), id, parent, &warning_proc,
                                                   reinterpret_cast<ui::LPARAM>(&window)));
    };
    host.messageBox = [parent](const std::string& text, const std::string& title, const std::string& buttons) {
        return message_box(parent, text, title, buttons);
    };
    host.complain = [](const std::string& text) { complain(text); };
    host.fileName = [parent](bool save) -> std::optional<std::string> {
        std::string path;
        // One picker serves opening and saving, told apart by the flag. A cancelled picker becomes
        // an empty optional, so a path is present only when the picker reported success.
        if (!tlyn::fileDialogRun(ui::detail::to_handle(parent), "XML files|*.xml", "xml", nullptr, nullptr, path,
                                 save))
            return std::nullopt;
        return path;
    };
    return host;
}

bool runDecoderSetup(ui::HWND parent, decoderSetupCore& core) {
    setup_window window(core);
    return run(parent, r::setup_dialog, window) == ui::IDOK;
}

bool runImportDialog(ui::HWND parent, importDecodersCore& core) {
    std::vector<std::string> rows;
    for (const auto& row : core.rows)
        rows.push_back(row.arguments.empty() ? row.name : row.name + " (" + row.arguments + ")");
    checked_list_window<importDecodersCore> window(core, std::move(rows));
    return run(parent, r::import_dialog, window) == ui::IDOK;
}

bool editDecoderDesc(ui::HWND parent, decoderDesc_t& preset) {
    if (!may_open()) return false;
    // Not a recursive call: the lambda as second argument selects the overload that takes a
    // function to run the editor, while this one takes a window.
    return ffmpeg_decoder::editDecoderDesc(preset, [parent](decoderSetupCore& core) {
        return runDecoderSetup(parent, core);
    });
}

void exportDecoders(ui::HWND parent, const std::vector<decoderDesc_t>& working) {
    if (!may_open()) return;
    exportDecodersCore core(working);
    checked_list_window<exportDecodersCore> window(core, core.rows);
    // The result is dropped because the working list is const here, so the caller has nothing to
    // refresh whether the user exported or cancelled.
    run(parent, r::export_dialog, window);
}

bool importDecoders(ui::HWND parent, std::vector<decoderDesc_t>& working) {
    if (!may_open()) return false;
    // The parent's host serves the steps before the dialog, and the dialog then builds a host of
    // its own. An empty optional means there is nothing to show, and the result is false without a
    // dialog opening.
    std::optional<importDecodersCore> core = ffmpeg_decoder::importDecoders(windowDialogHost(parent), working);
    return core && runImportDialog(parent, *core);
}

} // namespace ffmpeg_decoder
