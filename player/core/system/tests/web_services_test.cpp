// The reply signature check through its key setting, with a key pair and a
// signature made by the openssl program.
#include "player/core/system/web_services.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/tests/signing_keys.h"
#include "player/core/tests/support/cfgvar_test_support.h"

using namespace cfgvar_test;

namespace {

class WebServices : public ::testing::Test {
protected:
    WebServices() {
        core();
        EXPECT_TRUE(keys.ok);
        signature = keys.sign(data);
    }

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
    changed[0] ^= 1;
    EXPECT_FALSE(verify(changed));

    harness.store().setConfigString("core.webServices.publicKey",
                                    "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    try {
        verify(data);
        ADD_FAILURE() << "an unreadable key must throw";
    } catch (const exception_win32& e) {
        EXPECT_NE(e.code(), 0);
    }
}

} // namespace
