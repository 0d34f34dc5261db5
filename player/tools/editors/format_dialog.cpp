// The format-from-other-fields dialog.
#include "player/tools/editors/format_dialog.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/ui/dropdown_history.h"
#include "player/tools/settings.h"
#include "sdk/service/console.h"
#include "sdk/threads/message_loop.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/mainmenu.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

#include <cstring>

namespace MultiProperties {

namespace {

using namespace ui;
namespace r = format_res;

constexpr int pattern_separator = 1303;
constexpr int preview_separator = 1304;

// The main-menu command that opens the title-formatting help.
constexpr GUID syntax_help_command = {
    0x91E349DA, 0x8800, 0x42E5, {0xBC, 0x8C, 0xF3, 0xA9, 0x25, 0x77, 0xAE, 0x84}};

constexpr const char* not_available = "N/A";

constexpr DialogItem format_items[] = {
    {pattern_separator, uilib::separator_class_name, "Pattern", 4, 4, 356, 12, WS_CHILD | WS_VISIBLE},
    {r::script, "ComboBox", "", 4, 20, 356, 164,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT},
    {r::syntax_help, WC_LINK, "<a>Syntax help</a>", 4, 36, 62, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {preview_separator, uilib::separator_class_name, "Preview", 4, 52, 356, 12, WS_CHILD | WS_VISIBLE},
    {r::list, "Static", "", 4, 68, 356, 116, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDOK, "Button", "OK", 260, 188, 48, 16, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 312, 188, 48, 16, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate format_template{
    .id = r::dialog,
    .cx = 365,
    .cy = 209,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = "",
    .items = format_items,
};

int tag;

HINSTANCE format_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    static const bool registered = [handle] {
        uilib::register_separator_class();
        return register_dialog(handle, &format_template) != FALSE;
    }();
    (void)registered;
    return handle;
}

class list_hook final : public titleformat_hook {
public:
    list_hook(std::size_t index, std::size_t count) : m_index(index), m_count(count) {}

    bool process_field(titleformat_text_out* out, const char* name, std::size_t length, bool& found) override {
        const std::string field(name, strnlen(name, length));
        if (equals_nocase(field, "list_index")) {
            std::string number = std::to_string(m_index + 1);
            const std::size_t digits = std::to_string(m_count).size();
            if (number.size() < digits) number.insert(0, digits - number.size(), '0');
            out->write(titleformat_inputtypes::unknown, number.c_str(), number.size());
            found = true;
            return true;
        }
        if (equals_nocase(field, "list_total")) {
            const std::string number = std::to_string(m_count);
            out->write(titleformat_inputtypes::unknown, number.c_str(), number.size());
            found = true;
            return true;
        }
        return false;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }

private:
    static bool equals_nocase(const std::string& a, const char* b) {
        if (a.size() != std::strlen(b)) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char c = a[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != b[i]) return false;
        }
        return true;
    }
    std::size_t m_index;
    std::size_t m_count;
};

tlyn_core::dropdown_history script_history() { return tag_tools::autofill_history(tag_tools::cfg_history_other_fields_pattern); }

class format_dialog final : public IListControlOwnerDataHost {
public:
    format_dialog(std::shared_ptr<format_rows> rows, std::string title, std::function<void(int)> done)
        : m_rows(std::move(rows)), m_title(std::move(title)), m_done(std::move(done)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<format_dialog*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            self->init();
            return FALSE;
        }
        auto* self = reinterpret_cast<format_dialog*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (!self) return FALSE;
        LRESULT result = 0;
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return TRUE;
        switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wparam) == r::script) {
                if (HIWORD(wparam) == CBN_EDITCHANGE) self->refresh();
                // A choice from the list is in the edit box only after this
                // notification; its own edit notification follows.
                if (HIWORD(wparam) == CBN_SELCHANGE) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(r::script, CBN_EDITCHANGE),
                                                                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, r::script)));
                return TRUE;
            }
            if (LOWORD(wparam) == IDOK) {
                script_history().add(get_dlg_item_text(hwnd, r::script));
                self->finish(1);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                self->finish(0);
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
            if (hdr->idFrom == static_cast<UINT_PTR>(r::syntax_help) &&
                (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
                mainmenu_commands::g_execute(syntax_help_command);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wparam) == GetDlgItem(hwnd, r::script) ||
                GetParent(reinterpret_cast<HWND>(wparam)) == GetDlgItem(hwnd, r::script)) {
                auto history = script_history();
                tlyn_core::dropdown_history_context_menu(history, GetDlgItem(hwnd, r::script),
                                                         reinterpret_cast<HWND>(wparam), lparam, hwnd);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            tag_tools::placement_store(hwnd, tag_tools::cfg_placement_other_fields);
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            self->m_dark.release();
            return FALSE;
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            if (self->m_headerFont) DeleteObject(self->m_headerFont);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

    static format_dialog* of(HWND hwnd) {
        if (!hwnd || GetWindowLongPtr(hwnd, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&proc)) return nullptr;
        return reinterpret_cast<format_dialog*>(GetWindowLongPtr(hwnd, DWLP_USER));
    }
    CListControlOwnerData& list() { return m_list; }

    size_t listGetItemCount(ctx_t) override { return m_rows->size(); }
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        if (item >= m_rows->size()) return {};
        if (column == 0) return item < m_items.size() ? m_items[item] : std::string();
        return m_valid ? (*m_rows)[item].value : std::string(not_available);
    }

private:
    void init() {
        modeless_dialog_registry::set_registered(detail::to_handle(m_hwnd), true);
        SetWindowText(m_hwnd, ("Format from other fields: " + m_title).c_str());
        m_headerFont = ui_font_enlarged(m_hwnd);
        for (int id : {pattern_separator, preview_separator})
            SendDlgItemMessage(m_hwnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(m_headerFont), FALSE);
        if (!m_list.CreateInDialog(m_hwnd, r::list))
            throw std::runtime_error("The preview list could not be created");
        m_list.list_header_create(HDS_FULLDRAG);
        RECT client;
        GetClientRect(m_list.m_hWnd, &client);
        m_list.list_header_add_column("Item", client.right / 4);
        m_list.list_header_add_column("New value", client.right - client.right / 4);
        service_ptr_t<titleformat_object> itemScript;
        titleformat_compiler::get()->compile(itemScript, "%title%");
        for (std::size_t i = 0; i < m_rows->size(); ++i) m_items.push_back(run(i, *itemScript));
        HWND combo = GetDlgItem(m_hwnd, r::script);
        auto history = script_history();
        history.fill(combo);
        const std::vector<std::string> entries = history.entries();
        if (!entries.empty()) SetWindowText(combo, entries.front().c_str());
        // The list follows the player's dark mode through the hooks, which
        // tell it of every switch of the colours.
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
        refresh();
        tag_tools::placement_restore(m_hwnd, tag_tools::cfg_placement_other_fields);
        SetFocus(combo);
        ShowWindow(m_hwnd, SW_SHOW);
    }

    std::string run(std::size_t i, titleformat_object& script) const {
        return format_row_text((*m_rows)[i], i, m_rows->size(), script);
    }

    void refresh() {
        const std::string text = get_dlg_item_text(m_hwnd, r::script);
        service_ptr_t<titleformat_object> script;
        m_valid = !text.empty() && titleformat_compiler::get()->compile(script, text.c_str()) && script.is_valid();
        for (std::size_t i = 0; i < m_rows->size(); ++i)
            (*m_rows)[i].value = m_valid ? run(i, *script) : std::string();
        EnableWindow(GetDlgItem(m_hwnd, IDOK), m_valid ? TRUE : FALSE);
        m_list.ReloadData();
    }

    void finish(int code) { dialog_finish(m_hwnd, m_done, code); }

    HWND m_hwnd = nullptr;
    std::shared_ptr<format_rows> m_rows;
    std::string m_title;
    std::function<void(int)> m_done;
    std::vector<std::string> m_items;
    bool m_valid = false;
    HFONT m_headerFont = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;
    CListControlOwnerData m_list{this};
    CDialogAnchorResizer m_resizer{{anchor_packed(pattern_separator, anchor_size_x),
                                    anchor_packed(r::script, anchor_size_x),
                                    anchor_packed(preview_separator, anchor_size_x),
                                    anchor_packed(r::list, anchor_size_x | anchor_size_y),
                                    anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                    anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                   SIZE{200, 100}, SIZE{}, false};
};

} // namespace

std::string format_row_text(const format_row& row, std::size_t index, std::size_t count,
                            const titleformat_object& script) {
    list_hook hook(index, count);
    zcl::stringLite out;
    auto& object = const_cast<titleformat_object&>(script);
    if (row.track.is_valid())
        row.track->format_title_from_info(row.info, &hook, out, &object, nullptr);
    else
        object.run(&hook, out, nullptr);
    return out.c_str();
}

HWND format_from_other_fields_dialog(HWND parent, std::shared_ptr<format_rows> rows, std::string title,
                                     std::function<void(int)> done) {
    auto* dialog = new format_dialog(std::move(rows), std::move(title), done);
    try {
        return dialog_create_owned(format_module(), r::dialog, parent, &format_dialog::proc, dialog);
    } catch (const std::exception& e) {
        console_broadcast_labelled("Format from other fields", e.what());
        if (done) done(0);
        return nullptr;
    }
}

CListControlOwnerData* format_dialog_list(HWND dialog) {
    format_dialog* d = format_dialog::of(dialog);
    return d ? &d->list() : nullptr;
}

} // namespace MultiProperties
