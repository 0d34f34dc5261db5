// The check that a preferences page follows the player's dark mode. Header
// only.
#pragma once

#include <gtest/gtest.h>

#include "player/shell/tests/support/page_host.h"
#include "sdk/testing/test_core_api.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace shell_test {

// Opens the service's page in the player's dark mode: the page and its
// controls are dark, follow the mode while the page is open, and the hooks
// go with the page. Registers the dark-mode hooks with api.
inline void expect_page_follows_dark_mode(tam_testing::test_core_api& api, page_host& host,
                                          preferences_page_v3& service) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    config.set(true);
    api.add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    const bool was = services_available.exchange(true);
    ui::HWND window = ui::detail::to_hwnd(host.open(service)->get_wnd());
    EXPECT_TRUE(dark_colors_probe(window));
    config.set(false);
    EXPECT_FALSE(dark_colors_probe(window));
    config.set(true);
    EXPECT_TRUE(dark_colors_probe(window));
    host.close();
    EXPECT_TRUE(config.callbacks.empty()) << "the hooks go with the page";
    services_available = was;
}

} // namespace shell_test
