// Auto-complete of paths in an edit, against a temporary folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

constexpr int kPathDialog = 136;
constexpr int kPath = 95;

constexpr DialogItem kPathItems[] = {
    {kPath, "Edit", "", 10, 10, 200, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {IDOK, "Button", "OK", 10, 40, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate kPathTemplate{
    .id = kPathDialog, .cx = 220, .cy = 60, .style = WS_POPUP, .caption = "Path", .items = kPathItems};

class AutoCompleteTest : public DialogTest {
protected:
    AutoCompleteTest() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tam_autocomplete_XXXXXX";
        folder = mkdtemp(pattern);
        for (const char* name : {"a.jpg", "a.png", "b.txt"})
            std::ofstream(folder / name) << "x";
        register_dialog(module(), &kPathTemplate);
        dlg = open(kPathDialog);
        edit = GetDlgItem(dlg, kPath);
        EXPECT_EQ(SHAutoComplete(edit, SHACF_FILESYS_ONLY), 0);
    }
    ~AutoCompleteTest() override { std::filesystem::remove_all(folder); }

    // Counts the edit's EN_CHANGE notifications since g_commands was last cleared; each comparison
    // adds 0 or 1.
    int changes() const {
        int n = 0;
        for (const command& c : g_commands)
            n += c.id == kPath && c.code == EN_CHANGE;
        return n;
    }

    std::filesystem::path folder;
    HWND dlg = nullptr;
    HWND edit = nullptr;
};

TEST_F(AutoCompleteTest, TypingAPathListsTheMatchingNamesAndEnterTakesOne) {
    // The part after the last slash is the prefix: "a." matches two of the three files. The list
    // holds bare names, without the folder.
    drv.type(kPath, folder.string() + "/a.");
    EXPECT_EQ(detail::auto_complete_items(edit), (std::vector<std::string>{"a.jpg", "a.png"}));
    // Typing has already sent its own changes. Clearing here leaves only those made by taking an
    // item.
    g_commands.clear();
    drv.key("Down");
    // Down moves to the first item, and Enter puts its name in place of "a." while the folder part
    // stays.
    drv.key("Enter");
    EXPECT_EQ(drv.text(kPath), folder.string() + "/a.jpg");
    EXPECT_GE(changes(), 1);
    // The list had Enter, not the dialog's default button.
    for (const command& c : g_commands)
        EXPECT_NE(c.id, IDOK);
    EXPECT_TRUE(detail::auto_complete_items(edit).empty());
    // With the list closed, Enter is the dialog's again.
    drv.key("Enter");
    // Only the last command is compared, because earlier ones from taking the item are still in
    // the record.
    EXPECT_EQ(g_commands.back(), (command{IDOK, BN_CLICKED}));
}

TEST_F(AutoCompleteTest, EscapeClosesTheListAndUnknownFoldersListNothing) {
    drv.type(kPath, folder.string() + "/b");
    EXPECT_EQ(detail::auto_complete_items(edit), (std::vector<std::string>{"b.txt"}));
    g_commands.clear();
    drv.key("Escape");
    EXPECT_TRUE(detail::auto_complete_items(edit).empty());
    // Escape is used up by the list: the text does not change and no IDCANCEL reaches the dialog.
    EXPECT_TRUE(g_commands.empty());
    // Typing continues after the text already there, so the old path has to go before a new one is
    // typed.
    SetWindowText(edit, "");
    drv.type(kPath, folder.string() + "/missing/a");
    EXPECT_TRUE(detail::auto_complete_items(edit).empty());
}

} // namespace
} // namespace dialog_test
