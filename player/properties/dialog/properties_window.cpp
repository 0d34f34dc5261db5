// The Properties window, its tab host and its Tools menu.
#include "player/properties/dialog/properties_window.h"

#include "player/properties/dialog/properties_dialogs.h"
#include "player/properties/jobs/apply_job.h"
#include "player/properties/jobs/art_load.h"
#include "player/properties/jobs/load_job.h"
#include "player/properties/jobs/optimize_job.h"
#include "player/properties/tabs/tab_commands.h"
#include "player/properties/tabs/tab_list_base.h"

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui_control.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/win32_utils.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace MultiProperties {

namespace {

namespace r = res;

// Runs the Properties window from opening to destruction. open_properties() makes the shared state
// and the window object; creating the dialog calls init(), which builds the tabs, the job runner,
// the progress page and the subscriptions. Jobs report back through the properties_host methods,
// which swap the tab page for the progress page. All open windows share one font, one key filter
// and one window list. destroyed() takes apart what init() set up, and the object deletes itself
// at the window's last message.
constexpr const char* g_cancelled = "Cancelled.";

// Every open window in opening order, for the accelerators and the font
// notice.
std::vector<CPropertiesWindow*>& open_windows() {
    static std::vector<CPropertiesWindow*> windows;
    return windows;
}

// The size of the last Properties window closed: two little-endian 32-bit
// pixel counts, width and height.
constexpr GUID window_size_guid = {
    0xA4D77464, 0xAAE3, 0x4CD1, {0xA1, 0xB3, 0x9B, 0x85, 0x6A, 0x0E, 0xE3, 0xB4}};
config_blob_value cfg_window_size(window_size_guid);

void store_window_size(ui::HWND hwnd) {
    ui::RECT r;
    if (!ui::GetWindowRect(hwnd, &r)) return;
    const uint32_t size[2] = {static_cast<uint32_t>(r.right - r.left),
                              static_cast<uint32_t>(r.bottom - r.top)};
    cfg_window_size.set(size, sizeof size);
}

void restore_window_size(ui::HWND hwnd) {
    const tlyn::memBlock::ptr stored = cfg_window_size.get();
    // Anything but two 32-bit counts is ignored, and the window keeps the size of its template.
    if (!stored.is_valid() || stored->size() != 8) return;
    uint32_t size[2];
    std::memcpy(size, stored->data(), sizeof size);
    // Zero or more than 16384 pixels either way is refused, so a damaged value cannot make the
    // window unusable.
    if (size[0] == 0 || size[1] == 0 || size[0] > 16384 || size[1] > 16384) return;
    ui::SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(size[0]), static_cast<int>(size[1]),
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// The tabs' font: one record for all dialogs, kept in the configuration
// under the variable's key. It is read from there whenever a dialog opens
// while none is open, so that what another run stored is what shows.
constexpr GUID dialog_font_guid = {0xBBF834C9, 0x4075, 0x4676, {0xBA, 0x37, 0x63, 0xAA, 0xEB, 0x84, 0x98, 0xC5}};

// The font lives in the configuration store, not in a member: get() reads it anew at each call and
// set() writes it through. Only the key is held here.
class font_setting final : public cfg_var_legacy::cfg_var {
public:
    font_setting() : cfg_var(dialog_font_guid), m_key(cfg_var_store_key(dialog_font_guid)) {}

    // The stored record; the system font when there is none or it is no
    // record.
    ui::t_font_description get() const {
        tlyn::configStore::ptr store;
        if (std_api_try_get(store)) {
            const tlyn::memBlock::ptr block = store->getConfigBlob(m_key.c_str(), nullptr);
            if (block.is_valid())
                if (auto stored = ui::t_font_description::from_bytes(block->data(), block->size())) return *stored;
        }
        return ui::t_font_description::g_from_system();
    }

    void set(const ui::t_font_description& font) {
        const auto bytes = font.to_bytes();
        tlyn::configStore::get()->setConfigBlob(m_key.c_str(), bytes.data(), bytes.size());
    }

    // Takes a record from a stream. A wrong size or an unreadable record throws before set() is
    // reached, so the stored font stays as it was.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        if (size != ui::t_font_description::record_size) throw tamberlyne_io::exception_io_data();
        uint8_t bytes[ui::t_font_description::record_size];
        stream->read_object(bytes, size, abort);
        const auto font = ui::t_font_description::from_bytes(bytes, size);
        if (!font) throw tamberlyne_io::exception_io_data();
        set(*font);
    }

private:
    const std::string m_key;
};
font_setting cfg_dialog_font;

void reread_font();

// The font made from the record, shared by every tab of every dialog.
struct tab_font {
    // Null until a tab first needs a font; after that it is replaced but never cleared.
    ui::HFONT font = nullptr;
    // The record the font was made from, so that reread_font() can tell whether the stored one has
    // changed.
    ui::t_font_description made_from;
};
tab_font& g_font() {
    static tab_font font;
    return font;
}

// Ctrl+Tab and Ctrl+Page Down go to the next tab, Ctrl+Shift+Tab and Ctrl+Page Up to the previous
// one. The ids reach the window as WM_COMMAND.
constexpr ui::ACCEL g_accels[] = {
    {ui::FVIRTKEY | ui::FCONTROL, ui::VK_TAB, r::next_tab},
    {ui::FVIRTKEY | ui::FCONTROL, ui::VK_NEXT, r::next_tab},
    {ui::FVIRTKEY | ui::FCONTROL | ui::FSHIFT, ui::VK_TAB, r::previous_tab},
    {ui::FVIRTKEY | ui::FCONTROL, ui::VK_PRIOR, r::previous_tab},
};
constexpr ui::AcceleratorTable g_accel_table{r::accelerators, g_accels};

ui::HACCEL accelerators() {
    // Registering must come before loading, which looks the table up by module and number. Both
    // happen once, at the first key that needs them.
    static const ui::HACCEL table = [] {
        ui::register_accelerators(r::module(), &g_accel_table);
        return ui::LoadAccelerators(r::module(), r::accelerators);
    }();
    return table;
}

// The tab keys of every open window, through the main loop's filters while
// any window is open.
class accelerator_filter final : public message_filter {
public:
    bool filter_message(platform::message* msg) override {
        return properties_translate_accelerator(ui::to_msg(*msg));
    }
};
// One object for all windows. The loop is given its address while any window is open, so it must
// have static storage.
accelerator_filter g_accelerator_filter;

// Called with true as the first window opens and with false as the last one goes, so the filter is
// in the loop at most once.
void filter_keys(bool on) {
    service_ptr_t<message_loop_registry> loop;
    if (!std_api_try_get(loop)) return;
    if (!on) {
        loop->remove_message_filter(&g_accelerator_filter);
        return;
    }
    service_ptr_t<message_loop_registry_v2> ranged;
    // The newer interface passes only messages from WM_KEYDOWN to WM_SYSKEYDOWN; the older one
    // passes everything. Either way the filter tests the message itself.
    if (loop->service_query_t(ranged))
        ranged->add_message_filter(&g_accelerator_filter, ui::WM_KEYDOWN, ui::WM_SYSKEYDOWN);
    else
        loop->add_message_filter_all(&g_accelerator_filter);
}

// The answer of a question asked through the message box service.
class question_reply : public completion_notify {
public:
    explicit question_reply(std::function<void(uint32_t)> fn) : m_fn(std::move(fn)) {}
    void on_completion(uint32_t code) override { m_fn(code); }

private:
    std::function<void(uint32_t)> m_fn;
};

void move(ui::HWND w, int x, int y, int cx, int cy) {
    ui::SetWindowPos(w, nullptr, x, y, cx, cy, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// Walks up the parents, starting with the window itself; a null window is within nothing.
bool is_within(ui::HWND ancestor, ui::HWND w) {
    for (; w; w = ui::GetParent(w))
        if (w == ancestor) return true;
    return false;
}

// Dialog units of the window's font, as MapDialogRect gives them.
ui::RECT dialog_units(ui::HWND hwnd, int left, int top, int right, int bottom) {
    ui::RECT r{left, top, right, bottom};
    ui::MapDialogRect(hwnd, &r);
    return r;
}

tabMaker_t& replaygain_maker() {
    // A local static is built at first use, so a module that registers its maker during start-up
    // finds it ready whatever the order of static objects.
    static tabMaker_t maker;
    return maker;
}

} // namespace

void register_replaygain_tab(tabMaker_t maker) {
    replaygain_maker() = std::move(maker);
}

const tabMaker_t& replaygain_tab_maker() {
    return replaygain_maker();
}

void destroy_tab_on_main_thread(IPropertiesTab* tab) {
    auto destroy = [tab] {
        // The window goes before the object because DestroyWindow() sends messages that the tab
        // still has to answer. IsWindow() covers a page that already went with its parent. All of
        // this sits in the lambda so that it runs on the main thread.
        const ui::HWND window = tab->getWindow();
        if (window && ui::IsWindow(window)) ui::DestroyWindow(window);
        delete tab;
    };
    if (core_api::is_main_thread())
        destroy();
    else
        tlyn::postToMainThread(destroy);
}

// The tab host: the tab control and the tabs, in their order.
class CPropertiesContent {
public:
    CPropertiesContent(CPropertiesState::ptr state) : m_state(std::move(state)) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    ui::HWND m_hwnd = nullptr;
    ui::HWND m_tabs = nullptr;
    CPropertiesState::ptr m_state;
    // Index i here is index i in the tab control. The kind is stored as well because a position
    // does not give it away: without a ReplayGain tab, Artwork (3) stands at position 2.
    std::vector<std::pair<propertiesTab_t, IPropertiesTab::ptr>> m_list;
    // Set by the window only after this page has been built, so it is empty during init().
    std::function<void()> onTabChange;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;

    void init() {
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
        m_tabs = ui::GetDlgItem(m_hwnd, r::tab_control);
        add(tabMetadata, make_metadata_tab(m_hwnd, m_state));
        add(tabDetails, make_details_tab(m_hwnd, m_state));
        if (replaygain_maker()) add(tabReplayGain, replaygain_maker()(m_hwnd, m_state));
        add(tabArtwork, make_artwork_tab(m_hwnd, m_state));
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            // A named copy: the item takes a writable pointer, and the text must last until
            // SendMessage() returns.
            std::string name = m_list[i].second->tabName();
            ui::TCITEM item;
            item.mask = ui::TCIF_TEXT;
            item.pszText = name.data();
            ui::SendMessage(m_tabs, ui::TCM_INSERTITEM, i, reinterpret_cast<ui::LPARAM>(&item));
        }
        // TCM_SETCURSEL sends no change notice, so changed() does not run here; layout() below
        // brings up the page.
        ui::SendMessage(m_tabs, ui::TCM_SETCURSEL, positionOf(m_state->initialTab), 0);
        applyFont();
        layout();
    }

    void add(propertiesTab_t kind, IPropertiesTab::ptr tab) {
        // A maker may return no tab; it then takes no position, and the later ones move up.
        if (tab) m_list.emplace_back(kind, std::move(tab));
    }

    int positionOf(int kind) const {
        for (std::size_t i = 0; i < m_list.size(); ++i)
            if (m_list[i].first == kind) return static_cast<int>(i);
        // A kind that has no tab here, such as ReplayGain without a maker, falls back to the first
        // tab.
        return 0;
    }

    int current() const { return static_cast<int>(ui::SendMessage(m_tabs, ui::TCM_GETCURSEL, 0, 0)); }
    IPropertiesTab* currentTab() const {
        const int at = current();
        // Null when no tab is selected (the control answers -1) or when the list has been emptied.
        return at >= 0 && static_cast<std::size_t>(at) < m_list.size() ? m_list[at].second.get() : nullptr;
    }

    void applyFont() {
        ui::HFONT font = properties_tab_font();
        for (auto& [kind, tab] : m_list)
            tab->setTabFont(font);
    }

    void select(int position) {
        if (m_list.empty()) return;
        // The control does not report a selection made by message, so changed() is called by hand.
        ui::SendMessage(m_tabs, ui::TCM_SETCURSEL, position, 0);
        changed();
    }

    void step(int delta) {
        const int count = static_cast<int>(m_list.size());
        if (count == 0) return;
        const int at = current();
        // Adding the count keeps the sum from going negative: with four tabs, a step of -1 from 0
        // gives (0 - 1 + 4) % 4 = 3, and a step of 1 from 3 gives 0.
        select(at < 0 ? 0 : (at + delta + count) % count);
    }

    void changed() {
        // Choosing a tab that shows pictures triggers their load.
        if (IPropertiesTab* tab = currentTab(); tab && tab->wantsAlbumArt()) LoadArtworkTrigger(m_state);
        layout();
        if (onTabChange) onTabChange();
    }

    void layout() {
        ui::RECT client;
        ui::GetClientRect(m_hwnd, &client);
        move(m_tabs, 0, 0, client.right, client.bottom);
        ui::RECT display = client;
        ui::SendMessage(m_tabs, ui::TCM_ADJUSTRECT, ui::FALSE, reinterpret_cast<ui::LPARAM>(&display));
        // TCM_ADJUSTRECT leaves the area inside the control's borders. The page takes the full
        // width and reaches the bottom, and its top moves up by half the lower border: with a
        // client height of 400 and a display from 24 to 396, the top is 24 - 4 / 2 = 22.
        ui::RECT page{0, display.top - (client.bottom - display.bottom) / 2, client.right, client.bottom};
        const int at = current();
        const ui::HWND focus = ui::GetFocus();
        bool focusHidden = false;
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            const ui::HWND w = m_list[i].second->getWindow();
            if (!w) continue;
            if (static_cast<int>(i) == at) {
                // The pages are siblings of the tab control, so the current one is raised to the
                // top or the control would cover it.
                ui::SetWindowPos(w, ui::HWND_TOP, page.left, page.top, page.right - page.left,
                                 page.bottom - page.top, ui::SWP_SHOWWINDOW);
                // The list's own children (its header) were laid out while
                // it was hidden: they paint again with it.
                for (ui::HWND child = ui::GetWindow(w, ui::GW_CHILD); child;
                     child = ui::GetWindow(child, ui::GW_HWNDNEXT))
                    ui::InvalidateRect(child, nullptr, ui::TRUE);
            } else {
                // Noted while the page is still visible. The focus is passed on only after the
                // loop, when the current page is shown and can take it.
                if (focus && is_within(w, focus)) focusHidden = true;
                ui::ShowWindow(w, ui::SW_HIDE);
            }
        }
        if (focusHidden)
            if (IPropertiesTab* tab = currentTab()) tab->setFocusToTab();
    }
};

ui::INT_PTR CPropertiesContent::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* self = reinterpret_cast<CPropertiesContent*>(lparam);
        // Stored before init(), since creating and sizing children can send this window messages
        // that look the pointer up.
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        self->m_hwnd = hwnd;
        self->init();
        return ui::FALSE;
    }
    auto* self = reinterpret_cast<CPropertiesContent*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    // Messages that arrive before WM_INITDIALOG or after WM_NCDESTROY find no object.
    if (!self) return ui::FALSE;
    switch (msg) {
    case ui::WM_SIZE:
        self->layout();
        return ui::TRUE;
    case ui::WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (hdr->hwndFrom == self->m_tabs && hdr->code == ui::TCN_SELCHANGE) {
            self->changed();
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_DESTROY:
        self->m_dark.release();
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        // The object is a member of the main window, which is deleted at its own WM_NCDESTROY,
        // after its children are gone; the pointer is therefore still good up to here.
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// The window's status host: menu descriptions and other temporary texts
// that the control service routes here while the window is active. The
// window forgets it as it goes; a late call then does nothing.
class properties_status_host : public status_text_override {
public:
    explicit properties_status_host(std::function<void()> changed) : m_changed(std::move(changed)) {}
    void override_text(const char* text) override {
        // Null counts as an empty text, and an empty text still replaces the state's, because
        // m_active decides and not the length.
        m_text = text ? text : "";
        m_active = true;
        if (m_changed) m_changed();
    }
    void revert_text() override {
        // A revert without an override does nothing and causes no redraw.
        if (!m_active) return;
        m_active = false;
        m_text.clear();
        if (m_changed) m_changed();
    }
    void detach() { m_changed = nullptr; }
    // The text that stands in for the state's, when one does.
    const std::string* text() const { return m_active ? &m_text : nullptr; }

private:
    std::function<void()> m_changed;
    std::string m_text;
    bool m_active = false;
};

// Allocated by open_properties() and deleted by its own window procedure, so nobody else may
// delete it once the dialog exists. m_content is built from m_state, which must stay declared
// before it.
class CPropertiesWindow final : public properties_host {
public:
    explicit CPropertiesWindow(CPropertiesState::ptr state) : m_state(std::move(state)), m_content(m_state) {}

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    // ---- properties_host ----
    void showProgressPanel(const std::string& title) override {
        // Title and bar are reset while the panel is still hidden, so the end of an earlier job
        // does not flash up.
        ui::SetDlgItemText(m_panel, r::progress_text, title.c_str());
        ui::SendDlgItemMessage(m_panel, r::progress_bar, ui::PBM_SETPOS, 0, 0);
        ui::ShowWindow(m_content.m_hwnd, ui::SW_HIDE);
        ui::ShowWindow(m_panel, ui::SW_SHOW);
        m_jobStarted = true;
    }
    void setProgress(int percent) override {
        ui::SendDlgItemMessage(m_panel, r::progress_bar, ui::PBM_SETPOS, percent, 0);
    }
    void hideProgressPanel() override {
        ui::ShowWindow(m_panel, ui::SW_HIDE);
        ui::ShowWindow(m_content.m_hwnd, ui::SW_SHOW);
        // The page may have missed changes while hidden; a fresh layout shows the current tab and
        // repaints its children.
        m_content.layout();
    }
    void updateButtons() override {
        // The runner is null before init() has made it and after destroyed() has reset it; both
        // count as idle.
        const bool busy = m_runner && m_runner->jobRunning();
        // Apply needs a change to save, while OK stays available without one because it then
        // simply closes the window.
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::apply_button), m_state->anyModified() && !busy);
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, ui::IDOK), !busy);
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::tools_button), !busy);
        ui::SetWindowText(m_hwnd, m_state->windowTitle().c_str());
    }
    void ask(const question_t& q, std::function<void(answer_t)> done) override {
        service_ptr_t<popup_message_v3> box;
        if (!std_api_try_get(box)) {
            // Without the message box service the default button is the answer, and done runs
            // before ask() returns. Callers must cope with both an immediate and a later answer.
            done(q.defaultButton);
            return;
        }
        popup_message_v3::query query;
        query.title = q.title.c_str();
        query.message = q.text.c_str();
        for (answer_t b : q.buttons)
            query.buttons |= flag_of(b);
        query.defaultButton = flag_of(q.defaultButton);
        query.icon = q.questionIcon ? popup_icon::question : popup_icon::none;
        query.parent = ui::detail::to_handle(m_hwnd);
        // The answer may come after the window is gone. The flag is shared with the reply and
        // cleared by destroyed(), so done, which may refer to the window, is then not called.
        auto alive = m_alive;
        query.reply = new service_impl_t<question_reply>([alive, done](uint32_t code) {
            if (!*alive) return;
            // Yes is tested first, then No; any other code, such as one for a closed box, counts
            // as Cancel.
            done(code & popup_message_v3::buttonYes  ? answerYes
                 : code & popup_message_v3::buttonNo ? answerNo
                                                     : answerCancel);
        });
        box->show_query_async(query);
    }
    bool currentTabWantsAlbumArt() override {
        IPropertiesTab* tab = m_content.currentTab();
        return tab && tab->wantsAlbumArt();
    }
    // The window's last message deletes this object within the call, so a caller must not touch
    // the host afterwards.
    void closeWindow() override { ui::DestroyWindow(m_hwnd); }

    // ---- the window ----
    ui::HWND m_hwnd = nullptr;
    ui::HWND m_panel = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark;
    ui::HWND m_status = nullptr;
    service_ptr_t<properties_status_host> m_statusHost;
    service_ptr_t<ui_control_v2> m_statusRegistry;
    CPropertiesState::ptr m_state;
    CPropertiesContent m_content;
    std::unique_ptr<CPropertiesV2> m_runner;
    // OK, Cancel and Apply follow the lower right corner, Tools only the lower edge. The tab page
    // and the progress panel are added in init(), once they exist.
    CDialogAnchorResizer m_resizer{{anchor_packed(ui::IDOK, anchor_move_x | anchor_move_y),
                                    anchor_packed(ui::IDCANCEL, anchor_move_x | anchor_move_y),
                                    anchor_packed(r::apply_button, anchor_move_x | anchor_move_y),
                                    anchor_packed(r::tools_button, anchor_move_y)},
                                   ui::SIZE{100, 100},
                                   ui::SIZE{},
                                   false}; // the status bar has the grip
    // The callbacks behind these tokens capture this, so the tokens must not outlast the window;
    // destroyed() drops them.
    std::unique_ptr<callback_registry::token> m_modifiedToken, m_editorToken, m_statusToken;
    bool m_jobStarted = false;
    // -1 until first asked, then 0 or 1. The state is asked once per window and the answer kept.
    int m_optimizeSupported = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    static uint32_t flag_of(answer_t a) {
        return a == answerYes  ? popup_message_v3::buttonYes
               : a == answerNo ? popup_message_v3::buttonNo
                               : popup_message_v3::buttonCancel;
    }

    bool offersOptimize() {
        if (m_optimizeSupported < 0) m_optimizeSupported = m_state->isOptimizeSizeSupported() ? 1 : 0;
        return m_optimizeSupported == 1;
    }

    void init() {
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), true);
        // The font is read again only while no window is open, so this has to come before the
        // window joins the list.
        if (open_windows().empty()) reread_font();
        open_windows().push_back(this);
        // A size of 1 means this is the first window, which puts the key filter in place for all
        // that follow.
        if (open_windows().size() == 1) filter_keys(true);
        m_status = ui::CreateWindowEx(
            0, ui::STATUSCLASSNAME, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::SBARS_SIZEGRIP, 0, 0, 0, 0,
            m_hwnd, reinterpret_cast<ui::HMENU>(static_cast<ui::INT_PTR>(r::status_bar)), nullptr, nullptr);
        // A double click on the status bar shows the log.
        ui::SetWindowSubclass(m_status, &status_bar_proc, 1, reinterpret_cast<ui::DWORD_PTR>(this));
        m_statusHost = new service_impl_t<properties_status_host>([this] { showStatus(); });
        service_ptr_t<ui_control> control;
        // If the service lacks the newer interface, m_statusRegistry stays empty: the status bar
        // then shows only the state's text, and destroyed() has nothing to unregister.
        if (std_api_try_get(control) && control->service_query_t(m_statusRegistry))
            m_statusRegistry->register_status_host(ui::detail::to_handle(m_hwnd), m_statusHost);

        // The content area: the client width from the top to the Tools
        // button, less the button's left margin.
        ui::RECT client, tools;
        ui::GetClientRect(m_hwnd, &client);
        ui::GetWindowRect(ui::GetDlgItem(m_hwnd, r::tools_button), &tools);
        ui::POINT toolsTopLeft{tools.left, tools.top};
        ui::ScreenToClient(m_hwnd, &toolsTopLeft);
        // The button's left edge serves as margin on all four sides: with Tools at (6, 380) in a
        // client 600 wide, the area runs from (6, 6) to (594, 374).
        const int margin = toolsTopLeft.x;
        const ui::RECT area{margin, margin, client.right - margin, toolsTopLeft.y - margin};

        m_runner = std::make_unique<CPropertiesV2>(m_state, *this);
        // The page's procedure sets m_content.m_hwnd during this call, so the loop below already
        // finds the handle.
        ui::CreateDialogParam(r::module(), r::tab_host_dialog, m_hwnd, &CPropertiesContent::proc,
                              reinterpret_cast<ui::LPARAM>(&m_content));
        m_panel = ui::CreateDialogParam(r::module(), r::progress_dialog, m_hwnd, &panel_proc, 0);
        for (ui::HWND child : {m_content.m_hwnd, m_panel}) {
            ui::SetWindowPos(child, nullptr, area.left, area.top, area.right - area.left,
                             area.bottom - area.top, ui::SWP_NOZORDER);
            // The pages are not controls of the window's template, so they join the resizer here.
            // This must precede restore_window_size(), whose change of size they have to follow.
            m_resizer.AddControl(DialogAnchor{0, 0, 0, 1, 1}, child);
        }
        // The window and its direct controls, and the progress panel's.
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
        if (m_dark.is_valid()) {
            m_dark->attach_dialog(m_panel);
            m_dark->attach_controls(m_panel);
        }
        ui::ShowWindow(m_content.m_hwnd, ui::SW_SHOW);
        ui::ShowWindow(m_panel, ui::SW_HIDE);
        m_content.onTabChange = [this] { updateButtons(); };

        restore_window_size(m_hwnd);
        auto state = m_state;
        // The first load starts before the subscriptions below exist, which is why updateButtons()
        // and showStatus() are also called directly.
        reload(state, false);
        updateButtons();
        m_modifiedToken = m_state->modifiedChanged->subscribe([this] { updateButtons(); });
        // While an editor is open this window is disabled, so the tracks cannot be changed from
        // two places at once.
        m_editorToken = m_state->editorOpenChanged->subscribe(
            [this] { ui::EnableWindow(m_hwnd, m_state->editorOpen ? ui::FALSE : ui::TRUE); });
        m_statusToken = m_state->statusChanged->subscribe([this] { showStatus(); });
        showStatus();
        // Shown last, with its stored size and its pages in place.
        ui::ShowWindow(m_hwnd, ui::SW_SHOW);
        ui::SetFocus(ui::GetDlgItem(m_hwnd, ui::IDCANCEL));
    }

    static ui::LRESULT status_bar_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                       ui::UINT_PTR, ui::DWORD_PTR self) {
        // The double click is passed on afterwards, so the status bar's own handling still runs.
        if (msg == ui::WM_LBUTTONDBLCLK) reinterpret_cast<CPropertiesWindow*>(self)->showStatusLog();
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    static ui::INT_PTR panel_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM, ui::LPARAM) {
        if (msg == ui::WM_INITDIALOG) {
            // Matches setProgress(), which sends a percentage as the position.
            ui::SendDlgItemMessage(hwnd, r::progress_bar, ui::PBM_SETRANGE32, 0, 100);
            return ui::FALSE;
        }
        if (msg == ui::WM_SIZE) {
            // Both controls stretch across and stay centred vertically.
            ui::RECT client;
            ui::GetClientRect(hwnd, &client);
            const ui::RECT units = dialog_units(hwnd, 4, 8, 14, 4); // margin, text, bar, gap
            const int unitX = units.left, textH = units.top, barH = units.right, gap = units.bottom;
            const int top = (client.bottom - (textH + gap + barH)) / 2;
            move(ui::GetDlgItem(hwnd, r::progress_text), unitX, top, client.right - 2 * unitX, textH);
            move(ui::GetDlgItem(hwnd, r::progress_bar), unitX, top + textH + gap, client.right - 2 * unitX,
                 barH);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void showStatus() {
        // A temporary text from the status host wins over the state's; once it is reverted the
        // state's text shows again.
        const std::string* shown = m_statusHost.is_valid() ? m_statusHost->text() : nullptr;
        if (!shown) shown = &m_state->statusText;
        ui::SendMessage(m_status, ui::SB_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(shown->c_str()));
    }

    bool busy() const { return m_runner && m_runner->jobRunning(); }

    void onOK() {
        if (busy()) return;
        // A cell still being edited is taken over first, because that edit may be the only change
        // there is.
        m_state->commitEdits->fire();
        if (m_state->anyModified())
            beginApplyClosing(m_state);
        else
            ui::DestroyWindow(m_hwnd);
    }

    void onApply() {
        if (busy()) return;
        // As in onOK(), the open edit must be committed before the state is asked whether it was
        // modified.
        m_state->commitEdits->fire();
        if (m_state->anyModified()) apply(m_state, nullptr, false);
    }

    void onClose() {
        // While a job runs, closing means cancelling it; the question about changes is left for
        // the next attempt.
        if (busy()) {
            m_runner->cancelJob();
            hideProgressPanel();
            updateButtons();
            m_state->setStatusText(g_cancelled);
            // Without fields, as when the load that would bring them was cancelled, the tabs have
            // nothing to show and the window closes too. Otherwise it stays open with its tabs
            // back.
            if (!m_state->fields) ui::DestroyWindow(m_hwnd);
            return;
        }
        // The open cell edit is dropped here, not committed, so text typed but not yet accepted
        // does not by itself raise the question.
        m_state->discardEdits->fire();
        if (!m_state->anyModified()) {
            ui::DestroyWindow(m_hwnd);
            return;
        }
        question_t q;
        q.text = "Save changes?";
        q.title = "Properties";
        q.buttons = {answerYes, answerNo, answerCancel};
        q.defaultButton = answerYes;
        q.questionIcon = true;
        auto state = m_state;
        const ui::HWND hwnd = m_hwnd;
        // The answer comes later, so the lambda holds the state and the handle, not this. Cancel
        // has no branch: the window just stays.
        ask(q, [state, hwnd](answer_t answer) {
            if (answer == answerYes)
                beginApplyClosing(state);
            else if (answer == answerNo)
                ui::DestroyWindow(hwnd);
        });
    }

    // The user edits the dialog font; every open dialog takes the new one.
    void chooseFont() {
        // Only one modal dialog may be open at a time; the one already there is brought to notice
        // instead.
        if (!ModalDialog_CanCreateNew()) {
            ModalDialog_PokeExisting();
            return;
        }
        ui::t_font_description font = cfg_dialog_font.get();
        // A cancelled font dialog returns false and leaves both the stored font and the tabs
        // alone.
        if (font.popup_dialog(m_hwnd)) properties_set_font(font);
    }

    void showStatusLog() {
        if (!m_state->statusLog.empty()) popup_message_show(m_state->statusLog.c_str(), "Information", 0);
    }

    void onTools() {
        if (busy()) return;
        ui::HMENU menu = ui::CreatePopupMenu();
        // The tabs that put items in this menu; only they are later offered the chosen id.
        std::vector<IPropertiesTab*> added;
        IPropertiesTab* current = m_content.currentTab();
        // A separator follows only when the tab added something, so no two of them come together.
        if (current && current->appendSelectionMenu(menu)) {
            added.push_back(current);
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        }
        for (auto& [kind, tab] : m_content.m_list) {
            // The current tab has already added its selection commands and is not asked for its
            // global ones.
            if (tab.get() == current) continue;
            if (tab->appendGlobalMenu(menu)) {
                added.push_back(tab.get());
                ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            }
        }
        if (!m_state->statusLog.empty()) {
            ui::AppendMenu(menu, ui::MF_STRING, cmdShowStatusLog, "Show status log");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        }
        ui::AppendMenu(menu, ui::MF_STRING, cmdReload, "Reload info");
        ui::AppendMenu(menu, ui::MF_STRING, cmdRewrite, "Rewrite tags");
        ui::AppendMenu(menu, ui::MF_STRING, cmdRemoveTags, "Remove tags");
        if (offersOptimize()) ui::AppendMenu(menu, ui::MF_STRING, cmdOptimize, "Optimize size");
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, cmdFont, "Font...");
        ui::AppendMenu(menu, ui::MF_STRING, cmdAdvanced, "Additional settings...");
        ui::RECT button;
        ui::GetWindowRect(ui::GetDlgItem(m_hwnd, r::tools_button), &button);
        // With TPM_RETURNCMD the choice comes back as the result, not as WM_COMMAND; 0 means the
        // menu was dismissed.
        const unsigned id = static_cast<unsigned>(ui::TrackPopupMenu(
            menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, button.left, button.bottom, 0, m_hwnd, nullptr));
        ui::DestroyMenu(menu);
        if (id != 0) runToolsCommand(id, added);
    }

    void runToolsCommand(unsigned id, const std::vector<IPropertiesTab*>& added) {
        // The tabs come first and the first one that knows the id ends the search; what none of
        // them knows is one of the window's own commands.
        for (IPropertiesTab* tab : added)
            if (tab->runCommand(id)) return;
        // Asked again after onTools(): messages are handled while the menu is open, so a job may
        // have started meanwhile.
        if (busy()) return;
        switch (id) {
        case cmdReload:
            reload(m_state, true);
            break;
        case cmdRewrite:
            // Unlike onApply(), this does not ask for changes first; the last argument is true
            // where Apply passes false.
            apply(m_state, nullptr, true);
            break;
        case cmdRemoveTags:
            RemoveTags(m_state);
            break;
        case cmdOptimize:
            OptimizeSize(m_state);
            break;
        case cmdFont:
            chooseFont();
            break;
        case cmdAdvanced:
            if (service_ptr_t<ui_control> control; std_api_try_get(control))
                control->show_preferences(properties_settings_branch);
            break;
        case cmdShowStatusLog:
            showStatusLog();
            break;
        default:
            break;
        }
    }

    void destroyed() {
        m_dark.release();
        // The window still has its size at WM_DESTROY, so this is the place to read it. The last
        // window to close decides the size of the next one.
        store_window_size(m_hwnd);
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hwnd), false);
        if (m_statusRegistry.is_valid()) m_statusRegistry->unregister_status_host(ui::detail::to_handle(m_hwnd));
        m_statusRegistry.release();
        // The service may still hold the host, whose callback captures this; detaching cuts that
        // link before the reference is given up.
        if (m_statusHost.is_valid()) m_statusHost->detach();
        m_statusHost.release();
        // This window leaves the list before the test for empty, so the last one to go takes the
        // key filter with it.
        std::erase(open_windows(), this);
        if (open_windows().empty()) filter_keys(false);
        *m_alive = false;
        // The subscriptions end before the runner does, so whatever its end changes in the state
        // no longer calls back into this window.
        m_modifiedToken.reset();
        m_editorToken.reset();
        m_statusToken.reset();
        // The runner's end sets closing and every abort; the tabs go with
        // their windows.
        m_runner.reset();
        // Drops only the window's references; a caller that got a tab from properties_tabs() may
        // keep it longer.
        m_content.m_list.clear();
    }
};

ui::INT_PTR CPropertiesWindow::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* self = reinterpret_cast<CPropertiesWindow*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        self->m_hwnd = hwnd;
        ui::LRESULT ignored = 0;
        // The resizer sees the message before init(), which adds the pages to it and changes the
        // window's size.
        self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
        self->init();
        return ui::FALSE;
    }
    auto* self = properties_window_of(hwnd);
    if (!self) return ui::FALSE;
    ui::LRESULT result = 0;
    // A status bar places itself when it receives WM_SIZE. This comes first because the resizer
    // may consume the message.
    if (msg == ui::WM_SIZE) ui::SendMessage(self->m_status, ui::WM_SIZE, wparam, lparam);
    // WM_DESTROY is held back so that destroyed() runs whatever the resizer answers; the resizer
    // gets it afterwards, in the case below.
    if (msg != ui::WM_DESTROY && self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result))
        return ui::TRUE;
    switch (msg) {
    case ui::WM_COMMAND:
        // Button clicks and the two accelerator ids arrive here alike; the latter are sent by
        // TranslateAccelerator().
        switch (ui::LOWORD(wparam)) {
        case ui::IDOK:
            self->onOK();
            return ui::TRUE;
        // The Esc key reaches a dialog as IDCANCEL, so it takes the same path as the Cancel button
        // and WM_CLOSE.
        case ui::IDCANCEL:
            self->onClose();
            return ui::TRUE;
        case r::apply_button:
            self->onApply();
            return ui::TRUE;
        case r::tools_button:
            self->onTools();
            return ui::TRUE;
        case r::next_tab:
            self->m_content.step(1);
            return ui::TRUE;
        case r::previous_tab:
            self->m_content.step(-1);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    case ui::WM_CLOSE:
        self->onClose();
        return ui::TRUE;
    case ui::WM_DESTROY:
        self->destroyed();
        self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
        // The last message a window gets, after its children are gone, so nothing can ask for the
        // object any more.
        delete self;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

CPropertiesWindow* properties_window_of(ui::HWND hwnd) {
    // The user pointer of another dialog would be something else entirely, so it is read only when
    // the dialog procedure is this window's. The result is also null before WM_INITDIALOG has
    // stored the pointer.
    if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) !=
                     reinterpret_cast<ui::LONG_PTR>(&CPropertiesWindow::proc))
        return nullptr;
    return reinterpret_cast<CPropertiesWindow*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
}

ui::HWND open_properties(const metadb_handle_list_t& tracks, int tab, ui::HWND owner) {
    // No tracks means no window and a null handle; a dialog that cannot be created raises an error
    // instead.
    if (tracks.get_count() == 0) return nullptr;
    auto state = std::make_shared<CPropertiesState>(tracks, tab);
    auto* window = new CPropertiesWindow(state);
    // The pointer travels as lparam to proc(), which stores it at WM_INITDIALOG. From then on the
    // window owns its object.
    ui::HWND hwnd = ui::CreateDialogParam(r::module(), r::properties_dialog, owner, &CPropertiesWindow::proc,
                                          reinterpret_cast<ui::LPARAM>(window));
    if (!hwnd) {
        delete window;
        raise_last_win32_error();
    }
    return hwnd;
}

std::vector<ui::HWND> properties_open_windows() {
    std::vector<ui::HWND> out;
    for (CPropertiesWindow* w : open_windows())
        out.push_back(w->m_hwnd);
    return out;
}

CPropertiesState::ptr properties_state_of(ui::HWND dialog) {
    CPropertiesWindow* w = properties_window_of(dialog);
    return w ? w->m_state : nullptr;
}

// Gives -1 for a handle that is no Properties window, the same value the control gives when no tab
// is selected.
int properties_current_tab(ui::HWND dialog) {
    CPropertiesWindow* w = properties_window_of(dialog);
    return w ? w->m_content.current() : -1;
}

std::vector<IPropertiesTab::ptr> properties_tabs(ui::HWND dialog) {
    std::vector<IPropertiesTab::ptr> out;
    // Hands out shared references, empty for a foreign handle.
    if (CPropertiesWindow* w = properties_window_of(dialog))
        for (auto& [kind, tab] : w->m_content.m_list)
            out.push_back(tab);
    return out;
}

void properties_select_tab(ui::HWND dialog, int position) {
    if (CPropertiesWindow* w = properties_window_of(dialog)) w->m_content.select(position);
}

bool properties_offers_optimize(ui::HWND dialog) {
    CPropertiesWindow* w = properties_window_of(dialog);
    return w && w->offersOptimize();
}

bool properties_translate_accelerator(const ui::MSG& msg) {
    // The filter may be given other messages too: WM_KEYUP lies between these two, and the older
    // loop interface passes everything.
    if (msg.message != ui::WM_KEYDOWN && msg.message != ui::WM_SYSKEYDOWN) return false;
    for (CPropertiesWindow* w : open_windows()) {
        if (!is_within(w->m_hwnd, msg.hwnd)) continue;
        // The window that contains the target of the key is the only one tried, so a key never
        // switches tabs in another window.
        return ui::TranslateAccelerator(w->m_hwnd, accelerators(), &msg) != ui::FALSE;
    }
    return false;
}

namespace {

void remake_font(const ui::t_font_description& description) {
    tab_font& f = g_font();
    // The old font is deleted only after every tab has been given the new one, since controls keep
    // using a font until it is replaced.
    ui::HFONT old = f.font;
    f.font = description.create();
    f.made_from = description;
    // Goes over a copy, so a window that opens or closes meanwhile cannot upset the loop.
    for (CPropertiesWindow* w : std::vector(open_windows()))
        w->m_content.applyFont();
    if (old) ui::DeleteObject(old);
}

// The stored record again, as the first dialog opens: the font is made anew
// when it changed meanwhile.
void reread_font() {
    const tab_font& f = g_font();
    // With no font made yet there is nothing to renew; properties_tab_font() will read the store
    // itself.
    if (!f.font) return;
    const ui::t_font_description stored = cfg_dialog_font.get();
    if (!(stored == f.made_from)) remake_font(stored);
}

} // namespace

ui::HFONT properties_tab_font() {
    tab_font& f = g_font();
    // Made at first use and then shared. The caller only borrows the handle and must not delete
    // it; remake_font() does so when the font changes.
    if (!f.font) {
        f.made_from = cfg_dialog_font.get();
        f.font = f.made_from.create();
    }
    return f.font;
}

// Reads the store and not the font in use, so the two can differ until the first window opens
// again.
ui::t_font_description properties_font() {
    return cfg_dialog_font.get();
}

void properties_set_font(const ui::t_font_description& font) {
    // Stored first, so a dialog that opens later reads the same font that the open ones now show.
    // With no window open the font is still remade.
    cfg_dialog_font.set(font);
    remake_font(font);
}

std::string properties_status_text(ui::HWND dialog) {
    CPropertiesWindow* w = properties_window_of(dialog);
    // The state's own text, even while a temporary one from the status host is on screen; empty
    // for a foreign handle.
    return w ? w->m_state->statusText : std::string();
}

} // namespace MultiProperties
