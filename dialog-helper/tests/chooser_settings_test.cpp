// What each dialog's chooser is set up with: filters, the chosen filter, the
// start folder, the name and the replace question.
#include "dialog-helper/chooser_settings.h"

#include <gtest/gtest.h>

namespace {

using tam_helper::chooserFilter;
using tam_helper::chooserSettings;
using kind = chooserSettings::kind;

// The text alternates filter names and pattern lists, split at each bar. Blanks around a pattern
// are trimmed, and a last name with no patterns after it, here Dangling, yields no filter.
TEST(ChooserSettings, FilterTextBecomesCaseFreeFilters) {
    EXPECT_EQ(tam_helper::parseFilters("Audio| *.flac ;*.Mp3|All files|*.*|Dangling"),
              (std::vector<chooserFilter>{{"Audio", {"*.[fF][lL][aA][cC]", "*.[mM][pP]3"}}, {"All files", {"*"}}}));
    // No text means no filters: the parser puts in no default of its own.
    EXPECT_EQ(tam_helper::parseFilters(""), std::vector<chooserFilter>{});
    // A pattern that brings its own bracket expression is not rewritten.
    EXPECT_EQ(tam_helper::caseFreeGlob("*.[ch]"), "*.[ch]");
    // Each letter becomes a bracket pair of its two cases, while wildcards, dots and digits pass
    // through, so *.Mp3 above gives *.[mM][pP]3.
    EXPECT_EQ(tam_helper::caseFreeGlob("song?.wav"), "[sS][oO][nN][gG]?.[wW][aA][vV]");
}

// The arguments of one fileChooser call and the settings they must give. The default type counts
// filters from one and zero means none, while current_filter in the expected settings counts from
// zero.
struct fileCase {
    const char* name;
    uint32_t defaultType;
    std::optional<std::string> extension, title, directory;
    std::string fileName;
    bool save, multiple;
    chooserSettings expected;
};

// Builds the expected settings of a case. The two filters are fixed to what "A|*.a|B|*.b" parses
// to, so the test has to pass that same text for every row.
chooserSettings settings(kind action, const char* title, bool multiple, int filter, const char* folder,
                         const char* name, bool confirm) {
    chooserSettings s;
    s.action = action;
    s.title = title;
    s.multiple = multiple;
    s.filters = {{"A", {"*.[aA]"}}, {"B", {"*.[bB]"}}};
    s.current_filter = filter;
    s.current_folder = folder;
    s.current_name = name;
    s.confirm_overwrite = confirm;
    return s;
}

// With two filters, type 2 selects index 1, while 0 and 3 both give -1. A save name that is a path
// overrules the directory: /m/lists/a.m3u8 starts in /m/lists, not /elsewhere/, and /a.m3u8 keeps
// "/" as its folder.
const fileCase fileCases[] = {
    {"OpenCountsTheDefaultTypeFromOne", 2, {}, {}, "/x/", "ignored", false, false,
     settings(kind::open, "Open", false, 1, "/x/", "", false)},
    {"TypeZeroOrPastTheLastChoosesNone", 3, {}, "T", {}, "", false, true,
     settings(kind::open, "T", true, -1, "", "", false)},
    {"SaveIsSingleAndAsksBeforeReplacing", 1, "txt", {}, "/x/", "a.txt", true, true,
     settings(kind::save, "Save As", false, 0, "/x/", "a.txt", true)},
    {"SaveOfAPathStartsInItsFolder", 0, {}, {}, "/elsewhere/", "/m/lists/a.m3u8", true, false,
     settings(kind::save, "Save As", false, -1, "/m/lists", "a.m3u8", true)},
    {"SaveInTheRootFolder", 0, {}, {}, {}, "/a.m3u8", true, false,
     settings(kind::save, "Save As", false, -1, "/", "a.m3u8", true)},
    {"TheExtensionCompletesANameWithoutOne", 0, "m3u8", {}, {}, "list", true, false,
     settings(kind::save, "Save As", false, -1, "", "list.m3u8", true)},
    {"ANameWithAnExtensionKeepsIt", 0, "m3u8", {}, {}, "list.pls", true, false,
     settings(kind::save, "Save As", false, -1, "", "list.pls", true)},
};

class FileChoosers : public testing::TestWithParam<fileCase> {};

TEST_P(FileChoosers, AreSetUpFromTheRequest) {
    const fileCase& c = GetParam();
    EXPECT_EQ(tam_helper::fileChooser("A|*.a|B|*.b", c.defaultType, c.extension, c.title, c.directory, c.fileName,
                                      c.save, c.multiple),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileChoosers, testing::ValuesIn(fileCases),
                         [](const testing::TestParamInfo<fileCase>& info) { return info.param.name; });

// A folder chooser keeps the start folder as given, with its closing slash, and has neither
// filters nor a name.
TEST(ChooserSettings, FolderChoosersChooseFolders) {
    chooserSettings expected;
    expected.action = kind::folder;
    expected.title = "Browse for Folder";
    expected.multiple = true;
    expected.current_folder = "/x/";
    EXPECT_EQ(tam_helper::folderChooser("Browse for Folder", "/x/", true), expected);

    // The file-aware one saves that file in the folder the user picks.
    chooserSettings withFile;
    withFile.action = kind::save;
    withFile.title = "Where";
    withFile.current_folder = "/x/";
    withFile.current_name = "a.cue";
    withFile.confirm_overwrite = true;
    EXPECT_EQ(tam_helper::folderWithFileChooser("Where", "/x/", "a.cue"), withFile);
}

// The answer of a save chooser takes the chosen filter's extension where the
// typed name has none of the filters' formats, whatever the chooser.
TEST(ChooserSettings, ASavedNameWithoutAFormatsExtensionTakesTheChosenFiltersOne) {
    // Chosen filters are indexes into this list: 0 is m3u8, 1 is pls and 2 is the one that matches
    // everything.
    const std::vector<chooserFilter> filters =
        tam_helper::parseFilters("m3u8 files|*.m3u8|pls files|*.pls|All files|*.*");
    struct row {
        std::string typed;
        int chosen;
        std::string answered;
    };
    // Only a known format counts as an extension: my.mix becomes my.mix.m3u8, yet mix.PLS stays
    // although m3u8 is chosen. Dots in a folder name or at the start of a name do not count
    // either. The last three rows leave the name alone, as filter 2 has no extension to give and
    // -1 and 7 are outside the list.
    for (const row& r : {row{"/m/mix", 0, "/m/mix.m3u8"}, row{"/m/my.mix", 0, "/m/my.mix.m3u8"},
                         row{"/m/mix.m3u8", 0, "/m/mix.m3u8"}, row{"/m/mix.PLS", 0, "/m/mix.PLS"},
                         row{"/m/mix", 1, "/m/mix.pls"}, row{"/m/.hidden", 1, "/m/.hidden.pls"},
                         row{"/m.d/mix", 0, "/m.d/mix.m3u8"},                          row{"/m/mix", 2, "/m/mix"}, row{"/m/mix", -1, "/m/mix"}, row{"/m/mix", 7, "/m/mix"}})
        EXPECT_EQ(ui::gtk::with_filter_extension(r.typed, filters, r.chosen), r.answered)
            << r.typed << " with filter " << r.chosen;
}

} // namespace
