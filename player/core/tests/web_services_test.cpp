// The reply signature check through its key setting, with a key pair and a
// signature made by the openssl program.
#include "player/core/web_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "player/core/tests/cfgvar_test_support.h"

using namespace cfgvar_test;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds an RSA key pair and a SHA-1 signature of the five bytes "reply" in a new folder for each
// test, so no key material is stored with the sources. The tests then vary the key setting or the
// bytes while the signature stays the same.
class WebServices : public ::testing::Test {
protected:
    WebServices() {
        core();
        char pattern[] = "/tmp/tam-replykey-XXXXXX";
        folder = ::mkdtemp(pattern);
        // The steps are chained with &&, so a failure in one skips the rest and gives a nonzero
        // status.
        const std::string run = "cd '" + folder + "' && openssl genrsa -out private.pem 2048 2>/dev/null && "
                                "openssl rsa -in private.pem -pubout -out public.pem 2>/dev/null && "
                                "printf 'reply' > data.bin && "
                                "openssl dgst -sha1 -sign private.pem -out data.sig data.bin";
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(std::system(run.c_str()), 0);
        data = read_file(folder + "/data.bin");
        signature = read_file(folder + "/data.sig");
    }
    ~WebServices() override { std::filesystem::remove_all(folder); }

    bool verify(const std::string& bytes) {
        return tlyn_core::verify_reply_signature(bytes.data(), bytes.size(), signature.data(), signature.size());
    }

    storeHarness harness;
    std::string folder, data, signature;
};

TEST_F(WebServices, SettingsAreEmptyOnAFreshProfile) {
    EXPECT_EQ(tlyn_core::web_service_host(), "");
    EXPECT_EQ(tlyn_core::download_page_address(), "");
    EXPECT_EQ(tlyn_core::crash_help_page_address(), "");
    EXPECT_EQ(tlyn_core::crash_upload_address(), "");
    EXPECT_EQ(tlyn_core::reply_public_key(), "");
}

TEST_F(WebServices, SignatureChecksAgainstTheKeySetting) {
    // This check must come before the key is stored, since it relies on the setting still being
    // empty.
    EXPECT_FALSE(verify(data)) << "no key set: nothing verifies";
    harness.store().setConfigString("core.webServices.publicKey", read_file(folder + "/public.pem").c_str());
    EXPECT_TRUE(verify(data));
    std::string changed = data;
    // Flips the lowest bit of the first byte, so "reply" becomes "seply" with its length
    // unchanged.
    changed[0] ^= 1;
    EXPECT_FALSE(verify(changed));

    // The PEM frame is kept but holds no usable key, which must be told apart from a signature
    // that merely does not match.
    harness.store().setConfigString("core.webServices.publicKey", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    try {
        verify(data);
        ADD_FAILURE() << "an unreadable key must throw";
    } catch (const exception_win32& e) {
        EXPECT_NE(e.code(), 0);
    }
}

} // namespace
