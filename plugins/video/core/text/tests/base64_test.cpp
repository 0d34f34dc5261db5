#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "plugins/video/core/text/base64.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

} // namespace

TEST(Base64, EncodeForms) {
    struct Case {
        std::string bytes;
        const char* standard;
        const char* url;
    } cases[] = {{"", "", ""},
                 {"A", "QQ==", "QQ.."},
                 {"AB", "QUI=", "QUI."},
                 {"ABC", "QUJD", "QUJD"},
                 {"\xFB\xFF", "+/8=", "-_8."}};
    for (const Case& c : cases) {
        EXPECT_EQ(util::Base64Encode(c.bytes), c.standard);
        EXPECT_EQ(util::Base64UrlEncode(c.bytes), c.url);
        EXPECT_EQ(util::Base64Decode(c.standard), c.bytes);
        EXPECT_EQ(util::Base64UrlDecode(c.url), c.bytes);
    }
}

TEST(Base64, DecodePaddingAndInvalidCharacters) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {{"QQ==", "A"}, {"QQ=", "A"}, {"QQ", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"},
                 {"QU JD", ""}, {"QQ==\n", ""}, {"-_8.", ""}, {"QQ\xC3\xA9", ""}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(util::Base64Decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(util::Base64UrlDecode("-_8."), "\xFB\xFF");
}

TEST(Base64, MatchesCoreutilsOnRandomData) {
    video_test::TestDir dir;
    std::mt19937 random(135);
    std::string data(64 * 1024, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(dir / "data", std::ios::binary) << data;
    std::string expected = run("base64 -w 0 " + dir / "data");
    EXPECT_EQ(util::Base64Encode(data), expected);
    EXPECT_EQ(util::Base64Decode(expected), data);
}

TEST(JsonEscape, SpecialCharacters) {
    EXPECT_EQ(util::JsonEscape("C:\\x"), "C:\\\\x");
    EXPECT_EQ(util::JsonEscape("a/b"), "a\\/b");
    EXPECT_EQ(util::JsonEscape("say \"hi\"\n"), "say \\\"hi\\\"\\n");
    EXPECT_EQ(util::JsonEscape("\x01\x1f"), "\\u0001\\u001F");
    EXPECT_EQ(util::JsonEscape("\xC3\xA9"), "\xC3\xA9");
}

TEST(JsonEscape, EveryControlByteReadsBackThroughJq) {
    video_test::TestDir dir;
    std::string all;
    for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
    all += "\"\\/\xC3\xA9 end";
    std::ofstream(dir / "item.json", std::ios::binary) << "{\"t\":\"" << util::JsonEscape(all) << "\"}";
    // jq re-encodes the string; python3 compares it with the bytes given.
    std::ofstream(dir / "expected.bin", std::ios::binary) << all;
    const std::string command = "jq -e -j .t " + dir / "item.json" + " > " + dir / "got.bin" + " && cmp -s " +
                                dir / "got.bin" + " " + dir / "expected.bin";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
