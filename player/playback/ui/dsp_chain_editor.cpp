// The DSP chain editor: its window, the two lists, the preset row, the
// configuration of chain items and the drags between the lists; then the
// modal DSP settings dialog and the registration with the DSP manager.
#include "player/playback/ui/dsp_chain_editor.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/shared/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/input/guid_list_setting.h"
#include "player/playback/res/playback_dialogs.h"
#include "sdk/playback/dsp.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "uilib/cell_types.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace tlyn {

namespace {

namespace r = tlyn::res;

constexpr const char* missing_text = "missing DSP";
// The two cell columns are this wide at 96 DPI.
constexpr int cell_width_96 = 25;

// Values start at 1 because a popup menu run with TPM_RETURNCMD answers 0 when nothing was chosen.
// That 0 falls to the default branch of the menu switches.
enum menu_command : ui::UINT {
    command_configure = 1,
    command_remove,
    command_move_up,
    command_move_down,
    command_add,
    command_sort,
};

// The stored order of the available list, by DSP and not by row. build_available() reads it and
// writes back the merged result; store_available_order() writes it after a sort or a drag within
// the list.
guid_list_setting
    g_available_order({0x6635C6B6, 0x4DDC, 0x4DCE, {0xA1, 0x75, 0xBE, 0x1D, 0x55, 0xFF, 0xB5, 0x24}});
guid_list_cfg_var g_available_order_legacy(g_available_order);

class dsp_chain_editor;

// What the editor, its chain list and a configuration dialog share; it lives
// as long as the last of them.
struct chain_state {
    // The editor's own copy of the chain. Edits stay here until somebody asks for them with
    // dsp_editor_retrieve. Indexes into it go stale when items are added, removed or moved, which
    // is why those edits set configuring to -1.
    dsp_chain_config_impl chain;
    // The item whose configuration dialog is open; -1 none.
    std::ptrdiff_t configuring = -1;
    bool live = false;
    // The item's preset when its configuration began; Cancel puts it back.
    dsp_preset starting;
    // The configuration dialog that stays open, and its callback.
    service_ptr dialog;
    // Doubles as an identity check: a config_callback may change the chain only while this points
    // to it, so a late report from an earlier dialog is ignored.
    service_ptr active_callback;
    // The popup disabled while that dialog is open.
    ui::HWND disabled_popup = nullptr;
    // Set when the editor is gone: late reports change nothing.
    bool closed = false;
    // Refreshes the chain list and tells the parent.
    std::function<void()> on_changed;
};

// Replaces the configured item by a reported preset that differs from it,
// and tells the editor.
void take_preset(chain_state& state, std::size_t index, const dsp_preset& preset) {
    // A dialog that reports the same preset again causes no redraw and no message to the parent.
    // The range check covers a chain that has become shorter.
    if (index >= state.chain.get_count() || state.chain.get_item(index) == preset) return;
    state.chain.replace_item(preset, index);
    if (state.on_changed) state.on_changed();
}

// The other side of one configuration dialog.
class config_callback : public dsp_preset_edit_callback_v2 {
public:
    config_callback(std::shared_ptr<chain_state> state, std::size_t index)
        : m_state(std::move(state)), m_index(index) {}

    void get_preset(dsp_preset& out) override {
        // When the index can no longer be trusted to mean this dialog's item, the dialog is
        // answered with the starting preset rather than with whatever now stands at that index.
        if (current())
            out = m_state->chain.get_item(m_index);
        else
            out = m_state->starting;
    }
    void set_preset(const dsp_preset& preset) override {
        if (current()) take_preset(*m_state, m_index, preset);
    }
    // Ends a configuration in two separate steps. The item is put back and released only if this
    // callback is still current; the dialog and the disabled popup are let go whenever this is the
    // active callback, even if the chain was edited meanwhile.
    void dsp_dialog_done(bool accepted) override {
        chain_state& state = *m_state;
        if (state.closed) return;
        if (current()) {
            // Goes through take_preset(), so cancelling a dialog that changed nothing tells the
            // parent nothing. A starting preset whose owner is the null GUID is not written back.
            if (!accepted && state.starting.get_owner() != zcl::guid_null)
                take_preset(state, m_index, state.starting);
            state.configuring = -1;
        }
        // Deliberately weaker than current(): an edit of the chain sets configuring to -1 while
        // the dialog is still open, and the popup must be enabled again in that case too.
        if (state.active_callback.get_ptr() != this) return;
        // Releasing active_callback may drop the last reference to this object. The local
        // reference keeps it, and through m_state the shared state, alive until the function
        // returns.
        service_ptr keep(this);
        state.active_callback.release();
        state.dialog.release();
        // The field is cleared as it is read, so the popup is enabled once. IsWindow() covers a
        // popup destroyed while the dialog was open. Enabling comes before activating, since a
        // disabled window takes no input.
        if (ui::HWND popup = std::exchange(state.disabled_popup, nullptr); popup && ui::IsWindow(popup)) {
            ui::EnableWindow(popup, ui::TRUE);
            ui::SetActiveWindow(popup);
        }
    }

private:
    // True while the editor exists, no edit of the chain has reset configuring, and no later
    // dialog has taken over. Use m_index on the chain only when this holds.
    bool current() const {
        return !m_state->closed && m_state->configuring == static_cast<std::ptrdiff_t>(m_index) &&
               m_state->active_callback.get_ptr() == this;
    }

    // Shared ownership, since a configuration dialog can hold this callback longer than the editor
    // window exists.
    std::shared_ptr<chain_state> m_state;
    std::size_t m_index;
};

// One row of the installed DSPs: an entry, or one of its ready-made presets.
struct available_row {
    // The entry is kept with the row so that preset_of() can ask it for a default preset later,
    // without another search.
    service_ptr_t<dsp_entry> entry;
    GUID guid{};
    std::string name;
    // Set for rows built from an entry's ready-made presets. Adding such a row uses its preset and
    // passes over the remembered and default ones.
    bool has_preset = false;
    dsp_preset preset;
};

// What a drag between the two lists carries, kept here rather than in the
// data object: only this process's lists understand it. The data object of
// the drag tells a drag of ours from any other.
struct drag_payload {
    const void* owner = nullptr; // the editor the drag began in
    // Compared by address and not followed, so no reference is held. The comparison is what ties a
    // drop to this payload.
    ui::IDataObject* data = nullptr;
    // Filled when the drag starts in the available list, while guids and items are filled when it
    // starts in the chain. Which of them holds something tells listDragDropAccept() the direction.
    std::vector<available_row> rows;
    std::vector<GUID> guids;
    // The chain selection at the moment the drag began, so the later removal takes what was
    // dragged even if the selection has changed since.
    zcl::bit_array_bytes items;
};
// One payload for the whole process, as a mouse drag is a single running operation. Editors share
// it, and listDragDropAccept() does not compare the owner, so a drag may end in another editor's
// list.
drag_payload g_drag;

// The lists of the editor: cell buttons in the columns after the name.
class editor_list : public CListControlOwnerData {
public:
    explicit editor_list(IListControlOwnerDataHost* host) : CListControlOwnerData(host) {}

    bool AllowInteractiveCells() const override { return true; }
    const cell_type* GetCellType(size_t item, size_t column) const override {
        if (column == 0) return CListControlOwnerData::GetCellType(item, column);
        std::string text;
        // Empty text means no button. That is how a chain item without configuration ends up with
        // a blank cell in column 1, which also takes no clicks as a button.
        if (!GetSubItemText(item, column, text) || text.empty()) return nullptr;
        return &cellButtonFlat;
    }
    // In the chain list the name of a DSP without configuration takes the
    // empty configure cell too.
    size_t GetSubItemSpan(size_t item, size_t column) const override {
        // The chain list has three columns (name, configure, remove) and the available list two,
        // so this returns 1 for the latter. In the chain list an empty configure text gives a name
        // span of 2.
        if (column != 0 || GetColumnCount() < 3) return 1;
        std::string text;
        return GetSubItemText(item, 1, text) && text.empty() ? 2 : 1;
    }
};

// One object hosts both lists; each host call carries the asking list as ctx, and is_active()
// tells them apart. The object belongs to its window: proc() deletes it at WM_NCDESTROY, so nobody
// else may delete it once the window exists.
class dsp_chain_editor final : public IListControlOwnerDataHost {
public:
    dsp_chain_editor(dsp_config_manager_impl& manager, const dsp_chain_config& chain, int id, bool from_modal)
        : m_manager(manager), m_id(id), m_from_modal(from_modal), m_active(this), m_available(this),
          m_state(std::make_shared<chain_state>()) {
        // Names are copied along with the presets, because item_name() needs the stored name when
        // a DSP is no longer installed.
        for (std::size_t i = 0; i < chain.get_count(); ++i)
            m_state->chain.add_item(chain.get_item(i), chain.get_name(i));
    }

    ~dsp_chain_editor() {
        // A drag that ended without a drop leaves its payload behind.
        if (g_drag.owner == this) g_drag = drag_payload{};
        // Dialog callbacks and posted calls can still hold the state after this. closed is set
        // before the references are released, so whatever the releases set off finds the editor
        // gone. on_changed captures this object and has to be dropped here.
        m_state->closed = true;
        m_state->configuring = -1;
        m_state->on_changed = nullptr;
        m_state->active_callback.release();
        m_state->dialog.release();
        if (m_caption_font) ui::DeleteObject(m_caption_font);
    }

    ui::HWND create(ui::HWND parent) {
        return ui::CreateDialogParam(r::module(), r::dsp_editor_dialog, parent, &proc,
                                     reinterpret_cast<ui::LPARAM>(this));
    }

    // Gives null for a dead window, and for one whose user slot is still or again empty (before
    // WM_INITDIALOG, after WM_NCDESTROY). The slot is cast without a check, so pass only windows
    // created by create().
    static dsp_chain_editor* of(ui::HWND hwnd) {
        if (!hwnd || !ui::IsWindow(hwnd)) return nullptr;
        return reinterpret_cast<dsp_chain_editor*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }

    CListControlOwnerData& active_list() { return m_active; }
    CListControlOwnerData& available_list() { return m_available; }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<dsp_chain_editor*>(lparam);
            // Messages that arrive before WM_INITDIALOG find an empty slot and get default
            // handling. From here on of() can find the object.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            if (!self->init()) return ui::FALSE;
            return ui::FALSE;
        }
        dsp_chain_editor* self = of(hwnd);
        if (!self) return ui::FALSE;
        // The resizer sees these messages first, and the switch below still runs for them. Its own
        // WM_INITDIALOG is sent by init() once the anchors are known.
        if (msg == ui::WM_SIZE || msg == ui::WM_DESTROY) {
            ui::LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
        }
        switch (msg) {
        case ui::WM_COMMAND:
            self->on_command(ui::LOWORD(wparam), ui::HIWORD(wparam));
            return ui::TRUE;
        case ui::WM_CONTEXTMENU:
            self->context_menu(reinterpret_cast<ui::HWND>(wparam), lparam);
            return ui::TRUE;
        case ui::WM_ENABLE:
            self->on_enable(wparam != 0);
            return ui::TRUE;
        // lparam is a plain pointer to the caller's chain, so this message and dsp_editor_change
        // must be sent, not posted. wparam 1 asks for the item names as well.
        case dsp_editor_retrieve:
            if (lparam) self->retrieve(*reinterpret_cast<dsp_chain_config*>(lparam), wparam == 1);
            // A dialog procedure returns just whether it handled the message; the value
            // SendMessage() gives back travels in this slot.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, 0);
            return ui::TRUE;
        case dsp_editor_change:
            if (lparam) self->change(*reinterpret_cast<const dsp_chain_config*>(lparam));
            return ui::TRUE;
        case ui::WM_NCDESTROY:
            // WM_NCDESTROY is the last message a window gets. Clearing the slot before the delete
            // makes a later of() answer null instead of a dangling pointer.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    // ---- Opening ----

    bool init() {
        // The editor is a dialog inside another window. The id lets the parent find it as a
        // control, and notify_parent() puts the same id into its messages.
        ui::SetWindowLongPtr(m_window, ui::GWLP_ID, m_id);
        // WS_EX_CONTROLPARENT makes the Tab key of the surrounding dialog go through the controls
        // inside this one.
        ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE,
                             ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE) | ui::WS_EX_CONTROLPARENT);
        auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_window, ui::WM_GETFONT, 0, 0));
        // If no scaled copy can be made, the captions keep the dialog's font. The copy is owned
        // here and deleted in the destructor.
        if (font) m_caption_font = font_scale_copy(font, 1.1);
        if (m_caption_font)
            for (int id : {r::dsp_active_caption, r::dsp_available_caption, r::dsp_presets_caption})
                ui::SendDlgItemMessage(m_window, id, ui::WM_SETFONT,
                                       reinterpret_cast<ui::WPARAM>(m_caption_font), ui::TRUE);
        // Called by take_preset() when a configuration dialog changes the chain. Edits made in the
        // editor itself refresh and notify directly.
        m_state->on_changed = [this] {
            refresh_active();
            notify_parent();
        };
        if (!m_active.CreateInDialog(m_window, r::dsp_active_list) ||
            !m_available.CreateInDialog(m_window, r::dsp_available_list))
            return false;
        // Enter configures or adds, it does not end the dialog around the editor.
        m_active.wantReturn = true;
        m_available.wantReturn = true;
        // Scales the width to the list's DPI: 25 at 96 DPI, and 25 * 144 / 96 = 37.5, rounded to
        // 38, at 144 DPI. A reported DPI of 0 counts as 96.
        const int cell = ui::MulDiv(cell_width_96, m_active.GetDpi().cx ? m_active.GetDpi().cx : 96, 96);
        set_columns(m_active, 2, cell);
        set_columns(m_available, 1, cell);
        set_accessible_name(m_active, "Active DSPs");
        set_accessible_name(m_available, "Available DSPs");
        // Fills m_rows and reloads the available list itself; the chain list needs its own reload
        // on the next line.
        build_available();
        m_active.ReloadData();
        fill_presets();
        update_buttons();
        // The lists share the width and take the height; the preset row stays
        // at the bottom.
        const DialogAnchor anchors[] = {
            {r::dsp_active_caption, 0, 0, 0.5f, 0},    {r::dsp_active_list, 0, 0, 0.5f, 1},
            {r::dsp_available_caption, 0.5f, 0, 1, 0}, {r::dsp_available_list, 0.5f, 0, 1, 1},
            {r::dsp_presets_caption, 0, 1, 1, 1},      {r::dsp_preset_name, 0, 1, 1, 1},
            {r::dsp_preset_load, 1, 1, 1, 1},          {r::dsp_preset_save, 1, 1, 1, 1},
            {r::dsp_preset_delete, 1, 1, 1, 1},
        };
        m_resizer.SetAnchors(anchors, std::size(anchors));
        ui::LRESULT ignored = 0;
        // proc() passes on only WM_SIZE and WM_DESTROY, so the resizer's start message is sent by
        // hand, after SetAnchors() and while the controls still stand where the template put them.
        m_resizer.ProcessWindowMessage(m_window, ui::WM_INITDIALOG, 0, 0, ignored);
        return true;
    }

    static void set_columns(CListControlOwnerData& list, int cells, int cell) {
        list.list_header_create(ui::HDS_FULLDRAG);
        ui::RECT client;
        ui::GetClientRect(list.m_hWnd, &client);
        // The name column takes what the cells leave over: a client width of 300 with two cells of
        // 25 gives 250. A list narrower than its cells gets 0, not a negative width.
        const int name = std::max(0, static_cast<int>(client.right) - cells * cell);
        list.list_header_add_column("Name", name, ui::HDF_LEFT, false);
        for (int i = 0; i < cells; ++i)
            list.list_header_add_column("", cell, ui::HDF_CENTER, false);
        list.OnColumnsChanged();
    }

    // The list's accessible object is named after its window text.
    static void set_accessible_name(CListControlOwnerData& list, const char* name) {
        ui::SetWindowText(list.m_hWnd, name);
    }

    void fill_presets() {
        ui::HWND combo = item(r::dsp_preset_name);
        // Cleared first so that a refill cannot double the names. Nothing relies on a combo index
        // matching a preset index: loading and deleting look the preset up by its text.
        ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0);
        const std::size_t n = m_manager.get_preset_count();
        for (std::size_t i = 0; i < n; ++i) {
            zcl::stringLite name;
            m_manager.get_preset_name(i, name);
            ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
        }
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }

    std::string combo_text() const {
        ui::HWND combo = item(r::dsp_preset_name);
        const auto length = ui::GetWindowTextLength(combo);
        // One byte more than the reported length, for the terminating zero. The reported length
        // may exceed the real one, so the text is cut at the first zero afterwards; an empty field
        // gives an empty string.
        std::string text(static_cast<std::size_t>(std::max(0, length)) + 1, '\0');
        ui::GetWindowText(combo, text.data(), static_cast<int>(text.size()));
        text.resize(std::strlen(text.c_str()));
        return text;
    }

    // ---- The preset row ----

    void update_buttons() {
        // While the editor is disabled its buttons have to stay off. on_enable(true) calls this
        // again, so no change of the text is lost.
        if (!ui::IsWindowEnabled(m_window)) return;
        const std::string text = combo_text();
        const bool known = !text.empty() && m_manager.find_preset(text.c_str()) >= 0;
        ui::EnableWindow(item(r::dsp_preset_load), known);
        ui::EnableWindow(item(r::dsp_preset_delete), known);
        ui::EnableWindow(item(r::dsp_preset_save), !text.empty());
    }

    // Disabling a window does not change its children, so they are switched one by one. On
    // enabling, the three preset buttons are passed over, because their state depends on the text
    // and update_buttons() decides it.
    void on_enable(bool enabled) {
        for (ui::HWND child = ui::GetWindow(m_window, ui::GW_CHILD); child;
             child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
            const int id = static_cast<int>(ui::GetWindowLongPtr(child, ui::GWLP_ID));
            if (enabled &&
                (id == r::dsp_preset_load || id == r::dsp_preset_save || id == r::dsp_preset_delete))
                continue;
            ui::EnableWindow(child, enabled);
        }
        if (enabled) update_buttons();
    }

    void on_command(int id, int code) {
        switch (id) {
        case r::dsp_preset_name:
            if (code == ui::CBN_EDITCHANGE) update_buttons();
            // The field shows the chosen text only after this notice.
            if (code == ui::CBN_SELCHANGE)
                ui::PostMessage(m_window, ui::WM_COMMAND,
                                ui::MAKEWPARAM(r::dsp_preset_name, ui::CBN_EDITCHANGE),
                                reinterpret_cast<ui::LPARAM>(item(r::dsp_preset_name)));
            return;
        case r::dsp_preset_load:
            if (code == ui::BN_CLICKED) load();
            return;
        case r::dsp_preset_save:
            if (code == ui::BN_CLICKED) save();
            return;
        case r::dsp_preset_delete:
            if (code == ui::BN_CLICKED) remove_preset();
            return;
        default:
            return;
        }
    }

    void load() {
        // Looked up afresh, since the preset list may have changed after the button was last
        // updated. A name that is no longer known gives a beep and leaves the chain alone.
        const std::ptrdiff_t index = m_manager.find_preset(combo_text().c_str());
        if (index < 0) {
            ui::MessageBeep(0);
            return;
        }
        m_state->chain = m_manager.load_preset(static_cast<std::size_t>(index));
        // A dialog still open for the old chain must not write to the item that now has its index.
        m_state->configuring = -1;
        refresh_active();
        update_buttons();
        notify_parent();
    }

    // Whether a question may be put now; else the open modal dialog comes
    // forward.
    bool may_ask() {
        // An editor inside the modal settings dialog skips the check, because it is itself part of
        // an open modal dialog.
        if (m_from_modal || ModalDialog_CanCreateNew()) return true;
        ModalDialog_PokeExisting();
        return false;
    }

    bool ask(const std::string& message, const char* title) {
        service_ptr_t<popup_message_v3> popup;
        // Without the popup service the answer counts as No, so nothing is overwritten or deleted
        // unasked.
        if (!std_api_try_get(popup)) return false;
        popup_message_v3::query q;
        q.title = title;
        q.message = message.c_str();
        q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
        // Makes No the default button, so a reflexive Enter does not overwrite or delete a preset.
        q.defaultButton = popup_message_v3::buttonNo;
        q.icon = popup_icon::question;
        q.parent = ui::detail::to_handle(m_window);
        return popup->show_query(q) == popup_message_v3::buttonYes;
    }

    void save() {
        const std::string text = combo_text();
        if (text.empty()) return;
        // The name actually stored can differ from the typed one. From here on the cleaned name is
        // used for the overwrite question, for saving and for the combo box, so that they agree.
        const zcl::stringLite name = dsp_config_manager_impl::safe_preset_name(text.c_str());
        if (m_manager.find_preset(name.c_str()) >= 0) {
            if (!may_ask()) return;
            if (!ask("DSP configuration preset named \"" + std::string(name.c_str()) +
                         "\" already exists. Overwrite it?",
                     "Preset already exists"))
                return;
        }
        const dsp_preset_save result = m_manager.save_preset(name.c_str(), m_state->chain);
        if (result == dsp_preset_save::failed) return;
        m_manager.announce_presets_changed();
        // An overwritten preset is already in the combo box; adding it again would show the name
        // twice.
        if (result == dsp_preset_save::added) {
            ui::HWND combo = item(r::dsp_preset_name);
            const auto at =
                ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
            ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
            ui::SetWindowText(combo, name.c_str());
        }
        update_buttons();
    }

    void remove_preset() {
        const std::string text = combo_text();
        if (text.empty() || m_manager.find_preset(text.c_str()) < 0) return;
        if (!may_ask()) return;
        if (!ask("The preset \"" + text + "\" will be deleted. Continue?", "Confirm preset deletion")) return;
        if (!m_manager.delete_preset(text.c_str())) return;
        m_manager.announce_presets_changed();
        ui::HWND combo = item(r::dsp_preset_name);
        // Starting at -1 searches from the top of the list.
        for (ui::LRESULT at = ui::SendMessage(combo, ui::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                              reinterpret_cast<ui::LPARAM>(text.c_str()));
             at != ui::CB_ERR;) {
            // The search ignores case; only the exact text goes.
            std::string found(
                static_cast<std::size_t>(ui::SendMessage(combo, ui::CB_GETLBTEXTLEN, at, 0)) + 1, '\0');
            ui::SendMessage(combo, ui::CB_GETLBTEXT, at, reinterpret_cast<ui::LPARAM>(found.data()));
            found.resize(std::strlen(found.c_str()));
            if (found == text) {
                ui::SendMessage(combo, ui::CB_DELETESTRING, static_cast<ui::WPARAM>(at), 0);
                break;
            }
            const ui::LRESULT next =
                ui::SendMessage(combo, ui::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(at),
                                reinterpret_cast<ui::LPARAM>(text.c_str()));
            // The search wraps round at the end, so an index not above the last one means the
            // matches are used up. Deleting "rock" with "Rock" at 2 and "rock" at 5 visits 2, then
            // 5, and removes 5. Without this test a list holding only "Rock" would loop forever.
            if (next <= at) break;
            at = next;
        }
        update_buttons();
    }

    // ---- The chain ----

    void notify_parent() {
        // Posted rather than sent, so the parent reacts after the current edit has finished and
        // then reads a complete chain with dsp_editor_retrieve.
        if (ui::HWND parent = ui::GetParent(m_window))
            ui::PostMessage(parent, ui::WM_COMMAND, ui::MAKEWPARAM(m_id, 0),
                            reinterpret_cast<ui::LPARAM>(m_window));
    }

    void refresh_active() { m_active.ReloadData(); }

    void retrieve(dsp_chain_config& out, bool with_names) {
        // The caller's chain is replaced, not extended.
        out.remove_all();
        const dsp_chain_config_impl& chain = m_state->chain;
        for (std::size_t i = 0; i < chain.get_count(); ++i) {
            if (with_names)
                out.add_item(chain.get_item(i), chain.get_name(i));
            else
                out.add_item(chain.get_item(i));
        }
    }

    // Takes over a chain given by the parent. Unlike load() it does not call notify_parent(), so
    // the parent is not told of a change it made itself.
    void change(const dsp_chain_config& chain) {
        dsp_chain_config_impl copy;
        for (std::size_t i = 0; i < chain.get_count(); ++i)
            copy.add_item(chain.get_item(i));
        m_state->chain = std::move(copy);
        m_state->configuring = -1;
        refresh_active();
        update_buttons();
    }

    std::string item_name(std::size_t index) const {
        const dsp_chain_config_impl& chain = m_state->chain;
        if (index >= chain.get_count()) return {};
        const dsp_preset& preset = chain.get_item(index);
        zcl::stringLite name;
        // Fails when no display name can be had for the preset. The text is then built from what
        // is stored: "missing DSP: Reverb - " and the GUID if the chain has the name "Reverb", or
        // the GUID alone after the colon if it has none.
        if (dsp_preset_display_name(preset, name)) return name.c_str();
        std::string out = std::string(missing_text) + ": ";
        const std::string stored = chain.get_name(index);
        const std::string guid = zcl::guid_to_text(preset.get_owner()).c_str();
        return stored.empty() ? out + guid : out + stored + " - " + guid;
    }

    bool has_config(std::size_t index) const {
        if (index >= m_state->chain.get_count()) return false;
        service_ptr_t<dsp_entry> entry;
        // A DSP that is not installed has no entry and counts as having no configuration, so its
        // configure cell stays blank.
        return dsp_entry_find(entry, m_state->chain.get_item(index).get_owner()) &&
               entry->have_config_popup();
    }

    void remember(std::size_t index) {
        // Keyed by the DSP, so a later preset of the same DSP replaces the earlier one.
        // preset_of() hands it out when the DSP is added again.
        const dsp_preset& preset = m_state->chain.get_item(index);
        m_remembered[preset.get_owner()] = preset;
    }

    void remove_items(const zcl::bit_array& items) {
        const std::size_t n = m_state->chain.get_count();
        bool any = false;
        for (std::size_t i = 0; i < n; ++i)
            if (items.get(i)) {
                // Has to happen before remove_mask(), while the index still names the item. If the
                // same DSP stands at 1 and 4 and both go, the preset of 4 is the one remembered.
                remember(i);
                any = true;
            }
        // An empty selection ends here, without a redraw or a message to the parent.
        if (!any) return;
        m_state->chain.remove_mask(items);
        m_state->configuring = -1;
        // The selection goes by index, so it would otherwise pass to the items that move up into
        // the freed places.
        m_active.SelectNone();
        refresh_active();
        notify_parent();
    }

    void remove_selected() { remove_items(m_active.CListControl_get_selection_mask()); }

    // Each selected item swaps with the unselected one beside it.
    void move(bool up) {
        if (!m_active.CanMoveSelection(up ? -1 : 1)) return;
        const std::size_t n = m_state->chain.get_count();
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = i;
        std::vector<char> selected(n);
        for (std::size_t i = 0; i < n; ++i)
            selected[i] = m_active.IsItemSelected(i);
        // Going up, the loop runs from the top; going down, from the bottom, so a block moves
        // together. With A B C D and B, C selected, up gives B A C D, then B C A D, and order is
        // {1, 2, 0, 3}. A selected item at the edge stays, and so does a selected one right behind
        // it.
        for (std::size_t k = 1; k < n; ++k) {
            const std::size_t i = up ? k : n - 1 - k;
            const std::size_t other = up ? i - 1 : i + 1;
            if (!selected[i] || selected[other]) continue;
            std::swap(order[i], order[other]);
            // The flag travels with its item. The place just vacated becomes unselected, which
            // lets the next item of a block follow.
            std::swap(selected[i], selected[other]);
        }
        reorder_chain(order);
        // The list gets the same order as the chain, so that selection and focus can follow their
        // items. The chain is changed first, because the list asks this object for its texts.
        m_active.OnItemsReordered(order.data(), order.size());
        notify_parent();
    }

    // New item n is old item order[n].
    void reorder_chain(const std::vector<std::size_t>& order) {
        // Built from a copy and with the names, which item_name() still needs for DSPs that are
        // not installed.
        const dsp_chain_config_impl old = m_state->chain;
        dsp_chain_config_impl chain;
        for (std::size_t i : order)
            chain.add_item(old.get_item(i), old.get_name(i));
        m_state->chain = std::move(chain);
        m_state->configuring = -1;
    }

    // The preset a row adds: its own, the one its DSP had when removed, or
    // the DSP's default.
    dsp_preset preset_of(const available_row& row) {
        if (row.has_preset) return row.preset;
        auto it = m_remembered.find(row.guid);
        if (it != m_remembered.end()) return it->second;
        dsp_preset preset;
        // An entry that offers no default still gives an item: a preset with its GUID and no data.
        if (!row.entry->get_default_preset(preset)) preset = dsp_preset(row.guid, nullptr, 0);
        return preset;
    }

    void add_rows(const std::vector<available_row>& rows, std::size_t at, bool select) {
        if (rows.empty()) return;
        const std::size_t before = m_state->chain.get_count();
        // A position past the end becomes the end. Each row then goes in at at + k, so the rows
        // keep their order: X, Y added at 1 to A, B gives A, X, Y, B.
        at = std::min(at, before);
        for (std::size_t k = 0; k < rows.size(); ++k)
            m_state->chain.insert_item(preset_of(rows[k]), nullptr, at + k);
        m_state->configuring = -1;
        refresh_active();
        if (select) {
            // The first mask covers the whole list, so the old selection goes and just the
            // inserted items are selected.
            m_active.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(at, rows.size()));
            m_active.SetFocusItem(at);
        }
        notify_parent();
    }

    std::vector<available_row> chosen_rows() {
        std::vector<available_row> rows;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_available.IsItemSelected(i)) rows.push_back(m_rows[i]);
        // With nothing selected the focused row stands in for the selection. The bounds check
        // covers a list without a focused row, and the result is then empty, which add_rows()
        // accepts.
        if (rows.empty()) {
            const std::size_t focus = m_available.GetFocusItem();
            if (focus < m_rows.size()) rows.push_back(m_rows[focus]);
        }
        return rows;
    }

    // ---- Configuring an item ----

    void request_configure(std::size_t index) {
        std::shared_ptr<chain_state> state = m_state;
        ui::HWND window = m_window;
        // Put off so that the list has finished its own mouse or key handling before a dialog
        // opens. The editor may be gone by then: the shared state survives, closed is tested
        // first, and of() checks the window as well.
        postToMainThread([state, window, index] {
            if (state->closed) return;
            if (dsp_chain_editor* self = of(window)) self->configure(index);
        });
    }

    ui::HWND popup_window() const {
        ui::HWND at = m_window;
        // Climbs through child windows to the first one that is not a child. That is the window to
        // disable, as the editor itself sits inside it.
        while (at && (ui::GetWindowLongPtr(at, ui::GWL_STYLE) & ui::WS_CHILD))
            at = ui::GetParent(at);
        return at;
    }

    void configure(std::size_t index) {
        chain_state& state = *m_state;
        if (!m_from_modal && !ModalDialog_CanCreateNew()) {
            ModalDialog_PokeExisting();
            return;
        }
        // One configuration at a time: the state has room for a single starting preset, callback
        // and dialog.
        if (state.configuring >= 0) {
            ui::MessageBeep(0);
            return;
        }
        service_ptr_t<dsp_entry> entry;
        // Checked again here because the chain can change between the posted request and this
        // call.
        if (index >= state.chain.get_count() ||
            !dsp_entry_find(entry, state.chain.get_item(index).get_owner()) || !entry->have_config_popup()) {
            ui::MessageBeep(0);
            return;
        }
        // The starting preset, the index and the active callback must be in place before the
        // dialog is shown. The entry may call back while dsp_entry_show_config() is still running,
        // and current() would otherwise refuse its reports.
        state.starting = state.chain.get_item(index);
        state.configuring = static_cast<std::ptrdiff_t>(index);
        service_ptr_t<dsp_entry_v3> v3;
        state.live = entry->service_query_t(v3);
        service_ptr_t<config_callback> callback = new service_impl_t<config_callback>(m_state, index);
        state.active_callback = callback;
        // A dialog that runs its own message loop can let the editor be destroyed during the call.
        // Until the check after it has passed, use hold and callback, not the members or the state
        // reference.
        std::shared_ptr<chain_state> hold = m_state;
        service_ptr dialog = dsp_entry_show_config(*entry, ui::detail::to_handle(m_window), *callback);
        // Either the editor is gone, or dsp_dialog_done() has already run and cleared the active
        // callback. In both cases the ending has been dealt with.
        if (hold->closed || hold->active_callback.get_ptr() != callback.get_ptr()) return;
        if (dialog.is_valid()) {
            // A dialog that stays open: the popup waits for it.
            hold->dialog = dialog;
            ui::HWND popup = popup_window();
            // A popup that was already disabled by someone else is not recorded, so
            // dsp_dialog_done() enables only what was disabled here.
            if (popup && ui::IsWindowEnabled(popup)) {
                ui::EnableWindow(popup, ui::FALSE);
                hold->disabled_popup = popup;
            }
        } else {
            // The callback heard nothing of the end; count the dialog closed.
            callback->dsp_dialog_done(false);
        }
    }

    // ---- The installed DSPs ----

    void build_available() {
        std::vector<service_ptr_t<dsp_entry>> entries;
        service_enum_t<dsp_entry> all;
        service_ptr_t<dsp_entry> entry;
        while (all.next(entry))
            entries.push_back(entry);
        const auto name_of = [](dsp_entry& e) {
            zcl::stringLite name;
            e.get_name(name);
            return std::string(name.c_str());
        };
        std::vector<service_ptr_t<dsp_entry>> listed, unlisted;
        // Marks entries already placed, so a GUID stored twice does not list the same entry twice.
        std::vector<bool> taken(entries.size(), false);
        for (const GUID& guid : g_available_order.get())
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (!taken[i] && entries[i]->get_guid() == guid) {
                    taken[i] = true;
                    listed.push_back(entries[i]);
                    // One stored GUID places one entry.
                    break;
                }
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!taken[i]) unlisted.push_back(entries[i]);
        std::stable_sort(unlisted.begin(), unlisted.end(), [&](auto& a, auto& b) {
            return uStringCompare(name_of(*a).c_str(), name_of(*b).c_str()) < 0;
        });
        // Newly installed DSPs come first, by name, then the known ones in their stored order.
        // With B, A stored and A, B, C, D installed the result is C, D, B, A.
        unlisted.insert(unlisted.end(), listed.begin(), listed.end());
        m_rows.clear();
        std::vector<GUID> order;
        for (auto& e : unlisted) {
            order.push_back(e->get_guid());
            service_ptr_t<dsp_entry_preset_list> ready;
            // An entry without ready-made presets gets one row; one that has them gets a row for
            // each preset and none for itself.
            if (!e->service_query_t(ready)) {
                m_rows.push_back({e, e->get_guid(), name_of(*e), false, {}});
                continue;
            }
            dsp_chain_config_impl presets;
            ready->get_ready_presets(presets);
            for (std::size_t i = 0; i < presets.get_count(); ++i) {
                // The entry names its presets as it lists them.
                zcl::stringLite name(presets.get_name(i));
                if (name.length() == 0) dsp_preset_display_name(presets.get_item(i), name);
                m_rows.push_back({e, e->get_guid(), name.c_str(), true, presets.get_item(i)});
            }
        }
        // Stores the merged order, so DSPs that were new this time keep their place at the next
        // opening. GUIDs without an installed entry drop out.
        g_available_order.set(std::move(order));
        m_available.ReloadData();
    }

    void store_available_order() {
        std::vector<GUID> order;
        // The first row of a DSP decides its place. Rows P1 of X, Y, P2 of X are stored as X, Y,
        // and the next build shows both presets of X together before Y.
        for (const available_row& row : m_rows)
            if (std::find(order.begin(), order.end(), row.guid) == order.end()) order.push_back(row.guid);
        g_available_order.set(std::move(order));
    }

    void sort_available() {
        // Sorts by row name, so the ready-made presets of one DSP can end up apart until the list
        // is built again.
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const available_row& a, const available_row& b) {
            return uStringCompare(a.name.c_str(), b.name.c_str()) < 0;
        });
        store_available_order();
        m_available.ReloadData();
    }

    // ---- The lists' questions ----

    bool is_active(ctx_t ctx) const { return ctx == &m_active; }

    size_t listGetItemCount(ctx_t ctx) override {
        return is_active(ctx) ? m_state->chain.get_count() : m_rows.size();
    }
    std::string listGetSubItemText(ctx_t ctx, size_t item, size_t column) override {
        if (is_active(ctx)) {
            if (column == 0) return item_name(item);
            // The dots are the label of the configure button; an empty text tells editor_list to
            // draw no button and to widen the name.
            if (column == 1) return has_config(item) ? "..." : "";
            return "\xC3\x97"; // the multiplication sign
        }
        if (item >= m_rows.size()) return {};
        return column == 0 ? m_rows[item].name : "+";
    }
    bool listCanReorderItems(ctx_t) override { return true; }
    bool listReorderItems(ctx_t ctx, const size_t* order, size_t count) override {
        // A drag within one list ends here, without a drop.
        g_drag = drag_payload{};
        if (is_active(ctx)) {
            // An order made for another number of rows is refused before its indexes are used.
            if (count != m_state->chain.get_count()) return false;
            reorder_chain(std::vector<std::size_t>(order, order + count));
            notify_parent();
            return true;
        }
        if (count != m_rows.size()) return false;
        std::vector<available_row> rows;
        for (size_t i = 0; i < count; ++i)
            rows.push_back(m_rows[order[i]]);
        // New row i is old row order[i], the same rule as in reorder_chain().
        m_rows = std::move(rows);
        store_available_order();
        return true;
    }
    void listExecuteItem(ctx_t ctx, size_t item) override {
        // Opens the configuration in the chain list; in the available list it adds the row at the
        // end of the chain, without selecting it there.
        if (is_active(ctx))
            request_configure(item);
        else if (item < m_rows.size())
            add_rows({m_rows[item]}, m_state->chain.get_count(), false);
    }
    void listSubItemClicked(ctx_t ctx, size_t item, size_t column) override {
        if (is_active(ctx)) {
            if (column == 1 && has_config(item)) request_configure(item);
            // The remove cell takes out the clicked item alone, whatever else is selected, unlike
            // the Delete key.
            if (column == 2 && item < m_state->chain.get_count()) remove_items(zcl::bit_array_one(item));
        } else if (column == 1 && item < m_rows.size()) {
            add_rows({m_rows[item]}, m_state->chain.get_count(), false);
        }
    }
    bool listKeyDown(ctx_t ctx, ui::UINT vkey, ui::UINT, ui::UINT) override {
        // GetKeyState() sets the top bit for a pressed key, which makes its signed result
        // negative.
        const bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
        const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
        if (is_active(ctx)) {
            if (vkey == ui::VK_DELETE) {
                remove_selected();
                return true;
            }
            if (vkey == ui::VK_RETURN) {
                const std::size_t focus = m_active.GetFocusItem();
                if (focus < m_state->chain.get_count()) request_configure(focus);
                // Enter counts as handled even when no item has the focus.
                return true;
            }
            if ((vkey == ui::VK_UP || vkey == ui::VK_DOWN) && ctrl && shift) {
                move(vkey == ui::VK_UP);
                return true;
            }
            return false;
        }
        if (vkey == ui::VK_RETURN) {
            add_rows(chosen_rows(), m_state->chain.get_count(), false);
            return true;
        }
        return false;
    }

    // ---- Drags between the lists ----

    uint32_t listDragDropTypes(ctx_t) override { return 2; }
    ui::com_ptr<ui::IDataObject> listMakeDataObject(ctx_t ctx) override {
        auto data = ui::com_ptr<ui::IDataObject>::attach(ui::memory_data_object::create());
        // Clears what a drag that ended without a drop may have left, so old rows or GUIDs cannot
        // mix with the new ones.
        g_drag = drag_payload{};
        g_drag.owner = this;
        g_drag.data = data.get();
        if (is_active(ctx)) {
            g_drag.items = m_active.CListControl_get_selection_mask();
            for (std::size_t i = 0; i < m_state->chain.get_count(); ++i)
                if (m_active.IsItemSelected(i))
                    g_drag.guids.push_back(m_state->chain.get_item(i).get_owner());
        } else {
            for (std::size_t i = 0; i < m_rows.size(); ++i)
                if (m_available.IsItemSelected(i)) g_drag.rows.push_back(m_rows[i]);
        }
        return data;
    }
    ui::DWORD listDragDropAccept(ctx_t ctx, ui::IDataObject* data, bool& showDropMark) override {
        showDropMark = false;
        // Accepts just the data object of the current payload. Available rows over a chain are
        // copied, with a mark where they would go in; chain items over an available list are
        // moved, without a mark. A list answers none to its own kind, as listReorderItems()
        // handles the reordering.
        if (!data || data != g_drag.data) return ui::DROPEFFECT_NONE;
        if (is_active(ctx) && !g_drag.rows.empty()) {
            showDropMark = true;
            return ui::DROPEFFECT_COPY;
        }
        if (!is_active(ctx) && !g_drag.guids.empty()) return ui::DROPEFFECT_MOVE;
        return ui::DROPEFFECT_NONE;
    }
    void listOnDrop(ctx_t ctx, ui::IDataObject* data, ui::POINT screen) override {
        if (!data || data != g_drag.data) return;
        if (is_active(ctx)) {
            ui::POINT client = screen;
            ui::ScreenToClient(m_active.m_hWnd, &client);
            // The drop point comes in screen units and the list wants its own. If it finds no
            // place there, the rows go to the end of the chain.
            const std::size_t at = m_active.InsertPointFromPoint(client, nullptr);
            const std::vector<available_row> rows = std::move(g_drag.rows);
            add_rows(rows, at == CListControlOwnerData::npos ? m_state->chain.get_count() : at, true);
            return;
        }
        // Chain items dropped here do not change the available rows. The rows of their DSPs are
        // selected and the first is focused, to show where they went; the chain loses them in
        // listDragDropSourceSucceeded().
        zcl::bit_array_bytes rows(m_rows.size());
        // The row count means no match so far; the test after the loop then leaves the focus where
        // it is.
        std::size_t first = m_rows.size();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const bool hit =
                std::find(g_drag.guids.begin(), g_drag.guids.end(), m_rows[i].guid) != g_drag.guids.end();
            rows.set(i, hit);
            if (hit) first = std::min(first, i);
        }
        m_available.SetSelection(zcl::bit_array_true(), rows);
        if (first < m_rows.size()) m_available.SetFocusItem(first);
        ui::SetFocus(m_available.m_hWnd);
    }
    ui::DWORD listDragDropSourceEffects(ctx_t ctx) override {
        // Chain items leave the chain; installed DSPs are copied out, or
        // moved within their own list.
        return is_active(ctx) ? ui::DROPEFFECT_MOVE : ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE;
    }
    void listDragDropSourceSucceeded(ctx_t ctx, ui::DWORD effect) override {
        if (is_active(ctx) && (effect & ui::DROPEFFECT_MOVE)) {
            // Moved out of the shared payload before the removal and used instead of the present
            // selection. remove_items() also remembers the presets, so adding the DSP again brings
            // its settings back.
            const zcl::bit_array_bytes items = std::move(g_drag.items);
            remove_items(items);
        }
        g_drag = drag_payload{};
    }

    // ---- Context menus ----

    void context_menu(ui::HWND from, ui::LPARAM lparam) {
        // The signed macros keep points on a monitor left of or above the main one correct. A menu
        // opened by keyboard gives -1, -1, so both menus pass the point through
        // list_context_menu_point() before using it.
        ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        if (from == m_active.m_hWnd) active_menu(at);
        if (from == m_available.m_hWnd) available_menu(at);
    }

    ui::UINT run_menu(ui::HMENU menu, ui::POINT at, CMenuDescriptionMap& descriptions) {
        const auto command = static_cast<ui::UINT>(popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, descriptions.window()));
        // Takes over the menu: the callers create it, and it is destroyed here whether or not a
        // command was chosen.
        ui::DestroyMenu(menu);
        return command;
    }

    void active_menu(ui::POINT at) {
        const zcl::bit_array_bytes selection = m_active.CListControl_get_selection_mask();
        // single holds the last selected index and names the selection only when count is 1.
        std::size_t count = 0, single = 0;
        for (std::size_t i = 0; i < m_state->chain.get_count(); ++i)
            if (selection.get(i)) {
                ++count;
                single = i;
            }
        if (count == 0) return;
        // Asked before the menu is created, so this return has nothing to clean up.
        if (!m_active.list_context_menu_point(at)) return;
        ui::HMENU menu = ui::CreatePopupMenu();
        CMenuDescriptionMap descriptions(m_window);
        if (count == 1 && has_config(single)) {
            ui::AppendMenu(menu, ui::MF_STRING, command_configure,
                           ("Configure \"" + item_name(single) + "\"\tEnter").c_str());
            menu_item_set_default(menu, command_configure);
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            descriptions.descriptions[command_configure] = "Configures the selected DSP effect.";
        }
        // The text after the tab merely shows the shortcut; the key itself is handled in
        // listKeyDown().
        const std::string remove = count == 1 ? "Remove \"" + item_name(single) + "\"\tDel"
                                              : "Remove " + std::to_string(count) + " effects\tDel";
        ui::AppendMenu(menu, ui::MF_STRING, command_remove, remove.c_str());
        ui::AppendMenu(menu, ui::MF_STRING | (m_active.CanMoveSelection(-1) ? 0 : ui::MF_GRAYED),
                       command_move_up, "Move up\tCtrl+Shift+Up");
        ui::AppendMenu(menu, ui::MF_STRING | (m_active.CanMoveSelection(1) ? 0 : ui::MF_GRAYED),
                       command_move_down, "Move down\tCtrl+Shift+Down");
        descriptions.descriptions[command_remove] = "Removes the selected DSP effects from the chain.";
        descriptions.descriptions[command_move_up] = "Moves one or more selected effects up in the list.";
        descriptions.descriptions[command_move_down] = "Moves one or more selected effects down in the list.";
        switch (run_menu(menu, at, descriptions)) {
        case command_configure:
            // The command is in the menu only when exactly one item is selected, so single is that
            // item.
            request_configure(single);
            break;
        case command_remove:
            remove_selected();
            break;
        case command_move_up:
            move(true);
            break;
        case command_move_down:
            move(false);
            break;
        default:
            break;
        }
    }

    void available_menu(ui::POINT at) {
        if (!m_available.list_context_menu_point(at)) return;
        std::vector<std::size_t> selected;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_available.IsItemSelected(i)) selected.push_back(i);
        ui::HMENU menu = ui::CreatePopupMenu();
        CMenuDescriptionMap descriptions(m_window);
        // With no row selected the menu offers sorting alone.
        if (!selected.empty()) {
            const std::string add = selected.size() == 1 ? "Add \"" + m_rows[selected[0]].name + "\""
                                                         : std::string("Add these DSPs");
            ui::AppendMenu(menu, ui::MF_STRING, command_add, add.c_str());
            menu_item_set_default(menu, command_add);
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            descriptions.descriptions[command_add] = "Adds these DSPs to the chain.";
        }
        ui::AppendMenu(menu, ui::MF_STRING, command_sort, "Sort alphabetically");
        descriptions.descriptions[command_sort] = "Sorts the available DSPs alphabetically.";
        switch (run_menu(menu, at, descriptions)) {
        case command_add:
            add_rows(chosen_rows(), m_state->chain.get_count(), false);
            break;
        case command_sort:
            sort_available();
            break;
        default:
            break;
        }
    }

    dsp_config_manager_impl& m_manager;
    const int m_id;
    const bool m_from_modal;
    ui::HWND m_window = nullptr;
    editor_list m_active;
    editor_list m_available;
    std::shared_ptr<chain_state> m_state;
    // In the order shown: the index of a list item is an index into this vector, so reload or
    // reorder the list whenever it changes.
    std::vector<available_row> m_rows;
    // The last preset of each DSP removed from the chain, by DSP.
    std::map<GUID, dsp_preset, zcl::guid_less> m_remembered;
    ui::HFONT m_caption_font = nullptr;
    CDialogAnchorResizer m_resizer{{}, {}, {}, false};
};

// ---- The modal DSP settings dialog ----

struct settings_call {
    // The call lives on the stack of dsp_settings_dialog_run() and the dialog keeps a pointer to
    // it, which holds because DialogBoxParam() returns only after the dialog has ended.
    dsp_config_manager_impl& manager;
    dsp_chain_config& chain;
    const char* title;
    ui::HWND editor = nullptr;
};

// Must differ from IDOK and IDCANCEL: notify_parent() posts WM_COMMAND with this id to the dialog,
// and those two would close it.
constexpr int settings_editor_id = 123;

ui::INT_PTR settings_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* call = reinterpret_cast<settings_call*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        // The editor works on a copy, so the caller's chain stays as it was until OK is pressed.
        call->editor = dsp_chain_editor_create(call->manager, call->chain, hwnd, settings_editor_id, true);
        if (call->editor) {
            ui::RECT client, ok;
            ui::GetClientRect(hwnd, &client);
            ui::GetWindowRect(ui::GetDlgItem(hwnd, ui::IDOK), &ok);
            ui::POINT top{ok.left, ok.top}, bottom{ok.right, ok.bottom};
            ui::ScreenToClient(hwnd, &top);
            ui::ScreenToClient(hwnd, &bottom);
            // Now in client units. With a client height of 300 and an OK button from 265 to 290,
            // the gap below is 10 and the editor becomes 265 - 10 = 255 high.
            ok = {top.x, top.y, bottom.x, bottom.y};
            // The gap under the buttons is kept above them too.
            const int height = ok.top - (client.bottom - ok.bottom);
            ui::SetWindowPos(call->editor, nullptr, 0, 0, client.right, std::max(0, height),
                             ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
            ui::ShowWindow(call->editor, ui::SW_SHOW);
        }
        if (call->title && *call->title)
            ui::SetWindowText(hwnd, (std::string("DSP settings - ") + call->title).c_str());
        return ui::TRUE;
    }
    auto* call = reinterpret_cast<settings_call*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!call || msg != ui::WM_COMMAND) return ui::FALSE;
    switch (ui::LOWORD(wparam)) {
    case ui::IDOK:
        // Copied before the dialog ends, while the editor window still exists. If the editor could
        // not be created, the chain stays unchanged. wparam 0 leaves the names out.
        if (call->editor)
            ui::SendMessage(call->editor, dsp_editor_retrieve, 0, reinterpret_cast<ui::LPARAM>(&call->chain));
        ui::EndDialog(hwnd, 1);
        return ui::TRUE;
    case ui::IDCANCEL:
        ui::EndDialog(hwnd, 0);
        return ui::TRUE;
    default:
        return ui::FALSE;
    }
}

// ---- Registration with the DSP manager ----

const dsp_chain_editor_ui g_editor_ui{
    [](dsp_config_manager_impl& manager, dsp_chain_config& chain, const platform::window_handle& parent,
       const char* title) {
        return dsp_settings_dialog_run(manager, chain, ui::detail::to_hwnd(parent), title);
    },
    [](dsp_config_manager_impl& manager, const dsp_chain_config& chain, const platform::window_handle& parent,
       int id, bool from_modal) {
        return ui::detail::to_handle(
            dsp_chain_editor_create(manager, chain, ui::detail::to_hwnd(parent), id, from_modal));
    },
    [](const platform::window_handle& editor, dsp_chain_config& out) {
        // Sent, not posted: the chain has to be filled by the time this returns, and the pointer
        // refers to the caller's object.
        ui::SendMessage(ui::detail::to_hwnd(editor), dsp_editor_retrieve, 0,
                        reinterpret_cast<ui::LPARAM>(&out));
    },
    [](const platform::window_handle& editor, const dsp_chain_config& chain) {
        ui::SendMessage(ui::detail::to_hwnd(editor), dsp_editor_change, 0,
                        reinterpret_cast<ui::LPARAM>(&chain));
    },
};

// Runs while the program's static objects are set up. It stands after g_editor_ui because objects
// in one source file are initialised in order, and the manager receives a pointer to it.
const bool g_registered = [] {
    dsp_chain_editor_register(&g_editor_ui);
    return true;
}();

} // namespace

ui::HWND dsp_chain_editor_create(dsp_config_manager_impl& manager, const dsp_chain_config& chain,
                                 ui::HWND parent, int id, bool from_modal) {
    // Comes before the window is created, since a dialog cannot be built if its template uses a
    // window class not yet registered.
    uilib::register_separator_class();
    auto* editor = new dsp_chain_editor(manager, chain, id, from_modal);
    ui::HWND window = editor->create(parent);
    // Without a window nothing deletes it.
    if (!window) delete editor;
    return window;
}

bool dsp_settings_dialog_run(dsp_config_manager_impl& manager, dsp_chain_config& chain, ui::HWND parent,
                             const char* title) {
    settings_call call{manager, chain, title};
    // Only OK ends the dialog with 1. Cancel gives 0 and a dialog that could not be opened gives
    // -1, and both are reported as false.
    return ui::DialogBoxParam(r::module(), r::dsp_settings_dialog, parent, &settings_proc,
                              reinterpret_cast<ui::LPARAM>(&call)) == 1;
}

CListControlOwnerData* dsp_chain_editor_list(ui::HWND editor, bool active) {
    dsp_chain_editor* self = dsp_chain_editor::of(editor);
    // Null when the window is gone or not yet set up. The returned list is a member of the editor,
    // so the pointer is good only until that window is destroyed.
    if (!self) return nullptr;
    return active ? &self->active_list() : &self->available_list();
}

guid_list_setting& dsp_available_order() {
    return g_available_order;
}

} // namespace tlyn
