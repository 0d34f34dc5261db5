// The ui_control service: one static object answering both versions.
#include "player/shell/ui/ui_control.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/ui/status_text_routing.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/config/advconfig.h"
#include "sdk/preferences_page.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

namespace {

GUID g_requested_advanced_entry{};

// Draws the program's mark: a filled disc in the program's blue on a
// transparent square, edges smoothed over one pixel.
std::unique_ptr<ui_control_icon> draw_icon(unsigned width, unsigned height) {
    auto icon = std::make_unique<ui_control_icon>();
    icon->width = width;
    icon->height = height;
    icon->pixels.assign(static_cast<size_t>(width) * height, 0);
    const double cx = width / 2.0, cy = height / 2.0;
    // The half pixel taken off the radius leaves room for the soft edge inside the square.
    const double r = std::min(width, height) / 2.0 - 0.5;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Cover falls from 1 to 0 across the one pixel around the radius. In a 32 by 32 icon r
            // is 15.5; the pixel at x 0, y 16 has d of about 15.51, so cover is 0.49 and alpha
            // 125.
            const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
            const auto a = static_cast<uint32_t>(std::lround(cover * 255));
            // Premultiplied 0x2060C0.
            const uint32_t red = 0x20 * a / 255, green = 0x60 * a / 255, blue = 0xC0 * a / 255;
            icon->pixels[static_cast<size_t>(y) * width + x] = a << 24 | red << 16 | green << 8 | blue;
        }
    return icon;
}

// Enumerates the page services on the first call only; later calls search the kept set, which is
// not refreshed.
const std::set<GUID, zcl::guid_less>& page_guids() {
    static const std::set<GUID, zcl::guid_less> guids = [] {
        std::set<GUID, zcl::guid_less> out;
        service_enum_t<preferences_page> pages;
        service_ptr_t<preferences_page> page;
        while (pages.next(page))
            out.insert(page->get_guid());
        return out;
    }();
    return guids;
}

// Kept in the same way as the pages, and consulted only when the GUID is not a page's.
const std::set<GUID, zcl::guid_less>& advconfig_guids() {
    static const std::set<GUID, zcl::guid_less> guids = [] {
        std::set<GUID, zcl::guid_less> out;
        service_enum_t<advconfig_item> items;
        service_ptr_t<advconfig_item> item;
        while (items.next(item))
            out.insert(item->get_guid());
        return out;
    }();
    return guids;
}

// Answers ui_control_v2 as well: its factory's wrapper queries the whole
// interface chain.
class ui_control_impl : public ui_control_v2 {
public:
    // The running module is looked up on each call rather than kept. Without one the program
    // counts as not visible, and activate and hide do nothing.
    bool is_visible() override {
        auto module = current_user_interface();
        return module.is_valid() && module->is_visible();
    }
    void activate() override {
        if (auto module = current_user_interface(); module.is_valid()) module->activate();
    }
    void hide() override {
        if (auto module = current_user_interface(); module.is_valid()) module->hide();
    }
    ui_control_icon* get_main_icon() override {
        return main_icon(main_icon_default_size, main_icon_default_size);
    }
    // The pointer belongs to the cache behind main_icon; callers must not delete it.
    ui_control_icon* load_main_icon(unsigned width, unsigned height) override {
        return main_icon(width, height);
    }

    void show_preferences(const GUID& page) override {
        core_api::ensure_main_thread();
        // The null GUID skips the lookups and goes to the dialog as it is. A GUID known both as a
        // page and as a setting opens the page; an unknown one opens nothing.
        if (page == GUID{}) {
            preferences_dialog_open(page);
        } else if (page_guids().count(page)) {
            preferences_dialog_open(page);
        } else if (advconfig_guids().count(page)) {
            // Stored before the dialog opens, so the page can already find the request while it is
            // being set up.
            g_requested_advanced_entry = page;
            preferences_dialog_open(advanced_preferences_page);
        }
    }

    bool override_status_text_create(service_ptr_t<status_text_override>& out) override {
        out = status_text_routing().create_override();
        return true;
    }

    void register_status_host(platform::window_handle window,
                              service_ptr_t<status_text_override> host) override {
        status_text_routing().register_host(window, std::move(host));
    }
    void unregister_status_host(platform::window_handle window) override {
        status_text_routing().unregister_host(window);
    }
};

service_factory_single_t<ui_control_impl, ui_control> g_ui_control;

} // namespace

GUID take_requested_advanced_entry() {
    return std::exchange(g_requested_advanced_entry, GUID{});
}

ui_control_icon* main_icon(unsigned width, unsigned height) {
    static std::mutex lock; // icons may be asked from any thread
    static std::map<std::pair<unsigned, unsigned>, std::unique_ptr<ui_control_icon>> icons;
    // Refused before the map is touched, so no slot is made for an empty size.
    if (width == 0 || height == 0) return nullptr;
    std::lock_guard hold(lock);
    auto& slot = icons[{width, height}];
    // The lock is still held while drawing, so two threads asking for one size share one icon.
    // Entries are never erased and each icon is owned by pointer, so a returned address stays
    // valid when other sizes are added.
    if (!slot) slot = draw_icon(width, height);
    return slot.get();
}

} // namespace tlyn_shell
