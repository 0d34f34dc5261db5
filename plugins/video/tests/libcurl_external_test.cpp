// Binding an outside libcurl: stub libraries built beside the tests, each
// check in a process of its own, since a binding is settled once per run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "plugins/video/inet/http/curl_binding.h"

namespace {

// Runs check in a child process; its text, when not empty, is the failure.
template <typename F> void inChild(F check) {
    // The child exits with 0 only when check returns an empty text; otherwise the text goes to
    // stderr, which gtest shows with the failed expectation. The empty pattern accepts any stderr
    // output. _exit skips exit handlers and stdio flushing, hence the explicit fflush.
    EXPECT_EXIT(
        {
            const std::string failure = check();
            if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The prefix alone is not enough, since the stub also reports "libcurl/7.99.0 stub". Calling
// Curl() here settles the binding, so run this after any load attempt under test.
std::string expectLinkedInUse() {
    const std::string version = inet::Curl().version();
    if (version.rfind("libcurl/", 0) != 0 || version.find("stub") != std::string::npos)
        return "linked library not in use: " + version;
    return {};
}

} // namespace

TEST(ExternalLibcurl, MissingFileGivesTheLoadersText) {
    inChild([]() -> std::string {
        if (inet::LoadExternalLibcurl("/nonexistent/libcurl.so.4")) return "bound a missing file";
        const std::string error = inet::ExternalLibcurlError();
        // Looks for the system's own message inside the error, so the loader's surrounding wording
        // may vary.
        if (error.find("No such file or directory") == std::string::npos) return "error: " + error;
        if (inet::ExternalLibcurlBound()) return "bound";
        return expectLinkedInUse();
    });
}

TEST(ExternalLibcurl, LibraryWithoutMultiPollIsRefused) {
    inChild([]() -> std::string {
        if (inet::LoadExternalLibcurl(CURL_STUB_NO_POLL)) return "bound";
        const std::string error = inet::ExternalLibcurlError();
        // The symbol name must appear in the error, which shows that the refusal came from the
        // lookup of this entry and not from a failed open.
        if (error.find("undefined symbol: curl_multi_poll") == std::string::npos) return "error: " + error;
        return expectLinkedInUse();
    });
}

TEST(ExternalLibcurl, VersionBelowTheFloorIsRefused) {
    inChild([]() -> std::string {
        if (inet::LoadExternalLibcurl(CURL_STUB_OLD)) return "bound";
        // Compared whole, unlike the loader messages in the other tests, because this text names
        // both the version found and the lowest one accepted.
        if (inet::ExternalLibcurlError() != "libcurl: 7.65.3 < 7.66")
            return "error: " + inet::ExternalLibcurlError();
        return expectLinkedInUse();
    });
}

TEST(ExternalLibcurl, NothingChangesAfterTheFirstCall) {
    inChild([]() -> std::string {
        // Using the linked library first is what closes the choice; the load below is then refused
        // even though the same stub binds in the next test.
        CURL* easy = inet::Curl().easy_init();
        inet::Curl().easy_cleanup(easy);
        if (inet::LoadExternalLibcurl(CURL_STUB_FULL)) return "bound after a call";
        if (inet::ExternalLibcurlBound()) return "bound";
        return expectLinkedInUse();
    });
}

TEST(ExternalLibcurl, FullLibraryIsBoundAndReceivesEveryCall) {
    inChild([]() -> std::string {
        if (!inet::LoadExternalLibcurl(CURL_STUB_FULL)) return "refused: " + inet::ExternalLibcurlError();
        if (!inet::ExternalLibcurlBound()) return "not bound";
        // These two symbols are the stub's own counters, not part of libcurl: calls gives the
        // running total and seen tells whether the entry with a given index was reached.
        auto calls = reinterpret_cast<int (*)()>(inet::ExternalLibcurlSymbol("stub_calls"));
        auto seen = reinterpret_cast<int (*)(int)>(inet::ExternalLibcurlSymbol("stub_seen"));
        if (!calls || !seen) return "stub symbols missing";
        // Taken after loading, so that calls made while binding are left out of the difference
        // checked below.
        const int before = calls(); // the version check
        // From here each entry of the table is called once, with arguments that matter only for
        // reaching the stub.
        const inet::CurlApi& c = inet::Curl();
        c.version_info(CURLVERSION_NOW);
        CURL* easy = c.easy_init();
        c.easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1/");
        c.easy_cleanup(easy);
        long code = 0;
        c.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        c.easy_reset(easy);
        c.easy_strerror(CURLE_OK);
        c.easy_pause(easy, CURLPAUSE_CONT);
        CURLM* multi = c.multi_init();
        c.multi_add_handle(multi, easy);
        c.multi_remove_handle(multi, easy);
        c.multi_poll(multi, nullptr, 0, 0, nullptr);
        int running = 0;
        c.multi_perform(multi, &running);
        c.multi_cleanup(multi);
        int left = 0;
        c.multi_info_read(multi, &left);
        CURLSH* share = c.share_init();
        c.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        c.share_cleanup(share);
        c.slist_free_all(nullptr);
        // This is also the twentieth call, so it has to come before the total is compared.
        if (std::string(c.version()) != "libcurl/7.99.0 stub") return "version not from the stub";
        // The sum is version_info, seven easy, seven multi and three share calls, slist_free_all
        // and version: 1 + 7 + 7 + 3 + 1 + 1 = 20. An entry added to the calls above changes this
        // number and the loop bound below.
        if (calls() - before != 20) return "calls reaching the stub: " + std::to_string(calls() - before);
        // The total alone could hide a table slot wired to the wrong function, where one entry is
        // reached twice and another not at all.
        for (int i = 0; i < 20; ++i) {
            if (!seen(i)) return "entry not reached: " + std::to_string(i);
        }
        // A second attempt changes nothing.
        if (!inet::LoadExternalLibcurl("/nonexistent/libcurl.so.4")) return "second attempt unbound it";
        // The bad path must leave no loader message behind, since the earlier binding still stands
        // and the call reported success.
        if (!inet::ExternalLibcurlError().empty()) return "second attempt left an error";
        return {};
    });
}
