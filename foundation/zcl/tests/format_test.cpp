#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/format.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const GUID sample{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(GuidText, FormatsUpperCaseWithoutBraces) {
    EXPECT_STREQ(zcl::guid_to_text(sample).c_str(), "01234567-89AB-CDEF-FEDC-BA9876543210");
}

TEST(GuidText, FixedBufferHoldsTheSameTextEndedByNul) {
    const GUID guids[] = {sample, zcl::guid_null,
                          GUID{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                          GUID{0x0000000A, 0x00B0, 0x0C00, {0x0D, 0, 0, 0, 0, 0, 0, 0xE0}}};
    for (const GUID& g : guids) {
        char text[zcl::guid_text_length + 1];
        std::memset(text, 'x', sizeof(text));
        zcl::guid_to_text(g, text);
        EXPECT_EQ(text[zcl::guid_text_length], 0);
        EXPECT_STREQ(text, zcl::guid_to_text(g).c_str());
        EXPECT_EQ(zcl::text_to_guid(text), g) << text;
    }
}

TEST(GuidText, ParsesWithOrWithoutBracesDashesAndCase) {
    for (const char* text : {"01234567-89AB-CDEF-FEDC-BA9876543210", "{01234567-89ab-cdef-fedc-ba9876543210}",
                             "0123456789ABCDEFFEDCBA9876543210", "{0123456789abcdeffedcba9876543210}trailing",
                             "01234567--89AB-CDEF-FEDC-BA9876543210"})
        EXPECT_EQ(zcl::text_to_guid(text), sample) << text;
}

TEST(GuidText, TooShortGivesTheZeroGuid) {
    EXPECT_EQ(zcl::text_to_guid("0123456789ABCDEFFEDCBA98765432"), zcl::guid_null); // 30 digits
    EXPECT_EQ(zcl::text_to_guid("{01234567-89AB-CDEF-FEDC-BA98765432}10"), zcl::guid_null);
    EXPECT_EQ(zcl::text_to_guid(""), zcl::guid_null);
}

TEST(GuidText, PartialTextKeepsWhatItReachesAndZeroesTheRest) {
    const struct {
        const char* text;
        const char* read;
    } cases[] = {
        {"1C0802F7", "1C0802F7-0000-0000-0000-000000000000"},
        {"{1C0802F7-12", "1C0802F7-0012-0000-0000-000000000000"},
        {"01234567-89AB-CDEF-FEDC-BA98765432", "01234567-89AB-CDEF-FEDC-00BA98765432"},
        {"{01234567-89AB-CDEF-FEDC-BA9876543210}", "01234567-89AB-CDEF-FEDC-BA9876543210"},
        {"", "00000000-0000-0000-0000-000000000000"},
        {"{}", "00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zcl::guid_to_text(zcl::text_to_guid_partial(c.text)).c_str(), c.read) << c.text;
}

TEST(GuidText, StrayCharactersCountAsZero) {
    GUID g = zcl::text_to_guid("x1234567-89AB-CDEF-FEDC-BA9876543210");
    EXPECT_EQ(g.Data1, 0x01234567u);
}

TEST(Bytes16ToHex, TwoDigitsPerByteInOrder) {
    const uint8_t bytes[16] = {0x00, 0x01, 0xAB, 0xFF, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x7F};
    EXPECT_STREQ(zcl::bytes16_to_hex(bytes).c_str(), "0001ABFF0405060708090A0B0C0D0E7F");
}

TEST(Base64, EncodesWithPadding) {
    struct row {
        const char* in;
        const char* out;
    };
    for (const row& r : {row{"abc", "YWJj"}, row{"ab", "YWI="}, row{"a", "YQ=="}, row{"", ""},
                         row{"\xFF\xFE\xFD\xFC", "//79/A=="}}) {
        zcl::stringLite s("old text");
        zcl::base64_encode(s, r.in, std::strlen(r.in));
        EXPECT_STREQ(s.c_str(), r.out) << r.in;
    }
    zcl::stringLite s("x=");
    zcl::base64_encode_append(s, "abc", 3);
    EXPECT_STREQ(s.c_str(), "x=YWJj");
}

TEST(Base64, DecodesSkippingForeignBytes) {
    struct row {
        const char* in;
        std::string out;
    };
    for (const row& r : {row{"YQ==", "a"}, row{"YW Jj", "abc"}, row{"YW\r\nJj\n", "abc"}, row{"YWI", "ab"},
                         row{"Y", ""}, row{"", ""}, row{"//79/A==", "\xFF\xFE\xFD\xFC"}}) {
        EXPECT_EQ(zcl::base64_decoded_size(r.in), r.out.size()) << r.in;
        zcl::mem_block block = zcl::base64_decode(r.in);
        EXPECT_EQ(std::string(block.as<char>(), block.size), r.out) << r.in;
    }
}

TEST(Base64, RoundTripsAllByteValues) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    zcl::stringLite text;
    zcl::base64_encode(text, bytes.data(), bytes.size());
    zcl::mem_block back = zcl::base64_decode(text.c_str());
    EXPECT_EQ(std::string(back.as<char>(), back.size), bytes);
}

TEST(StringBaseAddEscaped, FormEscapesEverythingButWordCharacters) {
    zcl::stringLite s("q=");
    zcl::string_base_add_escaped(s, "a b_C9-\xC3\xA9&");
    EXPECT_STREQ(s.c_str(), "q=a+b_C9%2D%C3%A9%26");
}

TEST(FormatFileSize, ThreeSignificantDigitsTruncated) {
    struct row {
        uint64_t bytes;
        const char* text;
        uint64_t divisor;
    };
    const row rows[] = {
        {0, "0 B", 1},
        {1000, "1000 B", 1},
        {1023, "1023 B", 1},
        {1024, "1 KB", 1024},
        {1536, "1.5 KB", 1024},
        {1535, "1.49 KB", 1024},
        {10752, "10.5 KB", 1024},
        {123456789, "117 MB", 1048576},
        {1048576 + 10486, "1.01 MB", 1048576},
        {uint64_t(1) << 50, "1024 TB", uint64_t(1) << 40},
        {UINT64_MAX, "16777215 TB", uint64_t(1) << 40},
    };
    for (const row& r : rows) {
        uint64_t divisor = 0;
        EXPECT_STREQ(zcl::format_file_size(r.bytes, &divisor).c_str(), r.text) << r.bytes;
        EXPECT_EQ(divisor, r.divisor) << r.bytes;
    }
}

TEST(FormatTimeSpan, WeeksDaysAndClock) {
    struct row {
        uint64_t seconds;
        const char* text;
    };
    for (const row& r : {row{0, "0:00"}, row{65, "1:05"}, row{3599, "59:59"}, row{3600, "1:00:00"},
                         row{3725, "1:02:05"}, row{86400, "1d 0:00:00"}, row{90061, "1d 1:01:01"},
                         row{604800, "1wk 0d 0:00:00"}, row{700000, "1wk 1d 2:26:40"}})
        EXPECT_STREQ(zcl::format_time_span(r.seconds).c_str(), r.text) << r.seconds;
}

TEST(FormatTimeSpan, TheLargestCountOfSecondsFitsTheInlineText) {
    const char* expected = "30500568904943wk 0d 7:00:15";
    EXPECT_STREQ(zcl::format_time_span_inline(UINT64_MAX).c_str(), expected);
    EXPECT_STREQ(zcl::format_time_span(UINT64_MAX).c_str(), expected);
    EXPECT_STREQ(zcl::format_time_span_inline(3725).c_str(), "1:02:05");
}

TEST(FormatTimeSpanFraction, RoundsToTheDecimals) {
    EXPECT_STREQ(zcl::format_time_span_fraction(65.5, 3).c_str(), "1:05.500");
    EXPECT_STREQ(zcl::format_time_span_fraction(-1.25, 1).c_str(), "-0:01.3");
    EXPECT_STREQ(zcl::format_time_span_fraction(59.9996, 3).c_str(), "1:00.000");
    EXPECT_STREQ(zcl::format_time_span_fraction(7.0, 0).c_str(), "0:07.0");
    EXPECT_STREQ(zcl::format_time_span_fraction(0.05, 2).c_str(), "0:00.05");
}

class FileTimeText : public ::testing::Test {
protected:
    // Pin the zone so that local and UTC forms differ by a known offset.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_had_tz = tz != nullptr;
        if (m_had_tz) m_old_tz = tz;
        setenv("TZ", "UTC-2", 1);
        tzset();
    }
    void TearDown() override {
        if (m_had_tz)
            setenv("TZ", m_old_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool m_had_tz = false;
    std::string m_old_tz;
};

// 2021-03-04 05:06:07.089 UTC in 100 ns units since 1601.
constexpr uint64_t sample_time = (uint64_t(1614834367) + 11644473600ull) * 10000000ull + 890000;

TEST_F(FileTimeText, LocalUtcAndMilliseconds) {
    EXPECT_STREQ(zcl::filetime_to_text_utc(sample_time).c_str(), "2021-03-04 05:06:07");
    EXPECT_STREQ(zcl::filetime_to_text(sample_time).c_str(), "2021-03-04 07:06:07");
    EXPECT_STREQ(zcl::filetime_to_text_ms(sample_time).c_str(), "2021-03-04 07:06:07.089");
    EXPECT_STREQ(zcl::filetime_to_text_utc(1).c_str(), "1601-01-01 00:00:00");
}

TEST_F(FileTimeText, ZeroAndOutOfRangeAreInvalid) {
    EXPECT_STREQ(zcl::filetime_to_text(0).c_str(), "<invalid timestamp>");
    EXPECT_STREQ(zcl::filetime_to_text_utc(0).c_str(), "<invalid timestamp>");
    EXPECT_STREQ(zcl::filetime_to_text_ms(uint64_t(1) << 63).c_str(), "<invalid timestamp>");
}

TEST(FormatWin32Error, SystemTextThenHexCode) {
    EXPECT_STREQ(zcl::format_win32_error(ENOENT).c_str(), "No such file or directory (0x00000002)");
    EXPECT_STREQ(zcl::format_win32_error(0xDEADBEEF).c_str(), "Unknown error code (0xDEADBEEF)");
}

TEST(Crc32NoCase, HashesLowerCasedText) {
    EXPECT_EQ(zcl::crc32_nocase("123456789"), 0xCBF43926u);
    EXPECT_EQ(zcl::crc32_nocase("HeLLo \xC3\x89T\xC3\x89"),
              zcl::crc32_update(0, "hello \xC3\xA9t\xC3\xA9", 11));
    EXPECT_EQ(zcl::crc32_nocase("ABCdef", 3), zcl::crc32_update(0, "abc", 3));
    // An ill-formed byte ends the text.
    EXPECT_EQ(zcl::crc32_nocase("AB\xFF"
                                "CD"),
              zcl::crc32_update(0, "ab", 2));
}

} // namespace
