// The network tests' configuration: one real configuration store for the
// whole test program on a temporary folder (the settings caches keep the
// store they first read from), with helpers that change a setting and let
// its change notice reach the caches. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/testing/captured_console.h"

namespace nettest {

class storeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        cfgvar_test::core();
        harness = std::make_unique<cfgvar_test::storeHarness>();
        // The profile of the program's stores (radio.sqlite) is the store's
        // temporary folder.
        cfgvar_test::core().profile_path = harness->folder.path();
    }
    void TearDown() override { harness.reset(); }
    std::unique_ptr<cfgvar_test::storeHarness> harness;
};

inline storeEnvironment*& environmentSlot() {
    static storeEnvironment* slot = nullptr;
    return slot;
}

// Registers the store with gtest; call once per program, from a global.
inline bool registerStore() {
    environmentSlot() =
        static_cast<storeEnvironment*>(::testing::AddGlobalTestEnvironment(new storeEnvironment));
    return true;
}

inline cfgvar_test::storeHarness& harness() {
    return *environmentSlot()->harness;
}

// The bytes as a python bytes literal, for the HTTP stub's routes.
inline std::string pyBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "b'";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out + "'";
}

// Collects what reaches the console.
using capturedConsole = tam_testing::captured_console;

// Stores a setting and delivers its change notice to the caches.
inline void setBool(const char* key, bool value) {
    harness().store().setConfigBool(key, value);
    harness().deliver();
}
inline void setInt(const char* key, int64_t value) {
    harness().store().setConfigInt(key, value);
    harness().deliver();
}
inline void setString(const char* key, const std::string& value) {
    harness().store().setConfigString(key, value.c_str());
    harness().deliver();
}

// Clears the proxy variables of this process (and so of its children), so
// that a proxy of the machine running the tests never sees loopback traffic.
inline void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"})
        ::unsetenv(name);
}

} // namespace nettest
