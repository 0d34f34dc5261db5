// The radio panels' object for the column-UI host and the host callback it
// hands to the element's instance.
#include "player/filesystems/radio/ui/radio_window.h"

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "foundation/zcl/guid.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "sdk/ui/panel_host/colours.h"
#include "sdk/ui/panel_host/fonts.h"

namespace tlyn_radio {

namespace {

using tamberlyne_io::abort_callback;
using tamberlyne_io::stream_reader;
using tamberlyne_io::stream_writer;

// The host callback of one panel: colours from the host's common scheme,
// fonts from its common fonts (kept until they change), size-limit changes
// passed to the window host.
class column_host_callback : public ui_element_host_callback {
public:
    // Without a colour manager the scheme stays null, and query_color falls back to the system
    // colours.
    column_host_callback() {
        service_ptr_t<cui::colours::manager> colours;
        if (std_api_try_get(colours)) colours->create_instance(m_scheme, GUID{});
    }
    ~column_host_callback() { clear_fonts(); }
    column_host_callback(const column_host_callback&) = delete;
    column_host_callback& operator=(const column_host_callback&) = delete;

    // Called with a null window before the element is built and again once its window is known.
    // Size-limit changes are dropped while either the host or the window is missing.
    void place(uie::window_host_ptr host, ui::HWND window) {
        m_host = std::move(host);
        m_window = window;
    }
    // The callback owns the fonts it hands out, so a handle from query_font is valid only until
    // this runs. The element has to be told to ask again afterwards, as on_font_changed does.
    void clear_fonts() {
        for (auto& [guid, font] : m_fonts) ui::DeleteObject(font);
        m_fonts.clear();
    }

    bool is_edit_mode_enabled() override { return false; }

    // Fonts are cached by the GUID asked for, so repeated queries answer the same handle and
    // create nothing. The two list GUIDs get the host's items font, any other GUID its labels
    // font.
    ui::HFONT query_font(const GUID& what) override {
        const auto cached = m_fonts.find(what);
        if (cached != m_fonts.end()) return cached->second;
        service_ptr_t<cui::fonts::manager> fonts;
        if (std_api_try_get(fonts)) {
            const bool items = what == ui_element_look::font_list_items || what == ui_element_look::font_lists;
            ui::LOGFONT lf{};
            fonts->get_font(items ? cui::fonts::font_type_items : cui::fonts::font_type_labels, lf);
            if (ui::HFONT font = ui::CreateFontIndirect(&lf)) {
                m_fonts.emplace(what, font);
                return font;
            }
        }
        // The stock font is not put in the cache: clear_fonts would delete it, and leaving it out
        // lets the next query try the host again.
        return static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
    }

    bool query_color(const GUID& what, ui::COLORREF& out) override {
        const cui::colours::instance* scheme = m_scheme.get_ptr();
        if (what == ui_element_look::colour_dark_mode) {
            // Dark mode is answered as a colour, black for dark and white for light. Without a
            // scheme the answer is light.
            out = scheme && scheme->get_bool(1) ? 0 : 0xFFFFFF;
            return true;
        }
        struct row {
            GUID guid;
            unsigned identifier;
            int system;
        };
        // Each row pairs an element colour with the scheme's identifier and with the system colour
        // used when there is no scheme.
        static constexpr row rows[] = {
            {ui_element_look::colour_text, cui::colours::colour_text, ui::COLOR_WINDOWTEXT},
            {ui_element_look::colour_background, cui::colours::colour_background, ui::COLOR_WINDOW},
            {ui_element_look::colour_selection, cui::colours::colour_selection_background, ui::COLOR_HIGHLIGHT},
        };
        for (const row& r : rows) {
            if (what != r.guid) continue;
            out = scheme ? scheme->get_colour(r.identifier, 0) : ui::GetSysColor(r.system);
            return true;
        }
        // Other colours are left to the caller. For the two GUIDs of radio_list_control.h this
        // means a dark variant colour of 0 and an unthemed state of false.
        return false;
    }

    // Makes radio_tabs_bump skip panels in this host.
    bool request_activation(ui_element_instance::ptr) override { return false; }

    void on_min_max_info_change() override {
        if (m_host.is_valid() && m_window)
            m_host->on_size_limit_change(m_window, uie::window_host::size_limit_all);
    }

private:
    service_ptr_t<cui::colours::instance> m_scheme;
    std::map<GUID, ui::HFONT, zcl::guid_less> m_fonts;
    uie::window_host_ptr m_host;
    ui::HWND m_window = nullptr;
};

// Adapts one element to the column-UI panel interface. At most one instance lives at a time;
// m_config carries the settings while there is none, so the window can be destroyed and made again
// without losing them.
class radio_window : public uie::window,
                     private cui::fonts::common_callback,
                     private cui::colours::common_callback {
public:
    // The GUID and the default configuration are read from m_element, which works because that
    // member is declared, and so initialised, first. The managers are given a plain pointer to
    // this object, which the destructor must take back.
    explicit radio_window(ui_element::ptr element)
        : m_element(std::move(element)), m_callback(new service_impl_t<column_host_callback>()),
          m_guid(m_element->get_guid()), m_config(m_element->get_default_configuration()) {
        service_ptr_t<cui::fonts::manager> fonts;
        if (std_api_try_get(fonts)) fonts->register_common_callback(this);
        service_ptr_t<cui::colours::manager> colours;
        if (std_api_try_get(colours)) colours->register_common_callback(this);
    }
    // Deregistering comes first, so that no font or colour change reaches the object while its
    // instance is being released.
    ~radio_window() {
        service_ptr_t<cui::fonts::manager> fonts;
        if (std_api_try_get(fonts)) fonts->deregister_common_callback(this);
        service_ptr_t<cui::colours::manager> colours;
        if (std_api_try_get(colours)) colours->deregister_common_callback(this);
        m_config.release();
        m_instance.release();
    }
    radio_window(const radio_window&) = delete;
    radio_window& operator=(const radio_window&) = delete;

    const GUID& get_extension_guid() const override { return m_guid; }
    void get_name(std::string& out) const override { out = m_element->get_name(); }
    void set_config(stream_reader* reader, std::size_t size, abort_callback& abort) override {
        m_config = ui_element_config::g_create(m_guid, *reader, size, abort);
        if (m_instance.is_valid()) m_instance->set_configuration(m_config);
    }
    // A live instance knows the current settings better than the stored copy, so it is asked
    // first. An empty configuration writes nothing at all.
    void get_config(stream_writer* writer, abort_callback& abort) const override {
        const ui_element_config::ptr config = m_instance.is_valid() ? m_instance->get_configuration() : m_config;
        if (config.is_valid() && config->get_data_size() > 0)
            writer->write(config->get_data(), config->get_data_size(), abort);
    }
    void import_config(stream_reader* reader, std::size_t size, abort_callback& abort) override {
        set_config(reader, size, abort);
    }
    void export_config(stream_writer* writer, abort_callback& abort) const override { get_config(writer, abort); }
    bool have_config_popup() const override { return false; }
    bool show_config_popup(ui::HWND) override { return false; }
    void slot11() override {}
    bool is_single_instance() const override { return false; }
    void get_category(std::string& out) const override {
        const GUID subclass = m_element->get_subclass();
        out = subclass == ui_element_subclass::playback_visualization ? "Visualisation"
              : subclass == ui_element_subclass::playlist_renderers   ? "Playlist views"
                                                                      : "Panels";
    }
    bool slot14(std::string&) const override { return false; }
    bool get_description(std::string&) const override { return false; }
    unsigned slot16() const override { return 1; }
    bool slot17() const override { return false; }
    bool is_available(const uie::window_host_ptr&) const override { return true; }

    ui::HWND create_or_transfer_window(ui::HWND parent, const uie::window_host_ptr& host, int x, int y, int width,
                                       int height) override {
        // There is no real transfer: an existing window is destroyed and a new one built.
        // destroy_window saves the old instance's configuration into m_config, which the new
        // instance then receives.
        destroy_window();
        // The host is set before the element is built because the element may use the callback
        // while creating its window; the window itself follows below.
        host_callback().place(host, nullptr);
        try {
            m_instance = m_element->instantiate(parent, m_config, m_callback);
        } catch (const std::exception&) {
            // The host is told by the null window.
            host_callback().place({}, nullptr);
            return nullptr;
        }
        ui::HWND window = m_instance.is_valid() ? m_instance->get_wnd() : nullptr;
        host_callback().place(host, window);
        if (window) ui::SetWindowPos(window, nullptr, x, y, width, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        return window;
    }
    void destroy_window() override {
        if (m_instance.is_valid()) {
            // Must be read before the release, since the settings go with the instance.
            m_config = m_instance->get_configuration();
            m_instance.release();
        }
        host_callback().place({}, nullptr);
    }
    ui::HWND get_wnd() const override { return m_instance.is_valid() ? m_instance->get_wnd() : nullptr; }
    void get_size_limits(uie::size_limit_t& out) override {
        // These values hold for a window that does not change them, or when there is no window: a
        // minimum of 0 and a maximum of 2147483647, the largest int, which means unlimited.
        ui::MINMAXINFO info{};
        info.ptMaxTrackSize = ui::POINT{2147483647, 2147483647};
        if (ui::HWND window = get_wnd())
            ui::SendMessage(window, ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LPARAM>(&info));
        out.min_height = static_cast<unsigned>(info.ptMinTrackSize.y);
        out.max_height = static_cast<unsigned>(info.ptMaxTrackSize.y);
        out.min_width = static_cast<unsigned>(info.ptMinTrackSize.x);
        out.max_width = static_cast<unsigned>(info.ptMaxTrackSize.x);
    }

private:
    // The cast holds because the constructor is the one place that sets m_callback, and it always
    // makes a column_host_callback.
    column_host_callback& host_callback() { return *static_cast<column_host_callback*>(m_callback.get_ptr()); }

    // The cache is emptied before the element is notified, so the query it makes in response gets
    // the new font rather than the old one. The interface is const, hence the cast.
    void on_font_changed(uint32_t) const override {
        const_cast<radio_window*>(this)->host_callback().clear_fonts();
        if (m_instance.is_valid()) m_instance->notify(ui_element_notify::font_changed, 0, nullptr, 0);
    }
    void on_colour_changed(uint32_t) const override {
        if (m_instance.is_valid()) m_instance->notify(ui_element_notify::colours_changed, 0, nullptr, 0);
    }
    // query_color derives its dark-mode answer from one of the scheme's flags, so to the element a
    // changed flag is a colour change.
    void on_bool_changed(uint32_t) const override {
        if (m_instance.is_valid()) m_instance->notify(ui_element_notify::colours_changed, 0, nullptr, 0);
    }

    ui_element::ptr m_element;
    ui_element_host_callback::ptr m_callback;
    ui_element_instance::ptr m_instance;
    GUID m_guid;
    ui_element_config::ptr m_config;
};

} // namespace

// The result is converted to the uie::window base, the public one of the three bases of
// radio_window.
uie::window_ptr radio_window_create(ui_element::ptr element) {
    return static_cast<uie::window*>(new service_impl_t<radio_window>(std::move(element)));
}

} // namespace tlyn_radio
