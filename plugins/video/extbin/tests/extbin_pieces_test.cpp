// The small pieces the outside-program code shares: JSON path queries,
// version texts, the notification collector, the feed redirect and the
// temporary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/json/json_path.h"
#include "plugins/video/tasks/notification_collector.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace json = util::json;

namespace {

// Returns the object by value, so each test keeps it in a local: the path queries hand out
// references, which must not outlive the document.
json::Object Doc(const char* text) {
    return json::read(text).get_obj();
}

} // namespace

// The first element has no url and the second holds a number, so the search passes both and stops
// at the third; the fourth is never the answer.
TEST(JsonPath, ArrayStepTakesTheFirstElementHoldingAText) {
    const json::Object doc = Doc(R"({"formats":[{"id":1},{"url":5},{"url":"second"},{"url":"third"}]})");
    EXPECT_EQ(json::JsonGetString(doc, "formats[]/url"), "second");
    EXPECT_EQ(json::JsonGetString(doc, "formats[]\\url"), "second");
}

// Fallbacks are compared by address, because a size of zero could also come from an empty object
// that was really found.
TEST(JsonPath, MissingOrMistypedValuesGiveTheFallbacks) {
    const json::Object doc = Doc(R"({"a":[{"b":{"c":"x"}}],"n":5,"o":{"b":{"c":"y"},"arr":[1]}})");
    // A plain step into an array member finds nothing.
    EXPECT_EQ(&json::JsonGetObject(doc, "a/b"), &json::EmptyObject());
    // The array step searches the elements.
    EXPECT_EQ(json::JsonGetString(doc, "a[]/b/c"), "x");
    EXPECT_EQ(json::JsonGetObject(doc, "a[]/b").size(), 1u);
    // Backslashes separate like slashes.
    EXPECT_EQ(json::JsonGetString(doc, "o\\b\\c"), "y");
    EXPECT_EQ(json::JsonGetString(doc, "o/b/c"), "y");
    // A number is not turned into text: n holds 5, yet the result has no value.
    EXPECT_FALSE(json::JsonGetString(doc, "n").has_value());
    EXPECT_FALSE(json::JsonGetString(doc, "o/missing/c").has_value());
    // A last component with the array mark gives the fallback of both.
    EXPECT_EQ(&json::JsonGetObject(doc, "o/b[]"), &json::EmptyObject());
    // The next check finds one element at the same path without the mark, so it is the mark alone
    // that leads to the fallback here.
    EXPECT_EQ(&json::JsonGetArray(doc, "o/arr[]"), &json::EmptyArray());
    EXPECT_EQ(json::JsonGetArray(doc, "o/arr").size(), 1u);
    EXPECT_EQ(&json::JsonGetArray(doc, "o/b"), &json::EmptyArray());
}

// Index 1 is inside the array but holds the number 2, and index 2 equals the size; both give the
// shared empty object instead of failing.
TEST(JsonPath, ElementAccessStopsAtTheEnd) {
    const json::Object doc = Doc(R"({"a":[{"k":1},2]})");
    const json::Array& a = json::JsonGetArray(doc, "a");
    EXPECT_EQ(json::JsonArraySize(a), 2u);
    EXPECT_EQ(json::JsonArrayElementObject(a, 0).size(), 1u);
    EXPECT_EQ(&json::JsonArrayElementObject(a, 1), &json::EmptyObject());
    EXPECT_EQ(&json::JsonArrayElementObject(a, 2), &json::EmptyObject());
}

TEST(ExtbinParseVersion, ReadsTheFirstVersionOfAProgramsOutput) {
    struct Case {
        const char* text;
        bool ok;
        util::Version version;
    };
    // The numbers stand in the order major, minor, build, revision, beta. Leading zeros and
    // trailing text are dropped, and "0.0" is refused although it is well formed.
    const Case cases[] = {
        {"2021.12.17", true, {2021, 12, 17, 0, 0}},
        {"2023.03.04.1\n", true, {2023, 3, 4, 1, 0}},
        {"1.2 beta 3", true, {1, 2, 0, 0, 3}},
        {"tool version 3.4.5 (built today)", true, {3, 4, 5, 0, 0}},
        {"0.0", false, {}},
        {"abc", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Starting from nines shows that a failed parse also clears the result: for "abc" all five
        // fields must come back as zero.
        util::Version v{9, 9, 9, 9, 9};
        EXPECT_EQ(extbin::ParseVersion(c.text, " beta ", v), c.ok) << c.text;
        EXPECT_EQ(v.major, c.version.major) << c.text;
        EXPECT_EQ(v.minor, c.version.minor) << c.text;
        EXPECT_EQ(v.build, c.version.build) << c.text;
        EXPECT_EQ(v.revision, c.version.revision) << c.text;
        EXPECT_EQ(v.beta, c.version.beta) << c.text;
    }
    // The text is rebuilt from the numbers, so "03" returns as "3", and a zero revision and a zero
    // beta are left out.
    util::Version v;
    ASSERT_TRUE(extbin::ParseVersion("2023.03.04", " beta ", v));
    EXPECT_EQ(v.ToString(" beta "), "2023.3.4");
}

// Four version numbers are followed by a pre-release rank and its number. Beta ranks -2, rc -1 and
// a plain release 0, so comparing the fields from left to right puts pre-releases before their
// release.
TEST(AcfuVersion, ParsesTheWholeTextIntoSixNumbers) {
    using P = acfu::ParsedVersion;
    EXPECT_EQ(acfu::ParseVersion("1.0 beta 2"), (P{1, 0, 0, 0, -2, 2}));
    EXPECT_EQ(acfu::ParseVersion("0.74.1"), (P{0, 74, 1, 0, 0, 0}));
    EXPECT_EQ(acfu::ParseVersion("2021.01.24"), (P{2021, 1, 24, 0, 0, 0}));
    EXPECT_EQ(acfu::ParseVersion("v1.2"), (P{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(acfu::ParseVersion(" 1.2 "), (P{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(acfu::ParseVersion("1.2.3-rc1"), (P{1, 2, 3, 0, -1, 1}));
    // In turn: five parts, a part that is no number, a single part, no text, and a number too
    // large for 32 bits.
    for (const char* bad : {"1.2.3.4.5", "1.2.x", "1", "", "99999999999.1"}) {
        try {
            acfu::ParseVersion(bad);
            ADD_FAILURE() << bad;
        } catch (const acfu::version_error& e) {
            EXPECT_STREQ(e.what(), "invalid version string format");
        }
    }
}

TEST(AcfuVersion, ComparesNumbersThenPreReleaseRanks) {
    struct Case {
        const char *a, *b;
        bool newer;
    };
    // Parts compare as numbers, so 10 beats 9, and the rank decides before the pre-release number,
    // so beta 1 beats alpha 9. When either text cannot be parsed the answer is false and nothing
    // is thrown.
    const Case cases[] = {
        {"1.2.3 rc 1", "1.2.3-beta-2", true},
        {"1.2.3", "1.2.3", false},
        {"1.2.3", "1.2.3 beta 5", true},
        {"1.2.3 beta 5", "1.2.3", false},
        {"1.2.10", "1.2.9", true},
        {"1.2.3 beta 1", "1.2.3 alpha 9", true},
        {"1.2.x", "1.0", false},
        {"2.0", "1.2.x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acfu::IsNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// Only a repeat of the entry just before is dropped, so the later A stays. Code 0 adds an error, 7
// adds nothing, and 1 adds the final text.
TEST(NotificationCollector, JoinsErrorsWithoutImmediateRepeats) {
    sa::NotificationCollector c;
    for (const char* t : {"A", "A", "B", "A"})
        c.Add({0, t});
    c.Add({7, "ignored"});
    EXPECT_EQ(c.Message(" | "), "A | B | A");
    EXPECT_FALSE(c.IsFinal());
    c.Add({1, "final"});
    EXPECT_EQ(c.Message(" | "), "A | B | A | final");
}

// The question mark tells a final notification without text apart from a collector that received
// nothing.
TEST(NotificationCollector, EmptyFinalGivesQuestionMarkAndNothingGivesEmpty) {
    EXPECT_EQ(sa::NotificationCollector().Message(" | "), "");
    sa::NotificationCollector c;
    c.Add({1, ""});
    EXPECT_EQ(c.Message(" | "), "?");
}

// With a separator that has no line break, each break inside a text becomes one space, "\r\n"
// included. With "\n" the texts stay as they came, so the first call must not have altered them.
TEST(NotificationCollector, LineBreaksFollowTheSeparator) {
    sa::NotificationCollector c;
    c.Add({0, "first\nline"});
    c.Add({0, "second\r\nline"});
    EXPECT_EQ(c.Message(" | "), "first line | second line");
    EXPECT_EQ(c.Message("\n"), "first\nline\nsecond\r\nline");
}

// A handler that knows only the base type reports an ordinary data error. Catching by reference
// keeps the full object, which the cast needs to reach the address.
TEST(FeedRedirect, IsSeenAsADataErrorAndCarriesItsTarget) {
    try {
        throw deridod_sdk::ExceptionFeedRedirect("https://feeds.example.test/x");
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
        const auto* redirect = dynamic_cast<const deridod_sdk::ExceptionFeedRedirect*>(&e);
        ASSERT_NE(redirect, nullptr);
        EXPECT_EQ(redirect->address(), "https://feeds.example.test/x");
    }
}

// Points TMPDIR at a directory of the test's own. The variable belongs to the whole process, so it
// is put back after each test.
class TempPath : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        m_old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_old.c_str(), 1);
    }
    static std::string NameOf(uint32_t draw, const std::string& prefix, const std::string& ext) {
        // Eight digits and the terminator; a 32-bit draw never needs more, and a small one such as
        // 0x2a is padded to "0000002a".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", draw);
        return prefix + digits + (ext.empty() ? "" : "." + ext);
    }
    video_test::TestDir m_dir;
    std::string m_old;
};

TEST_F(TempPath, NamesArePrefixEightHexDigitsAndTheExtension) {
    std::string plain = util::MakeTempPath("p", "");
    const std::string name = std::filesystem::path(plain).filename();
    ASSERT_EQ(name.size(), 9u);
    EXPECT_EQ(name[0], 'p');
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 1), std::string::npos);
    EXPECT_EQ(std::filesystem::path(plain).parent_path(), m_dir.path());
    std::string srt = util::MakeTempPath("WEXOZU", "srt");
    EXPECT_EQ(srt.substr(srt.size() - 4), ".srt");
    util::RemoveTempPath(plain);
    util::RemoveTempPath(srt);
    // Removal also clears the caller's string, so the old path cannot be used again by mistake.
    EXPECT_TRUE(plain.empty());
}

TEST_F(TempPath, TakenNamesAndPlantedLinksAreSkippedAndTheFileIsPrivate) {
    // The same seed as the generator below replays its draws, so the names to be tried are known
    // beforehand.
    std::mt19937 probe(42);
    const uint32_t first = probe(), second = probe(), third = probe();
    // An ordinary file holds the first name, a link to a victim the second.
    std::ofstream(m_dir / NameOf(first, "t", "html")) << "kept";
    std::ofstream(m_dir / "victim") << "victim";
    // Opening this name without exclusive creation would follow the link and write into the
    // victim.
    ASSERT_EQ(::symlink((m_dir / "victim").c_str(), (m_dir / NameOf(second, "t", "html")).c_str()), 0);

    std::mt19937 generator(42);
    const std::string made = util::MakeTempPath("t", "html", generator);
    EXPECT_EQ(made, m_dir / NameOf(third, "t", "html"));
    struct stat st {};
    // lstat does not follow links, so a regular file here means the name itself is one.
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(video_test::read_file(m_dir / "victim"), "victim");
    EXPECT_EQ(video_test::read_file(m_dir / NameOf(first, "t", "html")), "kept");
}

TEST_F(TempPath, RemovalOfNothingIsSilentAndAFailureLogsOneLine) {
    video_test::LogRecorder log;
    std::string empty;
    util::RemoveTempPath(empty);
    std::string missing = m_dir / "missing";
    util::RemoveTempPath(missing);
    EXPECT_TRUE(log.lines().empty());

    std::string folder = m_dir / "full";
    std::filesystem::create_directory(folder);
    // A directory with content cannot be removed by a plain, non-recursive call, which brings
    // about the failure.
    std::ofstream(folder + "/inside") << "x";
    util::RemoveTempPath(folder);
    int failures = 0;
    for (const std::string& line : log.lines())
        failures += line.find("failed to remove ") != std::string::npos;
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "full/inside"));
}
