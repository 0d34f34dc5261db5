// The criteria drop-down and the font drop-down of the options pages as a
// user meets them: the repository's names shown in submenus by their parts,
// the chosen entry shown by its last part (its full name when that part is
// not unique, marked when it is gone), the editor behind "Configure", and the
// font shown by face and size with the chooser behind its last item.
#include "plugins/video/ui/options/criteria_combo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/options/font_combo.h"
#include "plugins/video/ui/options/options.h"

namespace {

using namespace ui;

// Clicks go to this id, and the window behind it is taken over by a new combo object in each test.
constexpr int kCombo = 702;
constexpr DialogItem kItems[] = {
    {kCombo, "ComboBox", "", 10, 10, 120, 80, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
};
constexpr DialogTemplate kDialog{
    .id = 8892, .cx = 180, .cy = 100, .style = WS_POPUP | WS_CAPTION, .caption = "Criteria", .items = kItems};

// The address of the static is a module handle of this file's own, used both to register the
// template and to open it.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// Records each WM_COMMAND the dialog receives, in order. The font test reads it to see what the
// combo asks of its parent; SetUp empties it.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;

INT_PTR dialog_proc(HWND, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND) g_commands.emplace_back(wparam, lparam);
    return FALSE;
}

// One repository for the whole run: it is registered with the manager once, and set_names replaces
// its contents for each test.
cr::repo::cfgex_repo& storage() {
    static cr::repo::cfgex_repo repo(GUID{0x7a1c0101, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}});
    return repo;
}
// The stored choice, which also outlives the single test. SetUp puts it back to "Default", or a
// name applied by one test would be the start of the next.
cfgex::string g_chosen("test.options.criteria", {0x7a1c0102, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}, "Default");

void set_names(const std::vector<std::string>& names) {
    util::json::Array list;
    for (const std::string& n : names)
        list.push_back(util::json::Object{{"name", n}});
    storage().set(list);
}

// The menu as lines: a submenu "name/" with its items indented below, a
// checked item or submenu marked "*", a separator "-".
void describe(HMENU menu, std::vector<std::string>& out, const std::string& indent = "") {
    for (const auto& item : detail::menu_items(menu)) {
        if (item.separator) {
            out.push_back(indent + "-");
            continue;
        }
        // A submenu can carry the mark as well as an item, which lets a test see the path to the
        // chosen entry from the top level.
        const std::string mark = (item.state & MFS_CHECKED) ? "*" : "";
        if (item.submenu) {
            out.push_back(indent + mark + item.text + "/");
            describe(item.submenu, out, indent + "  ");
        } else {
            out.push_back(indent + mark + item.text + " " + std::to_string(item.id));
        }
    }
}

// The first call gives 91'000'000 and the next 92'000'000, so each fixture's driver starts later
// than the one before it and no two start at the same value.
uint64_t next_start() {
    static uint64_t start = 90'000'000;
    return start += 1'000'000;
}

// Each test fills the repository and the stored choice first and then calls attach(), as the box
// takes its pending name when it is made. After that, menu() opens the drop-down and may pick an
// entry, and shown() reads the text of the closed combo.
class CriteriaDropDown : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        static const bool registered = [] {
            cr::repo::TheMgr()->AddStoredRepo("optionstest", storage(), {});
            return register_dialog(module(), &kDialog) != FALSE;
        }();
        ASSERT_TRUE(registered);
        g_commands.clear();
        g_chosen.set("Default");
        dialog = drv.window({.dialog = kDialog.id, .module = module(), .proc = dialog_proc});
        combo = GetDlgItem(dialog, kCombo);
    }
    void TearDown() override {
        // The handler set by a test refers to that test's local variables, so it must be removed
        // before the next test can open the editor.
        cr::repo::SetEditDialog(nullptr);
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    // A combo made as a page opens: its pending name the stored one.
    void attach() {
        // On a second call within a test, the assignment destroys the previous box before the new
        // one subclasses the same window.
        box = std::make_unique<options::CriteriaComboBox>("optionstest", g_chosen, 32888);
        ASSERT_TRUE(box->SubclassWindow(combo));
        box->refresh();
    }
    // Returns the lines of the menu and picks the entry with the given text; without one the menu
    // is dismissed. The lines are taken first, while the menu is still open.
    std::vector<std::string> menu(std::string_view choice = {}) {
        std::vector<std::string> lines;
        drv.expect_menu([&](test::Menu& m) {
            describe(m.handle(), lines);
            if (choice.empty())
                m.dismiss();
            else
                m.choose(choice);
        });
        drv.click(kCombo);
        // Moves the time past the guard against reopening, so that the next call's click opens the
        // menu again.
        drv.advance(options::CComboBoxMenuDropDown::kReopenGuardMs);
        return lines;
    }
    std::string shown() {
        char buffer[256] = {};
        GetWindowText(combo, buffer, sizeof buffer);
        return buffer;
    }

    test::Driver drv{next_start()};
    HWND dialog = nullptr, combo = nullptr;
    std::unique_ptr<options::CriteriaComboBox> box;
};

TEST(CriteriaNames, SplitAtSingleBarsOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
    } const cases[] = {
        {"A|B", {"A", "B"}},  {"A||B", {"A|B"}},     {" A | B ", {"A", "B"}},   {"", {""}},
        {"x$", {"x"}},        {"A$|B$", {"A", "B"}}, {"A|||B|C", {"A|B", "C"}}, {"|", {"", ""}},
        {"plain", {"plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(options::CriteriaComboBox::path_parts(c.name), c.parts);
    }
    EXPECT_EQ(options::CriteriaComboBox::path_parts(std::string(64 * 1024, '|')),
              std::vector<std::string>{"|"})
        << "64 KiB of bars are one run";
}

TEST_F(CriteriaDropDown, TheMenuShowsTheNamesInSubmenusByTheirParts) {
    set_names({"A|B", "A|C", "A||B", "hidden$", "", "Default"});
    g_chosen.set("A|C");
    attach();
    const auto lines = menu();
    // The ids follow the position in the repository. "hidden$" is left out of the menu but keeps
    // number 4, so the empty name after it shows as " 5". "Configure" takes the number after the
    // six names.
    EXPECT_EQ(lines, (std::vector<std::string>{"*A/", "  B 1", "  *C 2", "A|B 3", " 5", "Default 6", "-",
                                               "Configure 7"}));
}

TEST_F(CriteriaDropDown, APickShowsTheLastPartAndIsStoredOnApply) {
    set_names({"Group|Fast", "Group|Slow", "Default"});
    attach();
    EXPECT_EQ(shown(), "Default");
    // A pick changes only the display and the pending name. The stored value stays until
    // apply_choice, so leaving the page without applying loses the pick.
    menu("Slow");
    EXPECT_EQ(shown(), "Slow");
    EXPECT_EQ(box->pending(), "Group|Slow");
    EXPECT_TRUE(box->is_changed());
    EXPECT_EQ(g_chosen.get(), "Default") << "nothing stored before apply";
    box->apply_choice();
    EXPECT_EQ(g_chosen.get(), "Group|Slow");
    EXPECT_FALSE(box->is_changed());
    EXPECT_TRUE(box->is_not_default());
    // The names live in the menu and not in the combo's own list, which holds just the text on
    // display.
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 1) << "always one entry";
}

TEST_F(CriteriaDropDown, TheDisplayMarksMissingNamesAndSpellsOutSharedLastParts) {
    struct Case {
        std::vector<std::string> names;
        const char* pending;
        const char* shown;
    } const cases[] = {
        {{"Default"}, "Default", "Default"},
        {{"Default"}, "Gone|Away", "(!) Away"},
        {{}, "Default", "(!) Default"},
        {{"A|Same", "B|Same"}, "A|Same", "A|Same"},
        {{"A|Same", "B|Same"}, "B|Same", "B|Same"},
        {{"A|Only"}, "A|Only", "Only"},
        {{"A|Only"}, "Only", "Only"},
        {{"x||y"}, "x||y", "x|y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending);
        set_names(c.names);
        // The choice has to be stored before attach(), because the new box reads it from there.
        g_chosen.set(c.pending);
        attach();
        EXPECT_EQ(shown(), c.shown);
    }
}

TEST_F(CriteriaDropDown, ConfigureOpensTheEditorAndADeletedEntryShowsAsMissing) {
    set_names({"Group|Fast", "Group|Slow"});
    g_chosen.set("Group|Slow");
    attach();
    std::vector<HWND> owners;
    // Takes the place of the editor and deletes "Group|Slow" by storing a list without it.
    cr::repo::SetEditDialog([&](const std::string& repo, cr::repo::cfgex_repo& edited,
                                const cr::repo::Templates&, HWND owner, const std::shared_ptr<cr::Test>&) {
        EXPECT_EQ(repo, "optionstest");
        owners.push_back(owner);
        edited.set(util::json::Array{util::json::Object{{"name", "Group|Fast"}}});
    });
    menu("Configure");
    EXPECT_EQ(owners, (std::vector<HWND>{dialog})) << "owned by the combo's parent";
    // The display is renewed once the editor returns. The choice isn't moved to a remaining name;
    // it stays and is marked.
    EXPECT_EQ(shown(), "(!) Slow");
}

TEST_F(CriteriaDropDown, AReadOnlyRepositoryIsReportedNotThrownThroughTheMenu) {
    cr::repo::TheMgr()->AddReadOnlyRepo("optionsfixed",
                                        util::json::Array{util::json::Object{{"name", "Fixed"}}}, {});
    options::CriteriaComboBox fixed{"optionsfixed", g_chosen, 32888};
    ASSERT_TRUE(fixed.SubclassWindow(combo));
    fixed.refresh();
    // Recording starts after the box has been filled, so the lines come from the pick of
    // "Configure" alone.
    video_test::LogRecorder log;
    drv.expect_menu([](test::Menu& m) { m.choose("Configure"); });
    drv.click(kCombo);
    // The repository holds only "Fixed", so the stored "Default" is shown as missing, both before
    // and after the failed edit.
    EXPECT_EQ(shown(), "(!) Default");
    bool reported = false;
    for (const std::string& line : log.lines())
        reported |= line.find("read-only") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(CriteriaDropDown, TheFontComboShowsFaceAndSizeAndAsksForTheChooser) {
    LOGFONT font{};
    font.lfHeight = -12;
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "DejaVu Sans");
    // A negative height is the character height in pixels. At 96 dots per inch 12 pixels are 12 *
    // 72 / 96 = 9 points, at 144 they are 6.
    EXPECT_EQ(options::FontComboBox::describe(font, 96), "DejaVu Sans 9pt");
    EXPECT_EQ(options::FontComboBox::describe(font, 144), "DejaVu Sans 6pt");
    options::FontComboBox fonts(&font);
    ASSERT_TRUE(fonts.SubclassWindow(combo));
    fonts.show_font();
    EXPECT_EQ(shown(), "DejaVu Sans 9pt");
    std::vector<std::string> lines;
    drv.expect_menu([&](test::Menu& m) {
        describe(m.handle(), lines);
        m.choose("Configure");
    });
    drv.click(kCombo);
    // Delivers what is still queued after the menu has closed, before g_commands is read.
    drv.pump();
    EXPECT_EQ(lines, (std::vector<std::string>{"*DejaVu Sans 9pt 32768", "-", "Configure 32888"}));
    ASSERT_FALSE(g_commands.empty());
    // The lparam of 0 marks a command from a menu and not a notice from a control. The combo
    // doesn't open the chooser itself; it leaves that to the page that receives this id.
    EXPECT_EQ(g_commands.front(), (std::pair<WPARAM, LPARAM>{32888, 0}));
    EXPECT_EQ(shown(), "DejaVu Sans 9pt") << "the display stays until the chooser sets another font";
}

} // namespace
