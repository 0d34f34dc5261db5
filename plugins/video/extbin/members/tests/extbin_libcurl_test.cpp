// The libcurl member's start-up: the outside library it binds or the
// linked one it falls back to, each check in a process of its own, since a
// binding is settled once per run.
#include <gtest/gtest.h>

#include <cstdio>
#include <curl/curl.h>
#include <string>
#include <unistd.h>

#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/libcurl.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;

namespace {

// Matches a substring, so a check can quote just the fixed start of a warning and leave out the
// reason that follows it.
bool Logged(LogRecorder& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Asked of the libcurl this test binary links, so the expected text follows the version in the
// build instead of a fixed number.
const std::string kLinked = std::string(curl_version());

} // namespace

TEST(LibcurlStartup, InternalNamesTheLinkedLibrary) {
    // The child's result is a text: empty means the check passed, anything else is the failure to
    // report.
    InChild([] {
        extbin::RunLibcurlStartup();
        return Expect("description", extbin::LibcurlDescription(), "libcurl (internal): " + kLinked);
    });
}

TEST(LibcurlStartup, AFolderFallsBackToTheLinkedLibrary) {
    InChild([] {
        TestDir dir;
        settings::libcurl_source.set(extbin::LibcurlSource::external);
        // The path exists but is a folder, so binding it must fail and the start-up must go on
        // with the linked library.
        settings::libcurl_path.set(dir.path());
        LogRecorder log;
        extbin::RunLibcurlStartup();
        if (!Logged(log, "could not load external libcurl: ")) return std::string("no warning");
        return Expect("description", extbin::LibcurlDescription(), "libcurl (internal): " + kLinked);
    });
}

TEST(LibcurlStartup, AnOldLibraryIsRefused) {
    InChild([] {
        settings::libcurl_source.set(extbin::LibcurlSource::external);
        settings::libcurl_path.set(CURL_STUB_V7650);
        LogRecorder log;
        extbin::RunLibcurlStartup();
        // The warning has to carry both the version found and the minimum, which tells a version
        // refusal from a plain load failure.
        if (!Logged(log, "could not load external libcurl: libcurl: 7.65.0 < 7.66"))
            return std::string("no warning");
        return Expect("description", extbin::LibcurlDescription(), "libcurl (internal): " + kLinked);
    });
}

TEST(LibcurlStartup, DebiansLibraryIsBound) {
    const char* candidates[] = {"/usr/lib/x86_64-linux-gnu/libcurl.so.4",
                                "/usr/lib/aarch64-linux-gnu/libcurl.so.4"};
    std::string found;
    // There is no early exit, so the last readable candidate wins.
    for (const char* c : candidates)
        if (::access(c, R_OK) == 0) found = c;
    if (found.empty()) GTEST_SKIP() << "no libcurl.so.4 in the system library folder";
    InChild([found] {
        settings::libcurl_source.set(extbin::LibcurlSource::external);
        settings::libcurl_path.set(found);
        extbin::RunLibcurlStartup();
        const std::string description = extbin::LibcurlDescription();
        // rfind with position 0 is a starts-with test; the version after the slash depends on the
        // system and is left open.
        if (description.rfind("libcurl (external): libcurl/", 0) != 0) return "description: " + description;
        return std::string();
    });
}
