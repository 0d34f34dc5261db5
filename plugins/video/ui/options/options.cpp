#include "plugins/video/ui/options/options.h"

#include <cmath>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/binary.h"
#include "sdk/service/service_values.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/modal_dialog.h"

using namespace ui;

namespace options {

namespace {

std::string control_text(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    if (!control) return {};
    const int n = GetWindowTextLength(control);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    text.resize(GetDlgItemText(window, id, text.data(), static_cast<int>(text.size())));
    return text;
}

} // namespace

std::string LoadText(int id) {
    const std::string* english = util::EnglishText(id);
    return util::Tr(id, english ? english->c_str() : "");
}

// Bool

void Bool::init(HWND window) {
    m_dialog = window;
    OptionImpl::init(window);
}

bool Bool::read(HWND window) {
    return SendMessage(GetDlgItem(window, m_id), BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
}

void Bool::write(HWND window, const bool& value) {
    SendMessage(GetDlgItem(window, m_id), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Int

std::optional<unsigned int> IntT<unsigned int, cfgex::int_t<unsigned int>>::parse(const std::string& text,
                                                                                  unsigned int minimum,
                                                                                  unsigned int maximum) {
    if (text.empty()) return std::nullopt;
    // Saturates: a run of digits past 32 bits is still above the maximum,
    // never a small value wrapped around.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value <= maximum) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > maximum) return maximum;
    if (value < minimum) return minimum;
    return static_cast<unsigned int>(value);
}

void IntT<unsigned int, cfgex::int_t<unsigned int>>::init(HWND window) {
    SendMessage(GetDlgItem(window, m_up_down), UDM_SETRANGE32, static_cast<WPARAM>(m_setting.minimum()),
                static_cast<LPARAM>(m_setting.maximum()));
    OptionImpl::init(window);
}

unsigned int IntT<unsigned int, cfgex::int_t<unsigned int>>::read(HWND window) {
    return parse(control_text(window, m_id), m_setting.minimum(), m_setting.maximum())
        .value_or(m_setting.get_default());
}

void IntT<unsigned int, cfgex::int_t<unsigned int>>::write(HWND window, const unsigned int& value) {
    SetDlgItemText(window, m_id, std::to_string(value).c_str());
}

bool IntT<unsigned int, cfgex::int_t<unsigned int>>::accepts(int code) const {
    return code == EN_CHANGE;
}

// String

std::string String::read(HWND window) {
    return control_text(window, m_id);
}

void String::write(HWND window, const std::string& value) {
    SetDlgItemText(window, m_id, value.c_str());
}

bool String::accepts(int code) const {
    return code == EN_CHANGE;
}

// EnumT

void EnumBase::fill(CComboBoxMenuDropDown& drop_down, HWND combo, const std::vector<int>& texts) {
    if (!combo) return;
    drop_down.SubclassWindow(combo);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string text = LoadText(texts[i]);
        const LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (at >= 0) SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
}

int EnumBase::selected(HWND combo) {
    const LRESULT at = SendMessage(combo, CB_GETCURSEL, 0, 0);
    if (at < 0) return 0;
    const LRESULT data = SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    return data < 0 ? 0 : static_cast<int>(data);
}

void EnumBase::select(HWND combo, int value) {
    const LRESULT count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value) {
            SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

bool EnumBase::is_selchange(int code) {
    return code == CBN_SELCHANGE;
}

// Custom choice

CustomChoiceBase::CustomChoiceBase(int combo_id, cfgex::string& text_setting, Choices choices, int current,
                                   int def, std::function<void(int)> store, std::function<int()> stored)
    : m_id(combo_id), m_text_setting(text_setting), m_choices(std::move(choices)), m_default(def),
      m_store(std::move(store)), m_stored(std::move(stored)), m_pending_value(current),
      m_pending_string(text_setting.get()) {}

void CustomChoiceBase::init(HWND window) {
    SubclassWindow(GetDlgItem(window, m_id));
    display();
}

void CustomChoiceBase::display() {
    if (HWND combo = window()) {
        std::string text;
        if (m_pending_value == m_choices.custom) {
            text = m_pending_string;
        } else {
            int index = m_pending_value;
            if (m_choices.custom < m_pending_value) --index;
            if (index >= 0 && index < static_cast<int>(m_choices.standard.size())) text = standard_text(index);
        }
        SendMessage(combo, CB_RESETCONTENT, 0, 0);
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessage(combo, CB_SETCURSEL, 0, 0);
    }
    published(m_pending_value);
}

std::string CustomChoiceBase::standard_text(int index) const {
    return LoadText(m_choices.standard[static_cast<size_t>(index)]);
}

void CustomChoiceBase::fill_menu(HMENU menu) {
    while (GetMenuItemCount(menu) > 0)
        DeleteMenu(menu, 0, MF_BYPOSITION);
    const int values = value_count();
    for (int v = 0, standard = 0; v < values; ++v) {
        if (v == m_choices.custom) continue;
        const std::string text = standard_text(standard++);
        AppendMenu(menu, MF_STRING | (v == m_pending_value ? MF_CHECKED : 0), static_cast<UINT_PTR>(v + 1),
                   text.c_str());
    }
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    const bool custom = m_pending_value == m_choices.custom;
    if (!m_pending_string.empty() || custom)
        AppendMenu(menu, MF_STRING | (custom ? MF_CHECKED : 0), static_cast<UINT_PTR>(m_choices.custom + 1),
                   m_pending_string.c_str());
    AppendMenu(menu, MF_STRING, static_cast<UINT_PTR>(values + 1), LoadText(m_choices.action).c_str());
}

bool CustomChoiceBase::on_menu_command(UINT id) {
    const int values = value_count();
    const int chosen = static_cast<int>(id);
    if (chosen >= 1 && chosen <= values) {
        m_pending_value = chosen - 1;
        display();
    } else if (chosen == values + 1) {
        const std::optional<std::string> picked = pick(m_pending_string);
        if (picked) {
            m_pending_string = *picked;
            m_pending_value = picked->empty() ? 0 : m_choices.custom;
            display();
        }
    }
    // The combo's entries stand for no value here: it never selects one of
    // them itself.
    return true;
}

bool CustomChoiceBase::on_command(HWND, int id, int code) {
    return id == m_id && code == CBN_SELCHANGE;
}

void CustomChoiceBase::apply(HWND) {
    m_store(m_pending_value);
    m_text_setting.set(m_pending_string);
}

uint32_t CustomChoiceBase::state(HWND) {
    uint32_t s = 0;
    if (m_pending_value != m_stored() || m_pending_string != m_text_setting.get()) s |= kChanged;
    if (m_pending_value != m_default || m_pending_string != m_text_setting.get_default()) s |= kResettable;
    return s;
}

void CustomChoiceBase::reset(HWND) {
    m_pending_value = m_default;
    m_pending_string = m_text_setting.get_default();
    display();
}

// Criteria

void Criteria::init(HWND window) {
    m_combo.SubclassWindow(GetDlgItem(window, m_id));
    m_combo.refresh();
}

bool Criteria::on_command(HWND, int id, int code) {
    return id == m_id && code == CBN_SELCHANGE;
}

uint32_t Criteria::state(HWND) {
    return (m_combo.is_changed() ? kChanged : 0) | (m_combo.is_not_default() ? kResettable : 0);
}

void Criteria::reset(HWND) {
    m_combo.reset_choice();
    m_combo.refresh();
}

// Pickers

std::string FileStartFolder(const std::string& expanded) {
    if (expanded.empty() || expanded[0] != '/') return expanded;
    return expanded.substr(0, expanded.rfind('/') + 1);
}

namespace {

std::optional<std::string> run_picker(HWND owner, bool folder, const std::string& start,
                                      const std::string& types) {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return std::nullopt;
    }
    tlyn::fileDialogProvider::ptr provider;
    if (!std_api_try_get(provider)) return std::nullopt;
    const service_ptr made = folder ? provider->setupFolder() : provider->setupOpen();
    tlyn::fileDialogSetup::ptr setup;
    if (made.is_empty() || !made->service_query_t(setup)) return std::nullopt;
    setup->setParent(detail::to_handle(owner));
    if (!types.empty()) {
        setup->setFileTypes(types.c_str());
        setup->setDefaultType(0);
    }
    if (!start.empty()) setup->setDirectory(start.c_str());
    const tlyn::array::ptr result = setup->runSync();
    if (result.is_empty() || result->count() != 1) return std::nullopt;
    const std::string chosen = tlyn::fileDialogNativePathOf(result->item(0));
    if (chosen.empty()) return std::nullopt;
    return extbin::MakePathPortable(chosen);
}

} // namespace

std::optional<std::string> PickFolder(HWND owner, const std::string& current) {
    return run_picker(owner, true, util::ExpandPathVariables(current), {});
}

std::optional<std::string> PickFile(HWND owner, const std::string& current, const std::string& filter_name,
                                    const std::string& filter_pattern) {
    return run_picker(owner, false, FileStartFolder(util::ExpandPathVariables(current)),
                      filter_name + "|" + filter_pattern);
}

// EnableWhenChecked

void EnableWhenChecked(Bool& option, int control_id) {
    option.subscribe([&option, control_id](const bool& checked) {
        if (HWND control = GetDlgItem(option.dialog(), control_id))
            EnableWindow(control, checked ? TRUE : FALSE);
    });
}

// Page

Page::Page(service_ptr_t<preferences_page_callback> callback, bool redraw_after_init,
           ui_config_manager* config)
    : deridod_sdk::CDarkModeHooks(config), m_callback(std::move(callback)),
      m_redraw_after_init(redraw_after_init) {}

Page::~Page() {
    m_headers.clear();
    if (m_header_font) DeleteObject(m_header_font);
}

bool Page::service_query(service_ptr& out, const GUID& guid) {
    if (guid != preferences_page_instance::class_guid) return false;
    out = static_cast<preferences_page_instance*>(this);
    return true;
}

uint32_t Page::get_state() {
    uint32_t s = 0;
    for (const auto& option : m_options)
        s |= option->state(m_window);
    return s;
}

void Page::changed() {
    if (!m_silent && m_callback.is_valid()) m_callback->on_state_changed();
}

void Page::apply() {
    for (const auto& option : m_options)
        option->apply(m_window);
    changed();
}

void Page::reset() {
    for (const auto& option : m_options)
        option->reset(m_window);
    changed();
}

Bool& Page::add_bool(cfgex::int_t<bool>& setting, int check_box_id) {
    return add(std::make_unique<Bool>(setting, check_box_id));
}

Int& Page::add_int(cfgex::int_t<unsigned int>& setting, int edit_id, int up_down_id) {
    return add(std::make_unique<Int>(setting, edit_id, up_down_id));
}

Criteria& Page::add_criteria(cfgex::string& setting, std::string repo, int combo_id, int last_entry) {
    return add(std::make_unique<Criteria>(setting, std::move(repo), combo_id, last_entry));
}

int Page::header_height(int height) {
    return static_cast<int>(std::lround(height * 1.3));
}

void Page::add_group_header(HWND dialog, int group_box_id) {
    HWND box = GetDlgItem(dialog, group_box_id);
    if (!box) return;
    if (!m_header_font) {
        LOGFONT lf{};
        auto font = reinterpret_cast<HFONT>(SendMessage(box, WM_GETFONT, 0, 0));
        if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        if (GetObject(font, sizeof(lf), &lf) == 0) return;
        lf.lfHeight = header_height(lf.lfHeight);
        m_header_font = CreateFontIndirect(&lf);
    }
    auto header = std::make_unique<GroupSeparator>();
    if (!header->Attach(box)) return;
    SendMessage(box, WM_SETFONT, reinterpret_cast<WPARAM>(m_header_font), TRUE);
    m_headers.push_back(std::move(header));
}

BOOL Page::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
    switch (uMsg) {
    case WM_INITDIALOG:
        m_window = hWnd;
        for (const auto& option : m_options)
            option->init(hWnd);
        m_silent = false;
        if (m_redraw_after_init) SetTimer(hWnd, kRedrawTimer, kRedrawDelayMs);
        lResult = TRUE;
        return TRUE;
    case WM_COMMAND:
        for (const auto& option : m_options) {
            if (option->on_command(hWnd, LOWORD(wParam), HIWORD(wParam))) {
                changed();
                lResult = 0;
                return TRUE;
            }
        }
        return FALSE;
    case WM_DESTROY:
        m_silent = true;
        return FALSE;
    case WM_TIMER:
        if (wParam != kRedrawTimer) return FALSE;
        KillTimer(hWnd, kRedrawTimer);
        if (IsWindowVisible(hWnd)) {
            ShowWindow(hWnd, SW_HIDE);
            ShowWindow(hWnd, SW_SHOW);
        }
        lResult = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace options
