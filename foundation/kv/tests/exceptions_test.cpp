/*
 * Pins how the KV errors are arranged and worded, how system error codes turn into them, and how
 * waiting times and text encodings are converted. The mapping tests hand a throwing function to
 * throwsExactly, which compares the dynamic type, so a base class in place of the expected one
 * counts as a failure. The remaining tests call the conversions directly, with inputs picked at
 * the edges such as unknown codes, NaN, embedded NULs and lone surrogates.
 */
#include "foundation/kv/exceptions.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <limits>
#include <typeinfo>

namespace {

TEST(KvExceptions, CatchingBaseClassesCatchesTheirFamilies) {
    EXPECT_THROW(throw KV::invalid_proxy_url(), KV::invalid_input);
    EXPECT_THROW(throw KV::network_error_timeout(), KV::network_error);
    EXPECT_THROW(throw KV::file_not_found(), KV::file_access_error);
    EXPECT_THROW(throw KV::overflow(), std::overflow_error);
    // Handlers are tried in order, so the first would take user_abort if it ever became a network
    // error; reaching the second shows it is still a std::runtime_error.
    try {
        throw KV::user_abort();
    } catch (const KV::network_error&) {
        FAIL() << "user_abort is not a network error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "user abort");
    }
}

TEST(KvExceptions, CarryTheirClassTextUnlessGivenOne) {
    EXPECT_STREQ(KV::network_error_timeout().what(), "network timeout");
    EXPECT_STREQ(KV::invalid_proxy_url().what(), "invalid proxy URL");
    EXPECT_STREQ(KV::file_already_exists().what(), "file already exists");
    EXPECT_STREQ(KV::denied("Forbidden (403)").what(), "Forbidden (403)");
}

template <typename T> bool throwsExactly(void (*thrower)(uint32_t), uint32_t code) {
    try {
        thrower(code);
    } catch (const std::exception& e) {
        // For a polymorphic object behind a reference, typeid gives the dynamic type, so a class
        // derived from T does not pass as T.
        return typeid(e) == typeid(T);
    }
    return false;
}

TEST(KvExceptions, MapsWindowsCodesOntoTheTree) {
    EXPECT_TRUE(throwsExactly<KV::file_not_found>(KV::throwWin32Error, 2));
    EXPECT_TRUE(throwsExactly<KV::file_not_found>(KV::throwWin32Error, 3));
    EXPECT_TRUE(throwsExactly<KV::file_already_exists>(KV::throwWin32Error, 80));
    EXPECT_TRUE(throwsExactly<KV::file_already_exists>(KV::throwWin32Error, 183));
    EXPECT_TRUE(throwsExactly<KV::directory_not_empty>(KV::throwWin32Error, 145));
    EXPECT_TRUE(throwsExactly<KV::file_access_error>(KV::throwWin32Error, 5));
}

TEST(KvExceptions, MapsErrnoOntoTheTree) {
    // throwErrno takes an int, so this lambda adapts it; having no captures, it converts to a
    // plain function pointer through the unary plus.
    auto thrower = [](uint32_t e) { KV::throwErrno(static_cast<int>(e)); };
    EXPECT_TRUE(throwsExactly<KV::file_not_found>(+thrower, ENOENT));
    EXPECT_TRUE(throwsExactly<KV::file_already_exists>(+thrower, EEXIST));
    EXPECT_TRUE(throwsExactly<KV::directory_not_empty>(+thrower, ENOTEMPTY));
    EXPECT_TRUE(throwsExactly<KV::file_access_error>(+thrower, EACCES));
}

TEST(KvSystemErrorText, GivesTheTextWithoutTrailingBlanks) {
    std::string text = "untouched";
    ASSERT_TRUE(KV::systemErrorText(ENOENT, text));
    EXPECT_EQ(text, "No such file or directory");
}

TEST(KvSystemErrorText, LeavesTheOutputAloneForUnknownCodes) {
    std::string text = "untouched";
    EXPECT_FALSE(KV::systemErrorText(987654, text));
    EXPECT_EQ(text, "untouched");
}

TEST(KvSecondsToWaitMs, RoundsAndClamps) {
    // Seconds become whole milliseconds by rounding: 1.4996 s is 1499.6 ms and gives 1500, while
    // 0.4 ms gives 0. Negative and NaN inputs mean an endless wait, and 1e12 s is held at
    // 2147483648.
    struct {
        double seconds;
        uint32_t ms;
    } cases[] = {{0, 0},
                 {1.4996, 1500},
                 {0.0004, 0},
                 {-1, KV::infiniteWait},
                 {std::numeric_limits<double>::quiet_NaN(), KV::infiniteWait},
                 {1e12, 2147483648u},
                 {2147483.647, 2147483647u}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::secondsToWaitMs(c.seconds), c.ms) << c.seconds;
}

TEST(KvCodePages, ConvertWindows1252BothWays) {
    EXPECT_EQ(KV::toWide(1252, "a\x80", 2), u"a\u20AC");
    EXPECT_EQ(KV::toWide(65001, "\xC3\xBC", 2), u"\u00FC");
    const std::u16string wide = u"a\u20AC\u4E2D";
    // U+4E2D has no byte in this code page and comes out as a question mark.
    EXPECT_EQ(KV::wideToAnsi(wide.data(), wide.size()), "a\x80?");
}

TEST(KvCodePages, EndAtTheFirstNul) {
    EXPECT_EQ(KV::toWide(1252, "ab\0cd", 5), u"ab");
    EXPECT_EQ(KV::wideToUtf8(std::u16string(u"x\0y", 3)), "x");
}

TEST(KvCodePages, WideToUtf8JoinsSurrogatePairs) {
    EXPECT_EQ(KV::wideToUtf8(u"\U0001F600\u00FC"), "\xF0\x9F\x98\x80\xC3\xBC");
    // A high surrogate without its partner becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(KV::wideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(KvCodePages, UnknownCodePageThrows) {
    EXPECT_THROW(KV::toWide(4242424, "a", 1), KV::invalid_input);
}

} // namespace
