/*
 * Pins down the defaults and limits of the analysis settings and the exact results of the hosts
 * filter, the duration parser and the file name cleaner. Tests that read or change the global
 * settings use a fixture, while the text functions are tested without one. Most text rules sit in
 * tables of input and expected result, run in a loop that names the failing case through
 * SCOPED_TRACE. Filter tests that look at log output create a recorder before the call they
 * observe.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/settings.h"
#include "plugins/video/tasks/settings/analysis_settings.h"
#include "plugins/video/tasks/settings/hosts_filter.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;

namespace {

// Adds nothing to its base; it gives the tests that use the global settings a suite name of their
// own.
class AnalysisSettings : public SettingsTest {};

} // namespace

TEST_F(AnalysisSettings, DefaultsKeysAndRanges) {
    EXPECT_FALSE(settings::analysis_probe.get());
    EXPECT_EQ(settings::analysis_probe_limit.get(), 300u);
    EXPECT_EQ(settings::analysis_probe_limit.minimum(), 0u);
    EXPECT_EQ(settings::analysis_probe_limit.maximum(), 10000u);
    EXPECT_FALSE(settings::ytdl_prefer.get());
    EXPECT_STREQ(settings::analysis_probe.key(), "analysis.probe");
    EXPECT_STREQ(settings::analysis_probe_limit.key(), "analysis.probe_limit");
    EXPECT_STREQ(settings::ytdl_prefer.key(), "ytdl.prefer");
    EXPECT_STREQ(settings::ytdl_filter.key(), "ytdl.filter");
    // Ties the catalogue's default to the function that builds the text, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(settings::ytdl_filter.get(), settings::DefaultHostsFilter());
}

TEST_F(AnalysisSettings, DefaultFilterTextEndsEveryLineInCrLfAndNamesTheSiteDomain) {
    const std::string text = settings::ytdl_filter.get_default();
    // The expected text below spells the domain out, so a changed constant shows up here as the
    // cause of the mismatch that follows.
    EXPECT_EQ(std::string(site::site_domain), "deridod.test");
    EXPECT_EQ(text,
              "# List of directives with the following format:\r\n"
              "# allow|deny <host>|all ...\r\n"
              "# where <host> is a (partial) domain name. When opening URL, its host name\r\n"
              "# should match or end with this string in order for directive to be applied.\r\n"
              "#\r\n"
              "# Directives are processed from top to bottom. Last matched directive wins.\r\n"
              "#\r\n"
              "# Example to ignore all but *.deridod.test:\r\n"
              "# deny all\r\n"
              "# allow .deridod.test\r\n"
              "\r\n"
              "allow all\r\n");
    // The default parses cleanly and allows every host.
    const auto list = settings::hosts::Parse(text);
    EXPECT_TRUE(list.errors.empty());
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(list.directives.size(), 1u);
    EXPECT_EQ(list.directives[0].line, 12);
    EXPECT_TRUE(settings::hosts::Allows(list, "x.test"));
}

TEST_F(AnalysisSettings, StoredProbeLimitBeyondTheRangeReadsAsTheBound) {
    // The value 20000 arrives through a stored payload. The read brings it down to the maximum of
    // 10000, and the probe window follows the clamped number: 10000 * 1000 = 10000000.
    load_payload(settings::analysis_probe_limit, std::string(1, '\1') + le32(20000));
    EXPECT_EQ(settings::analysis_probe_limit.get(), 10000u);
    EXPECT_EQ(settings::RemoteProbeAnalyzeDuration(), std::optional<int64_t>(10000000));
    // Zero lies within the range, so it is kept as it is and means that no window is passed on.
    settings::analysis_probe_limit.set(0);
    EXPECT_EQ(settings::RemoteProbeAnalyzeDuration(), std::nullopt);
    // Back to the default of 300, hence 300000 below.
    settings::analysis_probe_limit.reset();
    EXPECT_EQ(settings::RemoteProbeAnalyzeDuration(), std::optional<int64_t>(300000));
    EXPECT_EQ(settings::kLocalProbeAnalyzeDuration, 5000000);
}

TEST(HostsFilter, DirectiveListsDecideForHosts) {
    struct Case {
        const char* list;
        const char* host;
        bool allowed;
    };
    // Where a bad line is the only one, as in "deny a..test", the expected answer is true: the
    // line is skipped and the initial allow stands. Where "deny all" precedes the bad line, the
    // answer stays false.
    const Case cases[] = {
        {"deny all\nallow .d.test\n", "a.d.test", true},
        {"deny all\nallow .d.test\n", "d.test", false},
        {"deny all\nallow .d.test\n", "x.test", false},
        {"deny all\r\nallow d.test\r\n", "d.test", true},
        {"deny all\r\nallow d.test\r\n", "w.d.test", true},
        {"deny all\r\nallow d.test\r\n", "xd.test", false},
        {"deny all\nallow  D.TEST", "d.test", true},
        {"deny all\nallow _a.test", "_a.test", true},
        // Syntax errors take no part; the other lines keep their effect.
        {"deny all\nAllow all\n", "a.test", false},
        {"deny all\nallow a-.test\n", "a.test", false},
        {"deny all\nallow a.test.\n", "a.test", false},
        {"deny all\nallow a.test.\nallow b.test", "b.test", true},
        {"# only comments\n\n   \n#deny all\n", "a.test", true},
        {"deny a..test\n", "a..test", true},
        {"deny *\n", "a.test", true},
        // The first matching host of a directive decides that directive;
        // the last matching directive decides the list.
        {"deny x.test a.test\nallow b.test", "a.test", false},
        {"deny a.test\nallow all\ndeny .test", "a.test", false},
        // The host name itself is taken without case and trailing dot.
        {"deny all\nallow d.test", "W.D.TEST.", true},
        {"allow all\ndeny .x.test", "A.X.Test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " | " + c.host);
        EXPECT_EQ(settings::hosts::Allows(settings::hosts::Parse(c.list), c.host), c.allowed);
        // Evaluate parses the text itself and writes log lines on the way; its answer must still
        // equal that of Allows on a parsed list.
        EXPECT_EQ(settings::hosts::Evaluate(c.list, c.host), c.allowed);
    }
}

TEST(HostsFilter, SyntaxErrorsCarryLineAndColumnOfTheLineAsWritten) {
    struct Case {
        const char* list;
        int line, column;
    };
    // A tab counts as one column: in the last case the indent is 1 and the semicolon has index 13
    // in the trimmed line, so the column is 15. For a bare "deny" the column is 5, one past the
    // end of the line.
    const Case cases[] = {
        {"  deny *", 1, 8},
        {"Allow all", 1, 1},
        {"# comment\n\nallow a-.test", 3, 8},
        {"allow a.test.", 1, 14},
        {"deny", 1, 5},
        {"allowed all", 1, 6},
        {"\tallow a.test ; b", 1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const auto list = settings::hosts::Parse(c.list);
        // Guards the reads of errors[0]. A failure here leaves the whole test, so the remaining
        // cases are not run.
        ASSERT_EQ(list.errors.size(), 1u);
        EXPECT_EQ(list.errors[0].line, c.line);
        EXPECT_EQ(list.errors[0].column, c.column);
        // A line that fails late must not leave a partial directive behind; in "allow a.test ; b"
        // the first host has already been read when the error occurs.
        EXPECT_TRUE(list.directives.empty());
    }
}

TEST(HostsFilter, EvaluationLogsEachBadLineAsAWarning) {
    LogRecorder log;
    // The only line is bad, so no directive is left and the answer is the initial allow.
    EXPECT_TRUE(settings::hosts::Evaluate("  deny *", "a.test"));
    bool found = false;
    for (const auto& record : log.records())
        if (record.message == "syntax error in hosts filter on line 1, column 8")
            found = record.severity == util::log::Severity::warning;
    // True only when the message was logged with exactly this text and at warning level; the right
    // text at another severity fails as well.
    EXPECT_TRUE(found);
}

TEST(HostsFilter, ValidationReportsEveryBadLineToTheCaller) {
    LogRecorder log;
    std::vector<std::pair<int, int>> reported;
    settings::hosts::Validate("allow all\nAllow x\n# c\n  deny *\nallow b.test\nallow a-.test\n",
                              [&](int line, int column) { reported.emplace_back(line, column); });
    // Good lines and the comment are not reported but still count, so the bad ones keep the
    // numbers 2, 4 and 6.
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{2, 1}, {4, 8}, {6, 8}}));
    int warnings = 0;
    for (const auto& record : log.records())
        if (record.message.rfind("syntax error in hosts filter on line ", 0) == 0) ++warnings;
    // One warning for each reported line shows that logging goes on when an error function is
    // given.
    EXPECT_EQ(warnings, 3);
    // A throwing error function ends the validation at the first report.
    int calls = 0;
    EXPECT_THROW(settings::hosts::Validate("Allow x\nAllow y\n",
                                           [&](int, int) {
                                               // Counted before the throw, so the final value of 1
                                               // proves that the second bad line was not reported.
                                               ++calls;
                                               throw std::logic_error("stop");
                                           }),
                 std::logic_error);
    EXPECT_EQ(calls, 1);
}

TEST(IsoDuration, PatternReadsSecondsOfWholeTexts) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // "PT1H2M3.5S" is 3600 + 120 + 3.5 = 3723.5. Letters without digits count 0, so "PTHMS" gives
    // 0 rather than none. None is expected for a missing T, a fourth decimal, or anything before
    // or after the duration.
    const Case cases[] = {
        {"PT4M13S", 253},
        {"P1D", std::nullopt},
        {"PT1H2M3.5S", 3723.5},
        {"P1Y2M", std::nullopt},
        {"PT", 0},
        {"PT1.5S", 1.5},
        {"P1Y2M3W4DT5H6M7S", 31536000.0 + 2 * 2592000 + 3 * 604800 + 4 * 86400 + 5 * 3600 + 6 * 60 + 7},
        {"PTS", 0},
        {"PTHMS", 0},
        {"PT1.2345S", std::nullopt},
        {" PT1S", std::nullopt},
        {"PT1Sx", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals checks both whether a value exists and what it is, so 0 and none
        // stay distinct. The fractions used are halves, which a double holds exactly.
        EXPECT_EQ(settings::IsoDurationSeconds(c.text), c.seconds);
    }
}

TEST(FileNames, InvalidCharactersGoThroughTheReplacement) {
    // Compares the order as well as the set of characters.
    EXPECT_EQ(settings::invalid_file_name_chars, "\\/|:<>\"*?");
    const auto underscore = [](char) { return std::string("_"); };
    EXPECT_EQ(zcl::sanitize_file_name("a:b?c", underscore), "a_b_c");
    // The replacement is itself a forbidden character, so the underscore takes its place.
    EXPECT_EQ(zcl::sanitize_file_name("a:b", [](char) { return std::string("/"); }), "a_b");
    // The tab, code 9, is replaced as a control character, which shows that the function is asked
    // for those too and receives the character concerned.
    EXPECT_EQ(zcl::sanitize_file_name("a\tb|c", [](char c) { return c == '|' ? std::string("-") : std::string(" "); }),
              "a b-c");
    // Both bytes of each accented letter are above 31 and not in the set, so they pass unchanged.
    // The answer for the asterisk contains a question mark and is dropped whole, leaving no "x"
    // behind.
    EXPECT_EQ(zcl::sanitize_file_name("\xC3\xA9t\xC3\xA9 *", [](char) { return std::string("x?"); }),
              "\xC3\xA9t\xC3\xA9 _");
    EXPECT_EQ(zcl::sanitize_file_name("plain name.srt", underscore), "plain name.srt");
}
