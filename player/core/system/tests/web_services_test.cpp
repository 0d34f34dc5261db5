// The reply signature check through its key setting, with a key pair and a
// signature made by the openssl program.
#include "player/core/system/web_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/tests/signing_keys.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/service/console.h"
#include "sdk/testing/captured_console.h"

using namespace cfgvar_test;

namespace {

class WebServices : public ::testing::Test {
protected:
    WebServices() {
        core();
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(keys.ok);
        signature = keys.sign(data);
    }

    // Passes the signature made over data each time, so only the bytes and the key setting vary
    // between calls.
    bool verify(const std::string& bytes) {
        return tlyn_core::verify_reply_signature(bytes.data(), bytes.size(), signature.data(),
                                                 signature.size());
    }

    storeHarness harness;
    shared_test::signing_keys keys;
    std::string data = "reply", signature;
};

TEST_F(WebServices, SettingsAreEmptyOnAFreshProfile) {
    EXPECT_EQ(tlyn_core::web_service_host(), "");
    EXPECT_EQ(tlyn_core::download_page_address(), "");
    EXPECT_EQ(tlyn_core::crash_help_page_address(), "");
    EXPECT_EQ(tlyn_core::crash_upload_address(), "");
    EXPECT_EQ(tlyn_core::reply_public_key(), "");
}

TEST_F(WebServices, SignatureChecksAgainstTheKeySetting) {
    EXPECT_FALSE(verify(data)) << "no key set: nothing verifies";
    harness.store().setConfigString("core.webServices.publicKey", keys.public_pem.c_str());
    EXPECT_TRUE(verify(data));
    std::string changed = data;
    // Flips the lowest bit of the first byte: "reply" becomes "seply", with the length unchanged.
    changed[0] ^= 1;
    EXPECT_FALSE(verify(changed));

    // The PEM frame is whole but its body is no key. Unlike a missing key or a wrong signature,
    // which give false, this has to throw.
    harness.store().setConfigString("core.webServices.publicKey",
                                    "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    try {
        verify(data);
        ADD_FAILURE() << "an unreadable key must throw";
    } catch (const exception_win32& e) {
        EXPECT_NE(e.code(), 0);
    }
}

TEST_F(WebServices, AKeyBelow2048BitsVerifiesNothingAndNamesTheSetting) {
    service_impl_single_t<tam_testing::captured_console> console;
    // The flag is global, so its old value is kept and put back below.
    const bool were_available = services_available.exchange(true);
    core().add<console_sink>(&console);
    shared_test::signing_keys weak(1024);
    ASSERT_TRUE(weak.ok);
    harness.store().setConfigString("core.webServices.publicKey", weak.public_pem.c_str());
    // Made with the weak key itself, so it matches both data and key, and the refusal can only
    // come from the key's size.
    const std::string weak_signature = weak.sign(data);
    EXPECT_FALSE(tlyn_core::verify_reply_signature(data.data(), data.size(), weak_signature.data(),
                                                   weak_signature.size()));
    // The console is a local object and must be unregistered before it goes out of scope. Doing it
    // here, ahead of the ASSERT on the lines, means a failure there cannot skip it.
    core().clear_class(console_sink::class_guid);
    services_available = were_available;
    const std::vector<std::string> lines = console.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("core.webServices.publicKey"), std::string::npos) << lines[0];
}

} // namespace
