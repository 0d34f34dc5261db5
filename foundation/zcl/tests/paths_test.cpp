#include "foundation/zcl/paths.h"
#include "foundation/zcl/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using text_fn = zcl::stringLite (*)(const char*);

struct text_case {
    const char* input;
    const char* expected;
};

void check_table(text_fn fn, std::initializer_list<text_case> rows) {
    for (const text_case& r : rows)
        EXPECT_STREQ(fn(r.input).c_str(), r.expected) << r.input;
}

TEST(FilePathExt, ExtensionOfNameBeforeQuery) {
    check_table(zcl::file_path_ext, {{"dir/a.mp3?x=1", "mp3"},
                                     {"a.mp3?x=1.2", "2"},
                                     {"archive.zip|inner.flac", "flac"},
                                     {"README", ""},
                                     {"C:\\dir.d\\file", ""},
                                     {".hidden", "hidden"},
                                     {"", ""}});
}

TEST(FilePathSplit, NameWithoutExtension) {
    check_table(zcl::file_path_split, {{"C:\\music\\song.flac", "song"},
                                       {"C:\\music\\.hidden", ".hidden"},
                                       {"http://h/a.b.mp3?q=1", "a.b"},
                                       {"http://h/stream?x.y", "stream?x.y"},
                                       {"noext", "noext"}});
}

TEST(FilePathNames, NameParts) {
    check_table(zcl::file_path_name_with_ext, {{"http://h/dir/a.mp3?x=1", "a.mp3"}, {"a|b.flac", "b.flac"}});
    check_table(zcl::file_path_filename_of, {{"C:\\a\\b.mp3", "b.mp3"}, {"C:b.mp3", "C:b.mp3"}, {"x", "x"}});
    check_table(zcl::remove_ext_simple, {{"a/b.c/d", "a/b"}, {"abc", "abc"}});
    EXPECT_STREQ(zcl::filename_part("a\\b/c").c_str(), "b/c");
    EXPECT_STREQ(zcl::filename_part("a\\b/c", '/').c_str(), "c");
    EXPECT_EQ(zcl::file_path_name_offset("C:x"), 2u);
    EXPECT_EQ(zcl::file_path_name_offset("plain"), 0u);
}

TEST(StringBaseCutToParent, KeepsDriveRootAndTrailingSlash) {
    for (const text_case& r :
         {text_case{"C:\\dir\\file", "C:\\dir"}, text_case{"C:\\file", "C:\\"}, text_case{"C:file", "C:"},
          text_case{"dir/file", "dir/"}, text_case{"dir\\\\file", "dir"}, text_case{"file", ""}}) {
        zcl::stringLite s(r.input);
        zcl::string_base_cut_to_parent(s);
        EXPECT_STREQ(s.c_str(), r.expected) << r.input;
    }
}

TEST(FilePathParent, ParentFolders) {
    check_table([](const char* p) { return zcl::file_path_parent(zcl::stringLite(p)); },
                {{"C:\\dir", "C:\\"},
                 {"C:\\", ""},
                 {"C:\\a\\b", "C:\\a"},
                 {"file:///home/a", "file:///home"},
                 {"file:///a", "file:///"},
                 {"/home/a", "/home"},
                 {"/a", "/"},
                 {"/", ""},
                 {"name", ""}});
}

TEST(FilePathJoin, AddsOneSeparator) {
    EXPECT_STREQ(zcl::file_path_join("/music", "a.mp3").c_str(), "/music/a.mp3");
    EXPECT_STREQ(zcl::file_path_join("/music/", "a.mp3").c_str(), "/music/a.mp3");
    EXPECT_STREQ(zcl::file_path_join("x.zip|", "a.mp3").c_str(), "x.zip|a.mp3");
    EXPECT_STREQ(zcl::file_path_join("", "a.mp3").c_str(), "a.mp3");

    zcl::stringLite s;
    zcl::path_append_component(s, "home");
    zcl::path_append_component(s, "a");
    EXPECT_STREQ(s.c_str(), "/home/a");
}

TEST(Win32LongPath, PrefixesAsTextOnly) {
    for (const text_case& r :
         {text_case{"C:\\a", "\\\\?\\C:\\a"}, text_case{"\\\\srv\\share\\f", "\\\\?\\UNC\\srv\\share\\f"},
          text_case{"C:\\a\\..\\b", "C:\\a\\..\\b"}, text_case{"..\\x", "..\\x"},
          text_case{"\\\\?\\C:\\a", "\\\\?\\C:\\a"}}) {
        zcl::stringLite out("stale");
        zcl::win32_long_path(out, r.input);
        EXPECT_STREQ(out.c_str(), r.expected) << r.input;
        if (std::strncmp(r.input, "\\\\?", 3) != 0 && std::strstr(r.input, "..") == nullptr) {
            zcl::stringLite back;
            zcl::win32_short_path(back, out.c_str());
            EXPECT_STREQ(back.c_str(), r.input);
        }
    }
}

TEST(PathReplaceExtDmp, ReplacesOnlyTheFileNamesExtension) {
    check_table(zcl::path_replace_ext_dmp, {{"C:\\logs\\crash.txt", "C:\\logs\\crash.dmp"},
                                            {"C:\\logs.old\\crash", "C:\\logs.old\\crash.dmp"},
                                            {"C:\\logs\\crash", "C:\\logs\\crash.dmp"}});
}

zcl::stringLite plain(const char* text) {
    return zcl::validate_file_name(text, false, false, zcl::file_name_char_replacement);
}

TEST(ValidateFileName, PlainTable) {
    check_table(plain, {{"AC/DC: Live?", "AC-DC- Live"},
                        {"con", "con-"},
                        {"CON", "CON-"},
                        {"con.", "con-"},
                        {"???", "[unnamed]"},
                        {"", "[unnamed]"},
                        {" name. ", "name"},
                        {"a\"b*c<d>e|f", "a''bxc_d_e_f"},
                        {"tab\there", "tab_here"},
                        {"...", "_"},
                        {"..", "_"}});
}

TEST(ValidateFileName, ProtectedExtensionAndWildcards) {
    EXPECT_STREQ(zcl::validate_file_name("??.mp3", false, true, zcl::file_name_char_replacement).c_str(),
                 "[unnamed].mp3");
    EXPECT_STREQ(zcl::validate_file_name(" a .mp3", false, true, zcl::file_name_char_replacement).c_str(),
                 " a .mp3");
    EXPECT_STREQ(zcl::validate_file_name("*.mp3?", true, false, zcl::file_name_char_replacement).c_str(),
                 "*.mp3?");
    EXPECT_STREQ(zcl::validate_file_name("a/b*", true, false, zcl::file_name_char_replacement).c_str(),
                 "a-b*");
    EXPECT_STREQ(zcl::validate_file_name("..", false, true, zcl::file_name_char_replacement).c_str(), "_");
}

TEST(ValidateFileName, LookAlikeReplacements) {
    EXPECT_STREQ(
        zcl::validate_file_name("AC/DC: Live?", false, false, zcl::file_name_char_replacement_unicode)
            .c_str(),
        "AC\xE2\x88\x95"
        "DC\xE2\x88\xB6 Live\xEF\xBC\x9F");
}

TEST(ValidateFileName, ReplacementThatIsItselfForbiddenBecomesUnderscore) {
    auto bad = [](char) -> const char* { return "/"; };
    EXPECT_STREQ(zcl::validate_file_name("a:b", false, false, bad).c_str(), "a_b");
}

TEST(ValidateFileName, IllFormedBytesBecomeUnderscoresNotSeparators) {
    // Overlong encodings of '/' and '\', a lone continuation byte, an encoded
    // surrogate and a truncated sequence: each byte becomes '_' and the text
    // after them survives.
    check_table(plain, {{"a\xC0\xAF"
                         "b",
                         "a__b"},
                        {"a\xE0\x80\xAF"
                         "b",
                         "a___b"},
                        {"a\xF0\x80\x80\xAF"
                         "b",
                         "a____b"},
                        {"a\xC1\x9C"
                         "b",
                         "a__b"},
                        {"x\x80y", "x_y"},
                        {"s\xED\xA0\x80t", "s___t"},
                        {"end\xE2\x82", "end__"}});
}

TEST(ValidateFileName, NormalisesBeforeReplacing) {
    // Decomposed text is composed, and '<' followed by a combining long
    // solidus overlay composes to U+226E, so no '<' is left to replace.
    check_table(plain, {{"Cafe\xCC\x81/Bar", "Caf\xC3\xA9-Bar"},
                        {"a<\xCC\xB8"
                         "b",
                         "a\xE2\x89\xAE"
                         "b"}});
}

TEST(ValidateFileName, NoResultHoldsASeparatorOrControlByte) {
    const char* inputs[] = {"a\xC0\xAF\xE0\x80\xDC/\\|:", "\xC0\xAF",  "\xE0\x80\xAF\xE0\x81\x9C",
                            "\xEF\xBC\x8F\xCD\xBE",       "a\x01\x1F", "x\xF8\x88\x80\x80\xAF"};
    for (const char* in : inputs)
        for (bool wildcards : {false, true})
            for (bool protect : {false, true})
                for (auto fn : {zcl::file_name_char_replacement, zcl::file_name_char_replacement_unicode}) {
                    zcl::stringLite out = zcl::validate_file_name(in, wildcards, protect, fn);
                    EXPECT_EQ(std::strpbrk(out.c_str(), "/\\|:<>\""), nullptr) << out.c_str();
                    for (const char* p = out.c_str(); *p; ++p)
                        EXPECT_GE(static_cast<unsigned char>(*p), 32);
                    EXPECT_TRUE(zcl::utf8_is_valid(out.c_str(), out.length()));
                }
}

TEST(ValidateFileName, LimitsTo255BytesOnCharacterBoundaries) {
    std::string long_name;
    for (int i = 0; i < 200; ++i)
        long_name += "\xC3\xA9"; // 400 bytes
    zcl::stringLite cut = plain(long_name.c_str());
    EXPECT_EQ(cut.length(), 254u);
    EXPECT_TRUE(zcl::utf8_is_valid(cut.c_str(), cut.length()));

    zcl::stringLite kept =
        zcl::validate_file_name((long_name + ".flac").c_str(), false, true, zcl::file_name_char_replacement);
    EXPECT_LE(kept.length(), 255u);
    EXPECT_TRUE(zcl::string_ends_with(kept.c_str(), "\xC3\xA9.flac"));

    std::string exact(255, 'x');
    EXPECT_STREQ(plain(exact.c_str()).c_str(), exact.c_str());
}

} // namespace
