// The external decoder's preferences page: a window over preferencesPageCore,
// which holds the working list, the folder text and the changed state.
#include "plugins/ffmpeg-decoder/ui/preferences_page_window.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/ffmpeg-decoder/preferences_page.h"
#include "plugins/ffmpeg-decoder/ui/ffmpeg_dialogs.h"
#include "plugins/ffmpeg-decoder/ui/preset_dialog_windows.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/modal_dialog.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace ffmpeg_decoder {

namespace {

namespace r = ffmpeg_decoder::res;

// Numbered from 1 because a popup menu run with TPM_RETURNCMD answers 0 when it is dismissed, so 0
// has to stay free to mean that nothing was chosen.
enum menu_command : ui::UINT { command_edit = 1, command_remove };

class page_instance;

// Told the folder the user picked, unless the pick was cancelled.
class folder_pick : public tlyn::fileDialogNotify {
public:
    // The page pointer owns nothing, so the page may be gone by the time the pick is answered. The
    // flag is shared rather than owned by the page and can still be read then.
    folder_pick(page_instance* page, std::shared_ptr<bool> cancelled)
        : m_page(page), m_cancelled(std::move(cancelled)) {}
    void dialogCancelled() override {}
    void dialogDone(const tlyn::array::ptr& result) override;

private:
    page_instance* m_page;
    std::shared_ptr<bool> m_cancelled;
};

// User actions arrive through page_proc and list_keys, change the core, and the list is then
// rebuilt from the core's rows. The list is only a view: row i on screen is row i in the core, and
// edit, remove and setChecked all rely on that. Replies from the folder picker come in later
// through folder_picked.
class page_instance : public preferences_page_instance {
public:
    // The core's change notice reads m_callback, which is declared before m_core and so is
    // constructed earlier and destroyed later. Swapping the two members would let the notice touch
    // a dead pointer.
    explicit page_instance(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_core([this] {
              if (m_callback.is_valid()) m_callback->on_state_changed();
          }) {}

    // The flag goes up first so that a pick still open never calls back into this object. Clearing
    // DWLP_USER before DestroyWindow makes page_proc ignore the messages sent while the window
    // goes down. IsWindow covers a page whose window was already destroyed, for instance together
    // with its parent.
    ~page_instance() {
        *m_pick_cancelled = true;
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        // The template's section headings are of this class.
        uilib::register_separator_class();
        // WM_INITDIALOG is delivered inside this call, so page_proc stores m_window and runs init
        // before the assignment here takes place.
        m_window = ui::CreateDialogParam(r::module(), r::page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The page could not be created");
    }

    uint32_t get_state() override { return m_core.state(); }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }
    void apply() override { m_core.apply(); }
    void reset() override {
        // The core goes back first because fill draws whatever rows the core holds at that moment.
        m_core.reset();
        fill();
        // Emptying the box is a text change: the page turns changed and the
        // status line follows.
        ui::SetDlgItemText(m_window, r::page_folder, "");
        // Called directly so that the core and the status line follow even if the box sends no
        // EN_CHANGE for text set by code. A second call just hands over the same text.
        folder_changed();
    }

    void folder_picked(const std::string& folder) {
        ui::SetDlgItemText(m_window, r::page_folder, folder.c_str());
        folder_changed();
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<page_instance*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            // FALSE tells the dialog manager not to move the keyboard focus to a control, so
            // creating the page does not pull the focus out of the surrounding window.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<page_instance*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Some messages arrive before WM_INITDIALOG has stored the pointer, and others after the
        // destructor has cleared it. Both are left to default handling.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam)) ? ui::TRUE : ui::FALSE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->hwndFrom != self->m_list) return ui::FALSE;
            self->list_notify(*header, lparam);
            return ui::TRUE;
        }
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) != self->m_list) return ui::FALSE;
            self->context_menu(lparam);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }

    // Filling the controls raises the same notifications as a user's typing and ticking. With
    // m_initialising set, command and list_notify drop them, so merely opening the page does not
    // pass changes to the core.
    void init() {
        m_initialising = true;
        ui::HWND folder = ui::GetDlgItem(m_window, r::page_folder);
        if (auto* edit = CEditWithButtons::attach(folder)) {
            edit->AddClearButton();
            edit->AppendButton("more", [this] { pick_folder(); }, {}, "\xE2\x80\xA6");
        }
        ui::SHAutoComplete(folder, ui::SHACF_FILESYS_ONLY);
        ui::SetDlgItemText(m_window, r::page_folder, m_core.folderText().c_str());

        m_list = ui::GetDlgItem(m_window, r::page_list);
        // A zero mask applies the styles as a whole set. The boxes have to exist before fill runs,
        // since set_check works by switching their state images.
        ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                        ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_CHECKBOXES);
        ui::SetWindowSubclass(m_list, &list_keys, 0, reinterpret_cast<ui::DWORD_PTR>(this));
        listview_insert_column(m_list, 0, "Format name", 10);
        listview_insert_column(m_list, 1, "File type mask", 10);
        ui::RECT client;
        ui::GetClientRect(m_list, &client);
        // The second column takes what is left rather than three quarters, so rounding leaves no
        // gap: a width of 402 gives 100 and 302.
        const int quarter = static_cast<int>(client.right) / 4;
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, 0, quarter);
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, 1, static_cast<int>(client.right) - quarter);
        fill();
        update_status();
        m_initialising = false;
    }

    // Rebuilds every row, which also drops the selection. The old flag value is put back instead
    // of false because init calls this with the flag already set and still needs it afterwards.
    void fill() {
        const bool was = m_initialising;
        m_initialising = true;
        ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
        const auto rows = m_core.rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int at = listview_insert_item(m_list, static_cast<int>(i), rows[i].name.c_str());
            listview_set_item_text(m_list, at, 1, rows[i].mask.c_str());
            set_check(at, rows[i].checked);
        }
        m_initialising = was;
    }

    void set_check(int row, bool on) {
        ui::LVITEM it;
        it.stateMask = ui::LVIS_STATEIMAGEMASK;
        // A list view keeps a row's box as a state image number in bits 12 to 15, where 1 is empty
        // and 2 is ticked. Ticked therefore becomes 0x2000 and empty 0x1000.
        it.state = static_cast<ui::UINT>(on ? 2 : 1) << 12;
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&it));
    }

    // The search starts before the first row and gives -1 when nothing is selected. Callers test
    // for a negative row before turning it into an index.
    int selected() {
        return static_cast<int>(
            ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED));
    }

    void update_status() { ui::SetDlgItemText(m_window, r::page_status, m_core.status().c_str()); }

    void folder_changed() {
        m_core.setFolderText(ui::get_dlg_item_text(m_window, r::page_folder));
        update_status();
    }

    bool command(int id, int code) {
        if (m_initialising) return false;
        if (id == r::page_folder) {
            if (code != ui::EN_CHANGE) return false;
            folder_changed();
            return true;
        }
        // Code 0 is a button click. Other notifications from the same controls are left unhandled.
        if (code != 0) return false;
        switch (id) {
        case r::page_import:
            import_presets();
            return true;
        case r::page_export:
            // No may_open here, unlike the other commands, because exportDecoders makes that check
            // itself.
            exportDecoders(m_window, m_core.working());
            return true;
        case r::page_add:
            add();
            return true;
        case r::page_remove:
            remove();
            return true;
        default:
            return false;
        }
    }

    bool may_open() {
        if (ModalDialog_CanCreateNew()) return true;
        ModalDialog_PokeExisting();
        return false;
    }

    void add() {
        if (!may_open()) return;
        const std::size_t before = m_core.working().size();
        m_core.add([this](decoderSetupCore& core) { return runDecoderSetup(m_window, core); });
        // An unchanged count means no preset was added. The rows then stay as they are and keep
        // their selection and scroll position.
        if (m_core.working().size() != before) fill();
    }

    void edit(int row) {
        // A negative row comes from Enter with nothing selected or from a double click on the
        // empty part of the list.
        if (row < 0 || !may_open()) return;
        m_core.edit(static_cast<std::size_t>(row),
                    [this](decoderSetupCore& core) { return runDecoderSetup(m_window, core); });
        fill();
        // The refill cleared the selection, so it is put back on the edited row. Otherwise a
        // second Enter would find nothing to edit.
        select(row);
    }

    void select(int row) {
        ui::LVITEM it;
        // The mask limits the change to these two bits and leaves the row's box alone.
        it.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
        it.state = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&it));
    }

    void remove() {
        const int row = selected();
        if (row < 0) return;
        m_core.remove(static_cast<std::size_t>(row));
        fill();
    }

    void import_presets() {
        if (!may_open()) return;
        const dialogHost host = windowDialogHost(m_window);
        // Stays false if the core never gets as far as running the import dialog, and the list is
        // then not rebuilt.
        bool merged = false;
        m_core.importPresets(host, [this, &merged](importDecodersCore& core) {
            merged = runImportDialog(m_window, core);
            return merged;
        });
        if (merged) fill();
    }

    void pick_folder() {
        service_ptr_t<tlyn::fileDialogProvider> dialogs;
        if (!std_api_try_get(dialogs)) return;
        service_ptr_t<tlyn::fileDialogSetup> setup;
        service_ptr made = dialogs->setupFolder();
        // Up to this point a failure leaves an earlier pick valid, since its flag has not been
        // touched yet.
        if (!made.is_valid() || !made->service_query_t(setup)) return;
        *m_pick_cancelled = true;
        // Each pick gets a flag of its own. Raising the old one and then replacing it means that
        // only the latest picker can still change the folder, even if an earlier one answers
        // afterwards.
        m_pick_cancelled = std::make_shared<bool>(false);
        setup->setTitle("Browse for FFmpeg Folder");
        setup->setParent(ui::detail::to_handle(m_window));
        const std::string folder = ui::get_dlg_item_text(m_window, r::page_folder);
        if (!folder.empty()) setup->setDirectory(folder.c_str());
        setup->run(new service_impl_t<folder_pick>(this, m_pick_cancelled));
    }

    static ui::LRESULT list_keys(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                                 ui::DWORD_PTR data) {
        // Enter in the list edits the row rather than pressing a default button.
        if (msg == ui::WM_GETDLGCODE && lparam) {
            // For this message lparam is the key being asked about, or null for a general query.
            // All keys are claimed for Enter alone, so Tab and Escape keep their usual meaning in
            // the dialog.
            const auto* key = reinterpret_cast<const ui::MSG*>(lparam);
            if (key->message == ui::WM_KEYDOWN && key->wParam == ui::VK_RETURN)
                return ui::DefSubclassProc(hwnd, msg, wparam, lparam) | ui::DLGC_WANTALLKEYS;
        }
        if (msg == ui::WM_KEYDOWN && wparam == ui::VK_RETURN) {
            auto* self = reinterpret_cast<page_instance*>(data);
            self->edit(self->selected());
            return 0;
        }
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    void list_notify(const ui::NMHDR& header, ui::LPARAM lparam) {
        if (m_initialising) return;
        switch (header.code) {
        case ui::LVN_ITEMCHANGED: {
            const auto& n = *reinterpret_cast<const ui::NMLISTVIEW*>(lparam);
            if (n.iItem < 0 || !(n.uChanged & ui::LVIF_STATE)) return;
            // Only a change of the box counts. Ticking goes from 0x1000 to 0x2000, the XOR is
            // 0x3000, and 0x2000 >> 12 is 2, so the row is checked. A mere selection change leaves
            // these bits equal and stops here.
            if (!((n.uNewState ^ n.uOldState) & ui::LVIS_STATEIMAGEMASK)) return;
            m_core.setChecked(static_cast<std::size_t>(n.iItem),
                              ((n.uNewState & ui::LVIS_STATEIMAGEMASK) >> 12) == 2);
            return;
        }
        case ui::NM_DBLCLK:
            edit(reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam)->iItem);
            return;
        default:
            return;
        }
    }

    void context_menu(ui::LPARAM lparam) {
        const int row = selected();
        if (row < 0) return;
        ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        // The keyboard's menu key sends -1 instead of a position, so the menu opens under the
        // selected row. The zeroed rc matters: LVM_GETITEMRECT reads rc.left as the part wanted,
        // and 0 asks for the whole row.
        if (lparam == -1) {
            ui::RECT rc{};
            ui::SendMessage(m_list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                            reinterpret_cast<ui::LPARAM>(&rc));
            at = {rc.left, rc.bottom};
            ui::ClientToScreen(m_list, &at);
        }
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING, command_edit, "&Edit");
        menu_item_set_default(menu, command_edit);
        ui::AppendMenu(menu, ui::MF_STRING, command_remove, "&Remove");
        // Its window owns the menu, so the object has to live until popup_menu_clamped returns.
        CMenuDescriptionMap descriptions(m_window);
        descriptions.descriptions[command_edit] = "Edits this decoder.";
        descriptions.descriptions[command_remove] = "Removes this decoder.";
        const auto command = static_cast<ui::UINT>(popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, descriptions.window()));
        ui::DestroyMenu(menu);
        if (command == command_edit) edit(row);
        if (command == command_remove) remove();
    }

    service_ptr_t<preferences_page_callback> m_callback;
    preferencesPageCore m_core;
    ui::HWND m_window = nullptr;
    ui::HWND m_list = nullptr;
    bool m_initialising = false;
    // Set for a folder pick that no longer counts.
    std::shared_ptr<bool> m_pick_cancelled = std::make_shared<bool>(false);
};

void folder_pick::dialogDone(const tlyn::array::ptr& result) {
    // The flag is tested first because it alone tells whether m_page may still be used. Anything
    // but exactly one result is ignored.
    if (*m_cancelled || !result.is_valid() || result->count() != 1) return;
    const std::string folder = tlyn::fileDialogNativePathOf(result->item(0));
    if (!folder.empty()) m_page->folder_picked(folder);
}

} // namespace

GUID ffmpeg_preferences_page::get_guid() {
    return ffmpeg_input_entry::preferences_guid;
}

bool ffmpeg_preferences_page::get_help_url(zcl::string_base& out) {
    out.set_bounded(preferences_page_help_url(get_guid(), get_name()).c_str());
    return true;
}

service_ptr_t<preferences_page_instance>
ffmpeg_preferences_page::instantiate(platform::window_handle parent,
                                     service_ptr_t<preferences_page_callback> callback) {
    // The reference is held before create runs, so if create throws, the half-made page is
    // released on the way out.
    service_ptr_t<page_instance> page = new service_impl_t<page_instance>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<ffmpeg_preferences_page, preferences_page> g_ffmpeg_page;
} // namespace

} // namespace ffmpeg_decoder
