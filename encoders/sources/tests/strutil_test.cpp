// Formatting into strings and destructive splitting.
#include "encoders/sources/strutil.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// These tests check formatted text against literals and, at several lengths, against its own
// input, and check that splitting keeps empty tokens in the narrow and wide forms alike.
TEST(FormatString, ShortAndLongTextsAreWhole) {
    EXPECT_EQ(formatString("Unknown channel: %u", 23u), "Unknown channel: 23");
    // The first three lengths straddle 128 and the last is far beyond it, so text cut at a buffer
    // edge would show.
    for (size_t length : {127u, 128u, 129u, 5000u}) {
        std::string text(length, 'x');
        EXPECT_EQ(formatString("%s", text.c_str()), text) << length;
    }
    EXPECT_EQ(formatString("%s", ""), "");
}

TEST(FormatWideString, FormatsWideText) {
    EXPECT_EQ(formatWideString(L"%ls %d", L"track", 7), L"track 7");
    std::wstring text(1000, L'y');
    EXPECT_EQ(formatWideString(L"%ls", text.c_str()), text);
}

std::vector<std::string> split(std::string text, const char* delimiters) {
    std::vector<std::string> tokens;
    // The splitter works inside this buffer, so text is taken by value and tokens are copied out
    // before it goes away.
    char* cursor = text.data();
    while (char* token = strsep_compat(&cursor, delimiters))
        tokens.push_back(token);
    return tokens;
}

TEST(Strsep, ConsecutiveDelimitersGiveEmptyTokens) {
    EXPECT_EQ(split("a==b", "="), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split("whole", "="), std::vector<std::string>{"whole"});
    EXPECT_EQ(split("k=v,w", "=,"), (std::vector<std::string>{"k", "v", "w"}));
    EXPECT_EQ(strsep_compat(static_cast<char**>(nullptr), "="), nullptr);
}

TEST(Strsep, WideTwinSplitsAlike) {
    std::wstring text = L"a==b";
    wchar_t* cursor = text.data();
    std::vector<std::wstring> tokens;
    while (wchar_t* token = strsep_compat(&cursor, L"="))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"", L"b"}));
    // After "b" no delimiter is left, so the cursor becomes null, and that ends the loop.
    EXPECT_EQ(cursor, nullptr);
}

} // namespace
