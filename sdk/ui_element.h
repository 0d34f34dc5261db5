// User-interface elements: the panels a layout host embeds, their live
// instances and the host's side that they call, with the conveniences every
// element shares (category names, packed configuration, host colours, size
// limits) and the help address of a preferences page. Main thread unless
// said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/types.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

// Element categories (the subclass an element reports).
namespace ui_element_subclass {
inline constexpr GUID playlist_renderers = {0x3C4C68A0, 0x0FC5, 0x400A, {0xA3, 0x4A, 0x2E, 0x3A, 0xAE, 0x6E, 0x90, 0x76}};
inline constexpr GUID media_library_viewers = {0x58455355, 0x289D, 0x459C, {0x8F, 0x8A, 0xE1, 0x49, 0x06, 0xFC, 0x14, 0x56}};
inline constexpr GUID selection_information = {0x68084E43, 0x7359, 0x46A5, {0xB6, 0x84, 0x3C, 0xD7, 0x57, 0xF6, 0xDE, 0xFD}};
inline constexpr GUID playback_visualization = {0x1F3C62F2, 0x8BB5, 0x4700, {0x9E, 0x82, 0x8C, 0x48, 0x22, 0xF0, 0x18, 0x35}};
inline constexpr GUID playback_information = {0x84859F2D, 0xBB9C, 0x4E70, {0x9D, 0x04, 0x14, 0x71, 0xB5, 0x63, 0x1F, 0x7F}};
inline constexpr GUID utility = {0xFFA4F4FC, 0xC169, 0x4766, {0x9C, 0x94, 0xFA, 0xEF, 0xAE, 0xB2, 0x7E, 0x0F}};
inline constexpr GUID containers = {0x72DC5954, 0x1F26, 0x41BE, {0xAE, 0xF2, 0x92, 0x9D, 0x25, 0xB5, 0x8D, 0xCF}};
inline constexpr GUID dsp = {0xA6A93251, 0xF0F8, 0x4BED, {0xB9, 0x5A, 0xF9, 0x0E, 0x7E, 0x4F, 0xF2, 0xD0}};
} // namespace ui_element_subclass

// What hosts tell instances.
namespace ui_element_notify {
inline constexpr GUID font_changed = {0x7A6964A8, 0xC797, 0x4737, {0x90, 0x55, 0x7D, 0x84, 0xE7, 0x3D, 0x63, 0x6E}};
inline constexpr GUID colours_changed = {0xEEDDA994, 0xE3D2, 0x441A, {0xBE, 0x47, 0xA1, 0x63, 0x5B, 0x71, 0xAB, 0x60}};
// Parameter 0: hidden, else shown.
inline constexpr GUID visibility_changed = {0x313C22B9, 0x287A, 0x4804, {0x8E, 0x6C, 0xFF, 0xEF, 0x04, 0x10, 0xCD, 0xEA}};
} // namespace ui_element_notify

// Fonts and colours a host is asked for.
namespace ui_element_look {
inline constexpr GUID font_list_items = {0xA86198B3, 0xB5D8, 0x40CF, {0xAC, 0x19, 0xF9, 0xDA, 0x0C, 0xB5, 0xD4, 0x24}};
inline constexpr GUID font_lists = {0xD85B7B7E, 0xBF83, 0x41ED, {0x88, 0xCE, 0x01, 0x99, 0x31, 0x94, 0x3E, 0x2F}};
inline constexpr GUID colour_text = {0x5DD38BE7, 0xFF8A, 0x416F, {0x88, 0x2D, 0xA4, 0x8E, 0x31, 0x87, 0x85, 0xB2}};
inline constexpr GUID colour_background = {0x16FC40C1, 0x1CBA, 0x4385, {0x93, 0x3B, 0xE9, 0x32, 0x7F, 0x6E, 0x35, 0x1F}};
inline constexpr GUID colour_highlight = {0xD2F98042, 0x3E6A, 0x423A, {0xB8, 0x66, 0x65, 0x01, 0xFE, 0xA9, 0x75, 0x93}};
inline constexpr GUID colour_selection = {0xEBE1A36B, 0x7E0A, 0x469A, {0x8E, 0xC5, 0xCF, 0x03, 0x12, 0x90, 0x40, 0xB5}};
// Answered 0 when the host is dark.
inline constexpr GUID colour_dark_mode = {0x9050BCA9, 0x04ED, 0x40E9, {0xB0, 0xFC, 0x9C, 0x67, 0x9C, 0xC2, 0x28, 0x6D}};
} // namespace ui_element_look

// An element's stored configuration: its GUID and a block of data.
class ui_element_config : public service_base {
    TAM_SERVICE_INTERFACE(ui_element_config, service_base,
                          {0xD34BBA46, 0x1BAD, 0x4547, {0xBA, 0xB4, 0x17, 0xE2, 0x44, 0xD5, 0xEB, 0x94}})
public:
    using ptr = service_ptr_t<ui_element_config>;
    // Positions 3 to 5.
    virtual GUID get_guid() const = 0;
    virtual const void* get_data() const = 0;
    virtual std::size_t get_data_size() const = 0;

    // A configuration holding a copy of size bytes of data.
    static ptr g_create(const GUID& guid, const void* data = nullptr, std::size_t size = 0);
    // Reads exactly size bytes of stream into a new configuration; throws
    // what the stream throws (a short stream: exception_io_data_truncation).
    static ptr g_create(const GUID& guid, tamberlyne_io::stream_reader& stream, std::size_t size,
                        tamberlyne_io::abort_callback& abort);
};

class ui_element_instance;

// The host's side, handed to every instance it creates.
class ui_element_host_callback : public service_base {
    TAM_SERVICE_INTERFACE(ui_element_host_callback, service_base,
                          {0xE0F6B1A4, 0x5B0F, 0x4C4C, {0x9B, 0x27, 0x1C, 0x3E, 0x61, 0x38, 0x0A, 0x92}})
public:
    using ptr = service_ptr_t<ui_element_host_callback>;
    // Position 3: the user is rearranging the layout (right-clicks are the host's).
    virtual bool is_edit_mode_enabled() = 0;
    // Position 4: a font the host keeps; null for the system's.
    virtual ui::HFONT query_font(const GUID& what) = 0;
    // Position 5: false when the host has no colour for what.
    virtual bool query_color(const GUID& what, ui::COLORREF& out) = 0;
    // Position 6: true when the host brought the instance forward.
    virtual bool request_activation(service_ptr_t<ui_element_instance> instance) = 0;
    // Position 7: the instance's size limits changed.
    virtual void on_min_max_info_change() = 0;
};

// What the instance's window answers to WM_GETMINMAXINFO: minimum 0 and
// maximum -1 (unbounded) unless the window says more.
struct ui_element_min_max_info {
    uint32_t min_width = 0, max_width = UINT32_MAX, min_height = 0, max_height = UINT32_MAX;
};
inline ui_element_min_max_info ui_element_min_max(ui::HWND window) {
    ui_element_min_max_info out;
    if (!window) return out;
    ui::MINMAXINFO info{};
    info.ptMaxTrackSize = {1048576, 1048576};
    ui::SendMessage(window, ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LPARAM>(&info));
    if (info.ptMinTrackSize.x >= 0) out.min_width = static_cast<uint32_t>(info.ptMinTrackSize.x);
    if (info.ptMinTrackSize.y >= 0) out.min_height = static_cast<uint32_t>(info.ptMinTrackSize.y);
    if (info.ptMaxTrackSize.x > 0) out.max_width = static_cast<uint32_t>(info.ptMaxTrackSize.x);
    if (info.ptMaxTrackSize.y > 0) out.max_height = static_cast<uint32_t>(info.ptMaxTrackSize.y);
    return out;
}

// A value an instance is ranked by among the instances of a group, for
// the host's choice of the one to focus; all zero ranks lowest.
struct ui_element_focus_priority {
    uint64_t high = 0, low = 0;
};

// An element's live window.
class ui_element_instance : public service_base {
    TAM_SERVICE_INTERFACE(ui_element_instance, service_base,
                          {0xB55D4525, 0xDDC8, 0x40D7, {0xB9, 0x19, 0x6D, 0x7C, 0x48, 0x38, 0xF2, 0xDB}})
public:
    using ptr = service_ptr_t<ui_element_instance>;
    // Positions 3 to 9.
    virtual ui::HWND get_wnd() = 0;
    virtual void set_configuration(ui_element_config::ptr config) = 0;
    virtual ui_element_config::ptr get_configuration() = 0;
    virtual GUID get_guid() = 0;
    virtual GUID get_subclass() = 0;
    virtual void set_default_focus() {
        if (ui::HWND window = get_wnd()) ui::SetFocus(window);
    }
    virtual void notify(const GUID& what, std::size_t param, const void* data, std::size_t size) {
        (void)what, (void)param, (void)data, (void)size;
    }
    // Positions 10 to 13. The window's size limits; the instance's focus
    // priority; for a group the instance belongs to, its priority there and
    // taking the focus (both true), false for any other group.
    virtual ui_element_min_max_info get_min_max_info() { return ui_element_min_max(get_wnd()); }
    virtual ui_element_focus_priority get_focus_priority() { return {}; }
    virtual bool get_focus_priority_subclass(ui_element_focus_priority& out, const GUID& subclass) {
        (void)out, (void)subclass;
        return false;
    }
    virtual bool set_default_focus_subclass(const GUID& subclass) {
        (void)subclass;
        return false;
    }
    // Positions 14 to 16. The menu a host in layout editing shows for the
    // instance on a right click: whether it has one, its items with
    // command ids from first, and a chosen item run.
    virtual bool edit_mode_context_menu_test() { return false; }
    virtual void edit_mode_context_menu_build(ui::HMENU menu, unsigned first) { (void)menu, (void)first; }
    virtual void edit_mode_context_menu_command(unsigned id, unsigned first) { (void)id, (void)first; }
};

// An element a layout can hold.
class ui_element : public service_base {
    TAM_SERVICE_INTERFACE(ui_element, service_base,
                          {0x0B52C703, 0x1586, 0x42F7, {0xA8, 0x4C, 0x70, 0x54, 0xCD, 0xC8, 0x22, 0x55}})
public:
    using ptr = service_ptr_t<ui_element>;
    // Positions 3 to 8.
    virtual GUID get_guid() = 0;
    virtual GUID get_subclass() = 0;
    virtual std::string get_name() = 0;
    virtual std::string get_description() = 0;
    // Throws when the window cannot be made.
    virtual ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr config,
                                                 ui_element_host_callback::ptr callback) = 0;
    virtual ui_element_config::ptr get_default_configuration() = 0;
};

// The extended element: bump and an activation command.
class ui_element_v2 : public ui_element {
    TAM_SERVICE_INTERFACE(ui_element_v2, ui_element,
                          {0x2E1FE21E, 0x8E0F, 0x43BE, {0x9F, 0xDB, 0xD5, 0xDD, 0xF4, 0xC9, 0xBA, 0xBA}})
public:
    enum : uint32_t { flag_bump = 1, flag_activation_command = 2 };
    // Positions 9 to 12.
    virtual uint32_t get_flags() = 0;
    // True when a live instance was brought forward.
    virtual bool bump() = 0;
    virtual GUID get_activation_command() = 0;
    virtual std::string get_activation_description() = 0;
};

// Offered by the user-interface module that hosts elements. The core refuses
// to start unless exactly one exists: an installation without it has no place
// to show any element. It carries no operation of its own.
class ui_element_common_methods : public service_base {
    TAM_SERVICE_INTERFACE(ui_element_common_methods, service_base,
                          {0xEDEE8CD9, 0x3072, 0x410E, {0xB2, 0x66, 0x37, 0x5D, 0x9F, 0x6F, 0xB0, 0x36}})
public:
    using ptr = service_ptr_t<ui_element_common_methods>;
};

// The name of the element's category; false for a category not named here.
bool ui_element_category_name(ui_element& element, std::string& out);
bool ui_element_category_name(const GUID& subclass, std::string& out);

// The host's colour for a system colour index it names (8 window text, 5
// window background, 26 hot-tracking, 13 selection background); the
// system's colour otherwise, or when the host does not answer.
bool ui_element_host_colour_guid(int index, GUID& out);
inline ui::COLORREF ui_element_query_color(ui_element_host_callback* host, int index) {
    GUID what;
    ui::COLORREF answer = 0;
    if (host && ui_element_host_colour_guid(index, what) && host->query_color(what, answer)) return answer;
    return ui::GetSysColor(index);
}
// Whether the host is dark: it answers its dark-mode colour with 0.
inline bool ui_element_is_dark_mode(ui_element_host_callback* host) {
    ui::COLORREF answer = 0xFFFFFF;
    return host && host->query_color(ui_element_look::colour_dark_mode, answer) && answer == 0;
}

// True for the keys of text input and editing, which a global shortcut
// must leave to a focused edit box.
bool ui_element_is_typing_key(unsigned vkey);
