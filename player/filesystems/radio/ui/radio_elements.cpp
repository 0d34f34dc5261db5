// The three radio elements, their instances, the tabbed panel with its
// keyboard filter, and the flash overlay of bump.
#include "player/filesystems/radio/ui/radio_elements.h"

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/filesystems/radio/ui/browse_panel.h"
#include "player/filesystems/radio/ui/radio_window.h"
#include "player/filesystems/radio/ui/station_list_panel.h"
#include "player/filesystems/res/dialogs.h"
#include "platform/shared/bugcheck.h"
#include "sdk/config/config_store.h"
#include "sdk/threads/message_loop.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/list/CListControlOwnerData.h"

namespace tlyn_radio {

namespace {

namespace r = tlyn_filesystems::res;

// Layered, transparent to the mouse, topmost, a tool window.
constexpr ui::DWORD overlay_ex_style = 0x800A8;
constexpr ui::UINT_PTR overlay_timer = 1;

// ---- the flash overlay ----

class flash_overlay {
public:
    // The overlay is a popup without an owner, so no other window's destruction takes it along and
    // it has to be destroyed here.
    ~flash_overlay() { destroy(); }

    // The window is created on first use. GetWindowRect answers in screen coordinates, which is
    // what a popup without a parent is placed in. SWP_NOACTIVATE keeps the keyboard focus where it
    // is, in the panel being marked.
    void show_over(ui::HWND target) {
        if (!m_hwnd) create();
        if (!m_hwnd) return;
        m_target = target;
        ui::RECT rc{};
        ui::GetWindowRect(target, &rc);
        ui::SetWindowPos(m_hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                         ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW | ui::SWP_NOZORDER);
    }
    // With the 500 ms period the overlay is shown at once, hidden at 500 ms, shown again at 1000
    // ms and hidden for good at 1500 ms. A second call during that time sets the same timer id
    // again, which replaces the running timer, and the sequence starts over from tick 0.
    void flash(ui::HWND target) {
        show_over(target);
        m_ticks = 0;
        if (m_hwnd) ui::SetTimer(m_hwnd, overlay_timer, radio_flash_period_ms);
    }
    void hide() {
        if (!m_hwnd) return;
        ui::KillTimer(m_hwnd, overlay_timer);
        ui::ShowWindow(m_hwnd, ui::SW_HIDE);
    }
    // Runs from the panel's WM_DESTROY and again from the destructor; the null handle makes the
    // second call do nothing. The user data is cleared first, so messages sent during the
    // destruction find no object in proc.
    void destroy() {
        if (m_hwnd && ui::IsWindow(m_hwnd)) {
            ui::SetWindowLongPtr(m_hwnd, ui::GWLP_USERDATA, 0);
            ui::DestroyWindow(m_hwnd);
        }
        m_hwnd = nullptr;
    }
    ui::HWND window() const { return m_hwnd; }

private:
    void create() {
        // A window class is registered once per process, so the function-local static does it for
        // the first overlay and later overlays skip it.
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = &proc;
            wc.lpszClassName = radio_flash_class;
            wc.hbrBackground = ui::GetSysColorBrush(13); // highlight
            wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
            ui::RegisterClass(&wc);
            return true;
        }();
        (void)registered;
        // Created hidden and with no size; show_over gives it the target's rectangle.
        m_hwnd = ui::CreateWindowEx(overlay_ex_style, radio_flash_class, "", ui::WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr);
        if (!m_hwnd) return;
        // Messages that arrive while the window is still being created find null user data, which
        // is why proc tests self before using it.
        ui::SetWindowLongPtr(m_hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
        // An alpha of 128 out of 255 lets the panel show through at about half strength. A layered
        // window stays invisible until its attributes have been set.
        ui::SetLayeredWindowAttributes(m_hwnd, 0, 128, ui::LWA_ALPHA);
    }

    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        auto* self = reinterpret_cast<flash_overlay*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
        if (msg == ui::WM_TIMER && wparam == overlay_timer && self) {
            // Ticks 1 and 3 hide the overlay and tick 2 shows it again, reading the target's
            // rectangle anew in case it has moved. If the target has gone by tick 2 the overlay
            // stays hidden, and tick 3 still ends the timer.
            ++self->m_ticks;
            if (self->m_ticks == 1 || self->m_ticks == 3) ui::ShowWindow(hwnd, ui::SW_HIDE);
            if (self->m_ticks == 2 && ui::IsWindow(self->m_target)) self->show_over(self->m_target);
            if (self->m_ticks >= 3) ui::KillTimer(hwnd, overlay_timer);
            return 0;
        }
        if (msg == ui::WM_DESTROY) ui::KillTimer(hwnd, overlay_timer);
        return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    }

    ui::HWND m_hwnd = nullptr;
    ui::HWND m_target = nullptr;
    int m_ticks = 0;
};

// ---- the tabbed panel ----

constexpr ui::WORD next_tab = 40067;
constexpr ui::WORD previous_tab = 40068;

// Two key pairs for the same two commands: Tab and Page Down go forward, Shift+Tab and Page Up go
// back, all with Ctrl held. The commands reach radio_tabs::proc as WM_COMMAND.
constexpr ui::ACCEL tab_keys[] = {
    {ui::FVIRTKEY | ui::FCONTROL, ui::VK_TAB, next_tab},
    {ui::FVIRTKEY | ui::FCONTROL | ui::FSHIFT, ui::VK_TAB, previous_tab},
    {ui::FVIRTKEY | ui::FCONTROL, ui::VK_NEXT, next_tab},
    {ui::FVIRTKEY | ui::FCONTROL, ui::VK_PRIOR, previous_tab},
};
// The table's number, 234, must match the one tab_accelerators loads.
constexpr ui::AcceleratorTable tab_keys_table{234, tab_keys};

// The table is registered on the first call, because LoadAccelerators looks it up by module and
// number.
ui::HACCEL tab_accelerators() {
    static const bool registered = ui::register_accelerators(r::module(), &tab_keys_table);
    (void)registered;
    return ui::LoadAccelerators(r::module(), 234);
}

class radio_tabs;
// The radio_tabs objects that exist now, entered by their constructor and removed by their
// destructor. It has no lock and belongs to the main thread. An object may still be listed after
// its window is destroyed, so users also check window().
std::set<radio_tabs*>& live_tabs() {
    static std::set<radio_tabs*> panels;
    return panels;
}

// True for the ancestor itself as well as for windows below it, and false for a null window.
// GetParent answers a popup's owner, so a popup owned by a window of the panel counts as inside.
bool is_inside(ui::HWND window, ui::HWND ancestor) {
    for (; window; window = ui::GetParent(window))
        if (window == ancestor) return true;
    return false;
}

// The object behind the tabbed dialog. It must outlive its window, since the dialog procedure
// reaches it through DWLP_USER, while the window may be destroyed earlier by its parent;
// m_destroyed records that.
class radio_tabs final : public message_filter {
public:
    explicit radio_tabs(ui_element_host_callback::ptr host) : m_host(std::move(host)) {
        service_ptr_t<message_loop_registry_v2> loops;
        if (!service_get_checked<message_loop_registry>()->service_query_t(loops))
            uBugCheck();
        // The range takes in the four key messages filter_message tests, from WM_KEYDOWN (256) to
        // WM_SYSKEYUP (261). Until create has made the window, filter_message answers false
        // because m_hwnd is null.
        loops->add_message_filter(this, 256, 265);
        m_keys = tab_accelerators();
        live_tabs().insert(this);
    }
    // Unlike the constructor, this accepts that the message loop service can no longer be had, and
    // then just skips the removal.
    ~radio_tabs() {
        live_tabs().erase(this);
        service_ptr_t<message_loop_registry> loops;
        if (std_api_try_get(loops)) loops->remove_message_filter(this);
    }

    // The object travels as the dialog's parameter. WM_INITDIALOG stores m_hwnd before
    // CreateDialogParam returns, so init can already use it.
    void create(ui::HWND parent) {
        m_hwnd = ui::CreateDialogParam(r::module(), r::radio_tabs_dialog, parent, &proc,
                                       reinterpret_cast<ui::LPARAM>(this));
        if (!m_hwnd) throw std::runtime_error("The radio panel could not be created");
    }

    // Null from WM_DESTROY on, although m_hwnd keeps the old handle.
    ui::HWND window() const { return m_destroyed ? nullptr : m_hwnd; }
    // Reports a page without creating it, unlike page_of; null for other tab numbers too.
    ui::HWND page(int tab) const { return tab == 0 ? m_pages[0] : tab == 1 ? m_pages[1] : nullptr; }
    flash_overlay& overlay() { return m_overlay; }
    ui_element_host_callback::ptr host() const { return m_host; }
    // A plain back pointer, not a counted reference, so the instance and its panel do not keep
    // each other alive. The instance clears it in its destructor.
    void set_instance(ui_element_instance* instance) { m_instance = instance; }
    ui_element_instance* instance() const { return m_instance; }

    // Ctrl+Tab has to work while the focus is in a control of a page, so the keys are caught
    // before normal dispatch. Keys for windows outside this panel are left alone, which keeps
    // several open panels apart. The result is true when the key was translated into a command for
    // the dialog.
    bool filter_message(platform::message* msg) override {
        if (!m_hwnd || !m_keys || m_destroyed) return false;
        if (msg->id != ui::WM_KEYDOWN && msg->id != ui::WM_KEYUP && msg->id != ui::WM_SYSKEYDOWN &&
            msg->id != ui::WM_SYSKEYUP)
            return false;
        const ui::MSG m = ui::to_msg(*msg);
        if (!is_inside(m.hwnd, m_hwnd)) return false;
        return ui::TranslateAccelerator(m_hwnd, m_keys, &m) != ui::FALSE;
    }

    // The overlay is a separate top-level window and would stay on screen over a hidden panel, so
    // it is hidden by hand. Pages that have not been created yet miss the notification.
    void notify(const GUID& what, std::size_t param) {
        if (what == ui_element_notify::visibility_changed && param == 0) m_overlay.hide();
        if (m_pages[0]) station_list_panel_notify(m_pages[0], what);
        if (m_pages[1]) browse_panel_notify(m_pages[1], what);
    }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<radio_tabs*>(lparam);
            // Stored before init runs, because init resizes child windows and creates a page, and
            // messages caused by that need the object. Earlier messages find null and are left
            // unhandled.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<radio_tabs*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_SIZE:
            self->layout(ui::LOWORD(lparam), ui::HIWORD(lparam));
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::radio_tabs_control) &&
                header->code == ui::TCN_SELCHANGE)
                self->layout_client();
            return ui::FALSE;
        }
        case ui::WM_COMMAND:
            if (ui::LOWORD(wparam) == next_tab || ui::LOWORD(wparam) == previous_tab) {
                // The count is added before the modulo so that stepping back from the first tab
                // stays positive: with 2 tabs, (0 + 2 - 1) % 2 = 1, and forward from the last, (1
                // + 2 + 1) % 2 = 0.
                const int count = static_cast<int>(ui::SendMessage(self->m_tabs, ui::TCM_GETITEMCOUNT, 0, 0));
                const int current = static_cast<int>(ui::SendMessage(self->m_tabs, ui::TCM_GETCURSEL, 0, 0));
                const int step = ui::LOWORD(wparam) == next_tab ? 1 : -1;
                if (count > 0)
                    ui::SendMessage(self->m_tabs, ui::TCM_SETCURSEL,
                                    static_cast<ui::WPARAM>((current + count + step) % count), 0);
                // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page is switched here explicitly.
                self->layout_client();
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_DESTROY:
            // The pages are child windows that the system destroys after this message, so they are
            // only unregistered and forgotten here. The flags are set so that window() answers
            // null, key filtering stops and page_of creates nothing more.
            self->m_destroyed = true;
            self->m_overlay.destroy();
            self->m_closing = true;
            for (ui::HWND& page : self->m_pages) {
                if (page) modeless_dialog_registry::set_registered(ui::detail::to_handle(page), false);
                page = nullptr;
            }
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    void init() {
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
        m_tabs = ui::GetDlgItem(m_hwnd, r::radio_tabs_control);
        ui::RECT client{}, tabs{};
        ui::GetClientRect(m_hwnd, &client);
        ui::GetWindowRect(m_tabs, &tabs);
        ui::POINT tl{tabs.left, tabs.top}, br{tabs.right, tabs.bottom};
        ui::ScreenToClient(m_hwnd, &tl);
        ui::ScreenToClient(m_hwnd, &br);
        // Distances from the client edges as the template lays them out, not a rectangle: in a 300
        // by 200 client area, a tab control from (5, 5) to (290, 190) gives 5, 5, 10, 10. layout
        // keeps these distances at each size.
        m_margins = {tl.x, tl.y, client.right - br.x, client.bottom - br.y};
        // The order fixes the tab numbers that page_of and layout rely on: 0 is the station list,
        // 1 the search.
        for (const char* title : {"Known stations", "Search"}) {
            ui::TCITEM item;
            item.mask = ui::TCIF_TEXT;
            item.pszText = const_cast<char*>(title);
            const int count = static_cast<int>(ui::SendMessage(m_tabs, ui::TCM_GETITEMCOUNT, 0, 0));
            ui::SendMessage(m_tabs, ui::TCM_INSERTITEM, static_cast<ui::WPARAM>(count),
                            reinterpret_cast<ui::LPARAM>(&item));
        }
        layout_client();
    }

    void layout_client() {
        ui::RECT client{};
        ui::GetClientRect(m_hwnd, &client);
        layout(client.right, client.bottom);
    }

    // Answers the page itself, not the focused control, when the focus is in it. The climb stops
    // at the first window that is not a child, so unlike is_inside it does not go on from a popup
    // to its owner.
    ui::HWND focus_inside(ui::HWND page) {
        for (ui::HWND f = ui::GetFocus(); f; f = ui::GetParent(f)) {
            if (f == page) return f;
            if (!(ui::GetWindowLongPtr(f, ui::GWL_STYLE) & ui::WS_CHILD)) break;
        }
        return nullptr;
    }

    // Both resizing and tab changes end here: it sizes the tab control, hides the page shown
    // before, then creates or shows the selected one and fits it to the display area.
    void layout(int width, int height) {
        // A size message can come before init has found the tab control.
        if (!m_tabs) return;
        ui::SetWindowPos(m_tabs, nullptr, m_margins.left, m_margins.top, width - m_margins.left - m_margins.right,
                         height - m_margins.top - m_margins.bottom, ui::SWP_NOZORDER);
        ui::RECT display{};
        ui::GetWindowRect(m_tabs, &display);
        // The pages are children of the dialog and siblings of the tab control, so the rectangle
        // is needed in the dialog's client coordinates. TCM_ADJUSTRECT with FALSE then shrinks it
        // from the control's outer bounds to the area below the tabs.
        ui::POINT tl{display.left, display.top}, br{display.right, display.bottom};
        ui::ScreenToClient(m_hwnd, &tl);
        ui::ScreenToClient(m_hwnd, &br);
        display = {tl.x, tl.y, br.x, br.y};
        ui::SendMessage(m_tabs, ui::TCM_ADJUSTRECT, ui::FALSE, reinterpret_cast<ui::LPARAM>(&display));
        const int tab = static_cast<int>(ui::SendMessage(m_tabs, ui::TCM_GETCURSEL, 0, 0));
        bool moved_focus = false;
        if (m_shown >= 0 && m_shown != tab && m_pages[m_shown]) {
            // The focus is parked on the tab control before the old page is hidden; otherwise it
            // would stay in an invisible window and key presses would go there.
            if (focus_inside(m_pages[m_shown])) {
                ui::SetFocus(m_tabs);
                moved_focus = true;
            }
            ui::ShowWindow(m_pages[m_shown], ui::SW_HIDE);
        }
        m_shown = tab;
        ui::HWND page = page_of(tab);
        if (!page) return;
        ui::SetWindowPos(page, nullptr, display.left, display.top, display.right - display.left,
                         display.bottom - display.top, ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
        // The new page takes the focus only if the old one had it. After a click on a tab, with
        // the focus already on the tab control, it stays there.
        if (moved_focus && !m_closing) {
            if (tab == 0) {
                if (auto* list = station_list_panel_list(page)) ui::SetFocus(list->m_hWnd);
            } else if (browse_panel_has_results(page)) {
                if (auto* list = browse_panel_list(page)) ui::SetFocus(list->m_hWnd);
            } else {
                ui::SetFocus(ui::GetDlgItem(page, r::browse_type));
            }
        }
    }

    // Creates a page the first time its tab is shown, so a search page that is never opened costs
    // nothing. Tab -1, meaning no selection, gives null, and so does any tab once the window is
    // closing.
    ui::HWND page_of(int tab) {
        if (tab < 0 || tab > 1 || m_closing) return nullptr;
        if (!m_pages[tab]) {
            m_pages[tab] = tab == 0 ? create_station_list_panel(m_hwnd, m_host) : create_browse_panel(m_hwnd, m_host);
            ui::EnableThemeDialogTexture(m_pages[tab], ui::ETDT_ENABLETAB);
            // Above the tab control, which it lies on.
            ui::SetWindowPos(m_pages[tab], ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
            // Paired with the removal in WM_DESTROY, which must come before the page's handle is
            // forgotten.
            modeless_dialog_registry::set_registered(ui::detail::to_handle(m_pages[tab]), true);
        }
        return m_pages[tab];
    }

    ui::HWND m_hwnd = nullptr;
    ui::HACCEL m_keys = nullptr;
    bool m_closing = false;
    ui_element_host_callback::ptr m_host;
    ui::RECT m_margins{};
    ui::HWND m_tabs = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark; // kept until the window is destroyed
    // The tab laid out last, or -1 before the first layout; layout compares it with the selection
    // to know which page to hide.
    int m_shown = -1;
    ui::HWND m_pages[2] = {nullptr, nullptr};
    bool m_destroyed = false;
    flash_overlay m_overlay;
    ui_element_instance* m_instance = nullptr;
};

// ---- instances and elements ----

enum class element_kind { tabs, list, search };

GUID guid_of(element_kind kind) {
    switch (kind) {
    case element_kind::tabs:
        return radio_tabs_element_guid;
    case element_kind::list:
        return radio_list_element_guid;
    default:
        return radio_search_element_guid;
    }
}

// Destroyed on the main thread (service_impl_main_thread_t); its window goes
// with it.
class radio_instance : public ui_element_instance {
public:
    // The back pointer is set before the window is made, so it is in place for whatever happens
    // during creation. If creation throws, the destructor does not run, but the m_tabs member
    // still frees the panel object.
    radio_instance(element_kind kind, ui::HWND parent, ui_element_host_callback::ptr host) : m_kind(kind) {
        switch (kind) {
        case element_kind::tabs:
            m_tabs = std::make_unique<radio_tabs>(host);
            m_tabs->set_instance(this);
            m_tabs->create(parent);
            m_hwnd = m_tabs->window();
            break;
        case element_kind::list:
            m_hwnd = create_station_list_panel(parent, host);
            break;
        case element_kind::search:
            m_hwnd = create_browse_panel(parent, host);
            break;
        }
    }
    // The order matters: the window goes while the radio_tabs object still exists, because its
    // WM_DESTROY handling uses that object. IsWindow covers a parent that was destroyed first and
    // took this window with it.
    ~radio_instance() {
        if (m_tabs) m_tabs->set_instance(nullptr);
        if (m_hwnd && ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
        m_tabs.reset();
    }

    ui::HWND get_wnd() override { return m_hwnd; }
    // These panels take no settings from the host: a given configuration is ignored, and
    // get_configuration answers one that carries just the element's GUID.
    void set_configuration(ui_element_config::ptr) override {}
    ui_element_config::ptr get_configuration() override { return ui_element_config::g_create(guid_of(m_kind)); }
    GUID get_guid() override { return guid_of(m_kind); }
    GUID get_subclass() override { return ui_element_subclass::utility; }
    void notify(const GUID& what, std::size_t param, const void*, std::size_t) override {
        switch (m_kind) {
        case element_kind::tabs:
            if (m_tabs) m_tabs->notify(what, param);
            break;
        case element_kind::list:
            station_list_panel_notify(m_hwnd, what);
            break;
        case element_kind::search:
            browse_panel_notify(m_hwnd, what);
            break;
        }
    }

private:
    element_kind m_kind;
    // Set for the tabbed kind and null for the two single panels, whose window handle is all there
    // is to keep.
    std::unique_ptr<radio_tabs> m_tabs;
    ui::HWND m_hwnd = nullptr;
};

template <element_kind Kind> class radio_element : public ui_element_v2 {
public:
    GUID get_guid() override { return guid_of(Kind); }
    GUID get_subclass() override { return ui_element_subclass::utility; }
    std::string get_name() override {
        return Kind == element_kind::tabs ? "Internet radio"
               : Kind == element_kind::list ? "Internet radio list"
                                            : "Internet radio search";
    }
    std::string get_description() override {
        return Kind == element_kind::tabs ? "Internet radio station list and search."
               : Kind == element_kind::list ? "Internet radio station list."
                                            : "Search internet radio stations.";
    }
    ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr,
                                         ui_element_host_callback::ptr callback) override {
        return new service_impl_main_thread_t<radio_instance>(Kind, parent, std::move(callback));
    }
    ui_element_config::ptr get_default_configuration() override { return ui_element_config::g_create(guid_of(Kind)); }
    uint32_t get_flags() override { return Kind == element_kind::tabs ? flag_bump | flag_activation_command : 0; }
    bool bump() override { return Kind == element_kind::tabs && radio_tabs_bump(); }
    GUID get_activation_command() override { return Kind == element_kind::tabs ? guid_of(Kind) : GUID{}; }
    std::string get_activation_description() override {
        return Kind == element_kind::tabs ? "Activates the " + get_name() + " window." : std::string();
    }
};

// Only the Internet radio element answers the extended interface.
template <element_kind Kind> class radio_element_plain : public ui_element {
public:
    GUID get_guid() override { return m_inner.get_guid(); }
    GUID get_subclass() override { return m_inner.get_subclass(); }
    std::string get_name() override { return m_inner.get_name(); }
    std::string get_description() override { return m_inner.get_description(); }
    ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr config,
                                         ui_element_host_callback::ptr callback) override {
        return m_inner.instantiate(parent, std::move(config), std::move(callback));
    }
    ui_element_config::ptr get_default_configuration() override { return m_inner.get_default_configuration(); }

private:
    // Held as a member rather than inherited, so the wrapper itself is a plain ui_element while
    // the answers still come from radio_element.
    service_impl_single_t<radio_element<Kind>> m_inner;
};

// A new element of its own for each panel of the column-UI host.
template <typename E> ui_element::ptr new_element() { return new service_impl_t<E>(); }

// Each of the three elements is registered twice: as a ui_element service, and through a
// radio_window_factory, which is given a function making new element objects.
service_factory_single_t<radio_element<element_kind::tabs>, ui_element> g_tabs_element;
radio_window_factory g_tabs_window(&new_element<radio_element<element_kind::tabs>>);
service_factory_single_t<radio_element_plain<element_kind::list>, ui_element> g_list_element;
radio_window_factory g_list_window(&new_element<radio_element_plain<element_kind::list>>);
service_factory_single_t<radio_element_plain<element_kind::search>, ui_element> g_search_element;
radio_window_factory g_search_window(&new_element<radio_element_plain<element_kind::search>>);

// Destroyed panels answer null from window(), so an old handle finds nothing here.
radio_tabs* tabs_of(ui::HWND panel) {
    for (auto* tabs : live_tabs())
        if (tabs->window() == panel) return tabs;
    return nullptr;
}

} // namespace

ui::HWND radio_tabs_page(ui::HWND panel, int tab) {
    auto* tabs = tabs_of(panel);
    return tabs ? tabs->page(tab) : nullptr;
}

ui::HWND radio_tabs_overlay(ui::HWND panel) {
    auto* tabs = tabs_of(panel);
    return tabs ? tabs->overlay().window() : nullptr;
}

bool radio_tabs_bump() {
    // Asking a host for activation runs code outside this file that may open or close panels and
    // so change the set. The loop therefore walks a copy and looks each pointer up in the live set
    // before touching it. The set is ordered by address, so with several panels open it is not
    // defined which one is tried first.
    const std::vector<radio_tabs*> panels(live_tabs().begin(), live_tabs().end());
    for (auto* tabs : panels) {
        if (!live_tabs().count(tabs) || !tabs->window() || !tabs->instance()) continue;
        auto host = tabs->host();
        // A refusal moves on to the next panel. The column-UI callback in radio_window.cpp always
        // refuses, so panels there are passed over.
        if (!host.is_valid() || !host->request_activation(tabs->instance())) continue;
        // The flash can be switched off by this setting, which counts as on when absent;
        // activation and focus happen either way.
        if (tlyn::configStore::get()->getConfigBool("UI.flashOnBumpElement", true))
            tabs->overlay().flash(tabs->window());
        tabs->instance()->set_default_focus();
        return true;
    }
    return false;
}

} // namespace tlyn_radio
