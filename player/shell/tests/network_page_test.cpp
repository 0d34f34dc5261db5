// The Network page through its dialog: the masked password, what marks the
// page changed against the stored proxy settings, Apply, Reset and the link.
#include "player/shell/preferences/network_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/core/input.h"
#include "platform/ui/testing/driver.h"
#include "player/filesystems/net/net_settings.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/config/cfg_var.h"
#include "sdk/testing/recording_ui_control.h"

using namespace tlyn_shell;
using namespace shell_test;
using namespace preferences_state;
namespace r = tlyn_shell::res;

namespace {

// Fixture with a settings environment, a recorder for requested preferences pages, and a host that
// opens the page as a dialog. Tests call store() first and open() second, so that the page starts
// from known settings.
class NetworkPage : public ::testing::Test {
protected:
    NetworkPage() { env.api.add<ui_control>(ui); }
    // The page reference is dropped before the host closes the dialog, and both happen before the
    // members are destroyed.
    ~NetworkPage() override {
        page.release();
        host.close();
    }

    void store(int64_t mode, const char* address, bool titles = true) {
        tlyn_net::proxy_mode_setting().set(mode);
        tlyn_net::proxy_address_setting().set(address);
        env.store->setConfigBool(tlyn_net::key_http_meta_enabled, titles);
        // Runs the work that setting the values may have queued, so nothing left over reaches the
        // page once it is open.
        env.run_posted();
    }
    void open() { page = host.open(service); }
    // Selects the old text first, so typing replaces it instead of adding to it.
    void retype(const std::string& text) {
        drv.click(r::network_proxy_address);
        drv.key("Ctrl+A");
        drv.type(r::network_proxy_address, text);
    }
    bool is_changed() { return (page->get_state() & changed) != 0; }

    shell_env env;
    service_ptr_t<tam_testing::recording_ui_control> ui =
        new service_impl_t<tam_testing::recording_ui_control>();
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<network_page_service> service;
    service_ptr_t<preferences_page_instance> page;
};

TEST(ProxyAddressMask, HidesOnlyThePasswordAndGivesItBackWhenUntouched) {
    struct mask_case {
        const char* address;
        const char* shown;
    };
    // The password runs from the first colon to the last @, so "p@ss" is hidden whole. The mask is
    // eight asterisks whatever the length. An empty password or a user without a colon gets no
    // mask.
    const std::vector<mask_case> cases = {
        {"user:secret@proxy:8080", "user:********@proxy:8080"},
        {"proxy:8080", "proxy:8080"},
        {"user@proxy:8080", "user@proxy:8080"},
        {"user:@proxy:8080", "user:@proxy:8080"},
        {"user:p@ss@proxy:8080", "user:********@proxy:8080"},
        {"", ""},
    };
    for (const mask_case& c : cases) {
        EXPECT_EQ(proxy_address_masked(c.address), c.shown) << c.address;
        // Round trip: the shown text plus the remembered password must give back the stored
        // address exactly.
        EXPECT_EQ(proxy_address_unmasked(c.shown, proxy_address_password(c.address)), c.address) << c.address;
    }
    // A password typed over the mask is taken as typed.
    EXPECT_EQ(proxy_address_unmasked("user:new@proxy:8080", "secret"), "user:new@proxy:8080");
}

TEST_F(NetworkPage, ShowsThePasswordMaskedAndApplyWithoutTouchingKeepsTheSecret) {
    store(1, "user:secret@proxy:8080");
    open();
    EXPECT_EQ(drv.text(r::network_proxy_address), "user:********@proxy:8080");
    EXPECT_TRUE(drv.checked(r::network_given_proxy));
    EXPECT_TRUE(drv.enabled(r::network_proxy_address));
    // An exact comparison, so it also proves that masking the password did not set the changed
    // flag.
    EXPECT_EQ(page->get_state(), resettable | dark_mode_supported);
    // The field holds asterisks at this point; Apply must store the remembered password, not the
    // mask.
    page->apply();
    EXPECT_EQ(tlyn_net::proxy_address_setting().get(), "user:secret@proxy:8080");

    retype("other:8081");
    EXPECT_TRUE(is_changed());
    page->apply();
    EXPECT_EQ(tlyn_net::proxy_address_setting().get(), "other:8081");
    EXPECT_FALSE(is_changed());
}

TEST_F(NetworkPage, WithTheGivenProxyTheAddressOrTheTitlesAloneMarkTheChange) {
    store(1, "proxy:8080");
    open();
    retype("proxy:8081");
    EXPECT_TRUE(is_changed());
    // At least one call, because typing may report a change for several keystrokes.
    EXPECT_GE(host.callback->calls, 1);
    // Typing the stored address again clears the mark, so the page compares its values with the
    // settings instead of remembering that something was edited.
    retype("proxy:8080");
    EXPECT_FALSE(is_changed());
    drv.check(r::network_stream_titles, false);
    EXPECT_TRUE(is_changed());
}

TEST_F(NetworkPage, AnotherModeKeepsTheTypedAddressForApply) {
    store(1, "proxy:8080");
    open();
    retype("typed:3128");
    drv.click(r::network_no_proxy);
    EXPECT_FALSE(drv.enabled(r::network_proxy_address));
    EXPECT_FALSE(drv.enabled(r::network_proxy_example));
    // Both the mode and the address differ from the stored pair here. Apply must write both,
    // although the address field is greyed out.
    EXPECT_TRUE(is_changed());
    page->apply();
    EXPECT_EQ(tlyn_net::proxy_mode_setting().get(), 0);
    EXPECT_EQ(tlyn_net::proxy_address_setting().get(), "typed:3128");
}

TEST_F(NetworkPage, ResetEmptiesTheAddressAndChoosesTheSystemProxyWithTitles) {
    // Titles start switched off, so the ticked box after Reset can only come from Reset.
    store(1, "proxy:8080", false);
    open();
    const int calls = host.callback->calls;
    page->reset();
    EXPECT_EQ(drv.text(r::network_proxy_address), "");
    EXPECT_TRUE(drv.checked(r::network_system_proxy));
    EXPECT_FALSE(drv.checked(r::network_given_proxy));
    EXPECT_FALSE(drv.enabled(r::network_proxy_address));
    EXPECT_FALSE(drv.enabled(r::network_proxy_example));
    EXPECT_TRUE(drv.checked(r::network_stream_titles));
    EXPECT_GT(host.callback->calls, calls);
    // Reset has altered the page but it still differs from the stored settings, so Apply has
    // something to write.
    EXPECT_TRUE(is_changed());
}

TEST_F(NetworkPage, TheLinkOpensTheNetworkBranchOfTheAdvancedSettings) {
    store(2, "");
    open();
    ui::SetFocus(drv.item(r::network_more_settings));
    drv.key("Enter");
    // Stops the test before pages[0] is read from an empty list.
    ASSERT_EQ(ui->pages.size(), 1u);
    EXPECT_EQ(ui->pages[0],
              (GUID{0x82F09395, 0xCC71, 0x4878, {0xAE, 0xF3, 0xE4, 0x8E, 0x47, 0x33, 0x1E, 0x0F}}));
    drv.lint_layout();
}

} // namespace

namespace {

// The page with a masked password, written as UiNetworkPage.png.
using UiPlaybackPagesDemoNetwork = NetworkPage;

TEST_F(UiPlaybackPagesDemoNetwork, ShowsTheMaskedPassword) {
    store(1, "user:secret@proxy:8080");
    open();
    EXPECT_EQ(drv.text(r::network_proxy_address), "user:********@proxy:8080");
    // A non-empty result is the only check on the picture; its content is not compared.
    EXPECT_FALSE(drv.snapshot(nullptr, "UiNetworkPage").empty());
}

} // namespace
