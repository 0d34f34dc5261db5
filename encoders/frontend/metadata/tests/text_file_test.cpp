// Text files: the size limit, byte-order marks and line ends, code-page
// detection by uchardet over texts that iconv encoded, and given code pages.
#include "encoders/frontend/metadata/text_file.h"

#include "encoders/frontend/tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// text (UTF-8) converted by iconv into charset, as a file of dir.
std::string encodedFile(const ScratchDir& dir, const std::string& name, const std::string& text,
                        const std::string& charset) {
    writeFile(dir.file(name + ".utf8"), text);
    EXPECT_EQ(
        shellOutput(dir.path(), "iconv -f UTF-8 -t " + charset + " -o '" + name + "' '" + name + ".utf8'"),
        "");
    return dir.file(name);
}

const char* kKorean = "안녕하세요. 오늘은 날씨가 정말 좋습니다.\n한국어 문장을 몇 줄 써 봅니다.\n"
                      "이 파일은 자동으로 인식되어야 합니다.\n";

} // namespace

TEST(TextFile, SizeLimitIsOneMebibyte) {
    ScratchDir dir;
    writeFile(dir.file("limit.txt"), std::string(1048576, 'a'));
    writeFile(dir.file("over.txt"), std::string(1048577, 'a'));
    EXPECT_EQ(loadTextFile(dir.file("limit.txt"), 65001).size(), 1048576u);
    EXPECT_EQ(errorOf([&] { loadTextFile(dir.file("over.txt"), 65001); }),
              dir.file("over.txt") + ": file too big");
    EXPECT_EQ(errorOf([&] { loadTextFile(dir.file("missing.txt"), 0); }),
              dir.file("missing.txt") + ": No such file or directory");
}

TEST(TextFile, MarksAndLineEndsAreRemovedAfterConversion) {
    ScratchDir dir;
    writeFile(dir.file("bom8.txt"), "\xEF\xBB\xBF"
                                    "first\r\nsecond\rthird\n\r\n");
    writeFile(dir.file("bom16.txt"), std::string("\xFF\xFE"
                                                 "h\0\xE9\0\r\0\n\0x\0",
                                                 12));
    writeFile(dir.file("nul.txt"), std::string("kept\r\n\0dropped\n", 15));
    EXPECT_EQ(loadTextFile(dir.file("bom8.txt"), 0), "first\nsecond\nthird\n\n");
    EXPECT_EQ(loadTextFile(dir.file("bom16.txt"), 0), "h\xC3\xA9\nx");
    EXPECT_EQ(loadTextFile(dir.file("nul.txt"), 65001), "kept\n");
}

TEST(TextFile, DetectedTextsReadBackAsTheOriginal) {
    ScratchDir dir;
    struct Case {
        const char* text;
        const char* charset;
    };
    const Case cases[] = {
        {kKorean, "EUC-KR"},
        {"Привет, мир. Это проверка кодировки текста для файла.\n", "CP1251"},
        {"Привет, мир. Это проверка кодировки текста для файла.\n", "MAC-CYRILLIC"},
        {"日本語のテキストです。こんにちは、世界。今日はいい天気ですね。\n", "SHIFT_JIS"},
        {"plain ascii\n", "ASCII"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadTextFile(encodedFile(dir, c.charset, c.text, c.charset), 0), c.text) << c.charset;
}

TEST(TextFile, GivenCodePageIsUsedWithoutDetection) {
    ScratchDir dir;
    // Short Shift-JIS that a detector could take for another charset.
    std::string text = "トラック\n";
    std::string path = encodedFile(dir, "sjis.txt", text, "SHIFT_JIS");
    EXPECT_EQ(loadTextFile(path, 932), text);
    // Latin-1 bytes read as code page 1252; a byte that 1252 leaves unmapped
    // becomes U+FFFD instead of failing.
    writeFile(dir.file("latin.txt"), "caf\xE9 \x81");
    EXPECT_EQ(loadTextFile(dir.file("latin.txt"), 1252), "caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST(TextFile, UnknownCharsetsAreRefused) {
    ScratchDir dir;
    // HZ is detected, has a code page, but glibc cannot convert it.
    writeFile(dir.file("hz.txt"), "~{<:Ky2;S{~}~{VPND~}~{SVVP~}~{M<~} ~{D_Ul~}~{5D~}~{JG~}~{JB~}\n");
    EXPECT_EQ(errorOf([&] { loadTextFile(dir.file("hz.txt"), 0); }),
              dir.file("hz.txt") + ": unknown charset");
    // A given code page that nothing converts would read as an empty text.
    writeFile(dir.file("any.txt"), "text\n");
    EXPECT_EQ(errorOf([&] { loadTextFile(dir.file("any.txt"), 12345); }),
              dir.file("any.txt") + ": unknown charset");
    writeFile(dir.file("empty.txt"), "");
    EXPECT_EQ(errorOf([&] { loadTextFile(dir.file("empty.txt"), 0); }),
              dir.file("empty.txt") + ": cannot detect code page");
}

TEST(TextFile, CodePageFromName) {
    const std::pair<const char*, int> cases[] = {
        {"WINDOWS-1252", 1252},
        {"ISO-8859-15", 28605},
        {"EUC-KR", 51949},
        {"MAC-CYRILLIC", 10007},
        {"ASCII", 20127},
        {"UTF-8", 65001},
        {"UTF-16", 0},
        {"SHIFT_JIS", 932},
        {"BIG5", 950},
        {"KOI8-R", 20866},
        {"HZ-GB-2312", 52936},
        {"GB18030", 54936},
        {"IBM855", 855},
        {"CP-866", 866},
        {"ISO-2022-JP", 50220},
        {"ISO-2022-KR", 50225},
        {"ISO-2022-CN", 50227},
        {"ISO-2022-XX", -1},
        {"EUC-JP", 51932},
        {"EUC-TW", 51950},
        {"EUC-XX", -1},
        {"MAC-CENTRALEUROPE", 10029},
        {"MAC-ROMAN", -1},
        {"windows-1252", -1},
        {"UHC", 949},
        {"VISCII", -1},
        {"", -1},
        {"WINDOWS-99999999999", -1},
    };
    for (const auto& [name, codePage] : cases)
        EXPECT_EQ(codePageFromName(name), codePage) << name;
    EXPECT_EQ(codePageFromName(nullptr), -1);
}

TEST(TextFile, DecodeText) {
    // UTF-16LE code units; an odd last byte is left out.
    EXPECT_EQ(decodeText(0, "A\0\xAC\x20z", 5), "A\xE2\x82\xAC");
    EXPECT_EQ(decodeText(65001, "ok\xFF", 3), "ok\xEF\xBF\xBD");
    EXPECT_EQ(decodeText(12345, "text", 4), "");
    EXPECT_TRUE(isKnownCodePage(932));
    EXPECT_FALSE(isKnownCodePage(52936));
}
