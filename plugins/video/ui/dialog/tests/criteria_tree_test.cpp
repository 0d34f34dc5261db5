// The criteria tree editor as a user meets it: the context menus by right
// click, the clipboard through keys and as another program reads and sets
// it, moves by keys, drags with the mouse, and the "Add" menu of templates;
// a tree that holds its criterion takes no second top-level row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/criteria/props.h"
#include "plugins/video/ui/criteria/props_tree.h"
#include "plugins/video/ui/dialog/tests/support/criteria_tree_fixture.h"

namespace {

using namespace ui;

// The fragments below are complete criteria, so each can stand alone as the top-level row or be
// passed to chain() as a member.
const std::string kHeight = R"({"type":"numeric","mapping":"property","source":"video","property":"height",)"
                            R"("condition":"is_equal_to","value":720,"threshold":10})";
const std::string kLive = R"({"type":"boolean","mapping":"media.live"})";
const std::string kTitle =
    R"({"type":"textual","mapping":"property","source":"container","property":"title",)"
    R"("condition":"contains","value":"live"})";
// Joins the members as they are, with a comma before each but the first, so each must already be
// valid JSON. Two members give "chain":[A,B], and an empty list gives "chain":[], which is the
// bare chain that the template test starts from.
std::string chain(const std::vector<std::string>& members) {
    std::string out = R"({"type":"chain","condition":"AND","chain":[)";
    for (size_t i = 0; i < members.size(); ++i)
        out += (i ? "," : "") + members[i];
    return out + "]}";
}

// Adds the user's gestures to the base fixture. The helpers work on the tree through window
// messages and the driver, and the tests then read the outcome back with children(), ItemJson()
// and the log. Row handles are plain values, so after an action that changes the tree the tests
// fetch the rows again.
class CriteriaTree : public criteria_test::CriteriaTreeTest {
protected:
    CriteriaTree() : CriteriaTreeTest(600, 500) {}
    std::string type_of(HTREEITEM row) { return tree.ItemJson(row).at("type").get_str(); }
    // With text true the rectangle covers just the row's label, otherwise the whole line. The row
    // must be visible, meaning its parents are expanded, or the control has no rectangle to give.
    RECT rect(HTREEITEM row, bool text = true) {
        RECT r{};
        // TVM_GETITEMRECT takes the item handle in the first bytes of the same RECT that it fills
        // with the answer, so the handle has to be copied in before the message is sent.
        std::memcpy(static_cast<void*>(&r), &row, sizeof row);
        tree.SendMessage(TVM_GETITEMRECT, text, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // A right click on the row's text, or on empty space below the rows.
    void right_click(HTREEITEM row, std::function<void(test::Menu&)> script) {
        // The script is queued before the click because the menu runs while the click is being
        // handled. It therefore may capture the caller's locals by reference.
        drv.expect_menu(std::move(script));
        click_right(row);
    }
    // Separate from right_click() so that a test can queue several menus itself before one click.
    void click_right(HTREEITEM row) {
        if (row) {
            const RECT r = rect(row);
            // Four pixels into the label and halfway down its height, so the pointer is over the
            // text and not over the button or the indent left of it.
            drv.mouse_move(tree, r.left + 4, (r.top + r.bottom) / 2);
        } else {
            // This point is empty as long as the rows end above y 480, so the trees clicked here
            // must stay short.
            drv.mouse_move(tree, 300, 480);
        }
        drv.mouse_down(test::button::right);
        drv.mouse_up(test::button::right);
        drv.pump();
    }
    // Moves the caret by message, without a click, and then gives the tree the focus. drv.key()
    // names no window, so the shortcuts depend on the focus being here.
    void select(HTREEITEM row) {
        tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
        SetFocus(tree);
        drv.pump();
    }
    // Lists one menu level in order, with "-" for a separator, so that a whole layout can be
    // compared at once. Entries of submenus are not included.
    static std::vector<std::string> texts(const test::Menu& m) {
        std::vector<std::string> out;
        for (const auto& item : m.items())
            out.push_back(item.separator ? "-" : item.text);
        return out;
    }
    // A missing entry is reported as a failure but does not stop the test: the caller goes on with
    // a default state, so further checks on it may fail too.
    static test::menu_item_state item(const test::Menu& m, const std::string& text) {
        for (const auto& i : m.items())
            if (i.text == text) return i;
        ADD_FAILURE() << "no item " << text;
        return {};
    }
    // Offers the same criterion twice, as ordinary text and in the private format. The text format
    // goes by its number, the private one by its name with 0 as the number, and its bytes are the
    // UTF-8 text without a terminating zero.
    void put_criteria_on_clipboard(const std::string& text) {
        const std::vector<BYTE> bytes(text.begin(), text.end());
        drv.set_clipboard(
            {{CF_UNICODETEXT, "", unicode_text_bytes(text)}, {0, cr::repo::kCriteriaClipboardFormat, bytes}});
    }
};

TEST_F(CriteriaTree, AnEmptyTreeOffersAddAndAGreyedPaste) {
    right_click(nullptr, [&](test::Menu& m) {
        EXPECT_EQ(texts(m), (std::vector<std::string>{"Add", "-", "Paste"}));
        EXPECT_TRUE(item(m, "Add").submenu);
        EXPECT_TRUE(item(m, "Paste").grayed);
        // "Composite" is not among the three entries listed above, so choose() finds it inside the
        // "Add" submenu.
        m.choose("Composite");
    });
    const auto top = children(nullptr);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(type_of(top[0]), "chain");
}

TEST_F(CriteriaTree, ATopLevelLeafGetsNoAddAndItsMovesAreGreyed) {
    HTREEITEM row = create(kHeight);
    // A valid criterion is on the clipboard, so a greyed Paste below comes from the place and not
    // from a lack of data.
    put_criteria_on_clipboard(kLive);
    right_click(row, [&](test::Menu& m) {
        const auto all = texts(m);
        // Guards the begin() + 10 below, which would run past the end of a shorter menu.
        ASSERT_GE(all.size(), 10u);
        EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 10),
                  (std::vector<std::string>{"Cut", "Copy", "Paste", "-", "Remove", "-", "Move Top", "Move Up",
                                            "Move Down", "Move Bottom"}));
        EXPECT_TRUE(item(m, "Paste").grayed) << "no second top-level criterion";
        for (const char* move : {"Move Top", "Move Up", "Move Down", "Move Bottom"})
            EXPECT_TRUE(item(m, move).grayed) << move;
        // The shortcut column holds the accelerators.
        std::map<std::string, std::string> shortcuts;
        // Read from the menu handle, whose views carry the shortcut apart from the text. An entry
        // that is absent yields an empty string from the map and fails its comparison.
        for (const auto& view : ui::detail::menu_items(m.handle()))
            shortcuts[view.text] = view.shortcut;
        EXPECT_EQ(shortcuts["Cut"], "Ctrl+X");
        EXPECT_EQ(shortcuts["Copy"], "Ctrl+C");
        EXPECT_EQ(shortcuts["Remove"], "Del");
        EXPECT_EQ(shortcuts["Move Up"], "Ctrl+Shift+Up");
        m.dismiss();
    });
    // Nothing goes beside the one criterion: not by menu, key or drop.
    right_click(nullptr, [&](test::Menu& m) {
        // On empty space the "Add" of the empty tree is gone too, since the tree now holds its
        // criterion.
        EXPECT_EQ(texts(m), (std::vector<std::string>{"Paste"}));
        EXPECT_TRUE(item(m, "Paste").grayed);
        m.dismiss();
    });
    select(row);
    // The shortcut does not pass through the menu, so the greyed entry alone would not stop it.
    // The key path has to refuse the paste as well.
    drv.key("Ctrl+V");
    EXPECT_EQ(children(nullptr).size(), 1u);
}

TEST_F(CriteriaTree, AChainMemberTakesTemplatesAndPastesRightAfterIt) {
    HTREEITEM root = create(chain({kHeight, kLive}));
    const auto members = children(root);
    put_criteria_on_clipboard(kTitle);
    // Two menus are queued here and are met in this order: the context menu, then the value menu
    // that the chosen template opens. Both must be waiting before the single click.
    drv.expect_menu([&](test::Menu& m) {
        EXPECT_EQ(texts(m).front(), "Add");
        EXPECT_FALSE(item(m, "Paste").grayed);
        m.choose("resolution");
    });
    // The new enumerable opens its value menu at once.
    drv.expect_menu([](test::Menu& m) { m.dismiss(); });
    click_right(members[0]);
    auto now = children(root);
    // From height, live the chain has become height, resolution, live: the template went in right
    // after the clicked member, at index 1.
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(tree.ItemJson(now[1]).at("mapping").get_str(), "video.resolution");
    EXPECT_EQ(tree.ItemJson(now[1]).at("value").get_str(), "480p");

    // The click is on the chain itself this time, so the new row becomes a member of it and not a
    // neighbour. With three members present it lands at index 3.
    right_click(root, [&](test::Menu& m) { m.choose("hdr"); });
    now = children(root);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(tree.ItemJson(now[3]).at("mapping").get_str(), "video.hdr") << "a chain's template goes last";

    // The pasted title goes to index 1, directly after the selected height, and pushes the
    // resolution row on to index 2. The clipboard still holds the title from the start of the
    // test.
    select(now[0]);
    drv.key("Ctrl+V");
    now = children(root);
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(type_of(now[1]), "textual");
}

TEST_F(CriteriaTree, ARightClickSelectsTheRowFirst) {
    HTREEITEM root = create(chain({kHeight, kLive}));
    const auto members = children(root);
    // The caret starts on the other member, so the check below can pass only if the right click
    // moved it.
    select(members[0]);
    right_click(members[1], [](test::Menu& m) { m.dismiss(); });
    EXPECT_EQ(next(TVGN_CARET, nullptr), members[1]);
}

TEST_F(CriteriaTree, CopyPutsTheSameBytesUnderTextAndTheCriteriaFormat) {
    // The accented letters make the encoding visible: they take two bytes each in UTF-8 and one
    // unit each in the Unicode text.
    HTREEITEM root =
        create(chain({kHeight, R"({"type":"textual","mapping":"property","source":"container",)"
                               R"("property":"title","condition":"contains","value":"Qualité é"})"}));
    select(root);
    drv.key("Ctrl+C");
    const auto formats = drv.clipboard();
    const clipboard_format* text = nullptr;
    const clipboard_format* criteria = nullptr;
    // The pointers refer into formats, which stays unchanged until the end of the test. The
    // private format is looked up by name because its number is assigned when it is registered.
    for (const auto& f : formats) {
        if (f.format == CF_UNICODETEXT) text = &f;
        if (f.name == cr::repo::kCriteriaClipboardFormat) criteria = &f;
    }
    ASSERT_NE(text, nullptr);
    ASSERT_NE(criteria, nullptr);
    const std::string copied(criteria->bytes.begin(), criteria->bytes.end());
    // The private bytes are compared with the tree's own text for the row, and the Unicode text,
    // converted back, with those bytes. Together this ties all three to one string.
    EXPECT_EQ(copied, tree.ItemJsonText(root));
    EXPECT_EQ(text_from_unicode_bytes(text->bytes), copied) << "the same text under both";
    EXPECT_NE(copied.find("Qualit\xC3\xA9 \xC3\xA9"), std::string::npos) << "raw UTF-8";
    // The line break, the four spaces and the spaces around the colon show indented output, in
    // contrast to the compact JSON that went in.
    EXPECT_NE(copied.find("\n    \"chain\" : ["), std::string::npos) << "written for a person";
}

TEST_F(CriteriaTree, OnlyThePrivateFormatPastesAndBadTextIsLogged) {
    HTREEITEM root = create(chain({kLive}));
    const auto member = children(root)[0];
    // Valid criterion JSON, but only as plain text.
    drv.set_clipboard({{CF_UNICODETEXT, "", unicode_text_bytes(kTitle)}});
    right_click(member, [&](test::Menu& m) {
        EXPECT_TRUE(item(m, "Paste").grayed);
        m.dismiss();
    });
    select(member);
    drv.key("Ctrl+V");
    EXPECT_EQ(children(root).size(), 1u);

    // Both comment styles stand before the criterion, so the reader has to skip them before it
    // meets the opening brace.
    put_criteria_on_clipboard("// a comment\n/* and another */ " + kTitle);
    // Selecting again puts the caret back on the original member, whatever row the step before
    // left selected.
    select(member);
    drv.key("Ctrl+V");
    EXPECT_EQ(children(root).size(), 2u) << "comments are skipped";

    // An object that is cut off after its brace: the parser fails, no row is added and the failure
    // is logged.
    put_criteria_on_clipboard("{");
    select(member);
    drv.key("Ctrl+V");
    EXPECT_EQ(children(root).size(), 2u);
    // The count covers the whole test, so it also shows that the ignored plain text and the
    // commented criterion logged no such message.
    EXPECT_EQ(log.count("could not paste criteria: "), 1);
}

TEST_F(CriteriaTree, CutOfARowWithoutCriterionRemovesNothing) {
    HTREEITEM root = create(chain({kLive}));
    TVINSERTSTRUCT insert;
    insert.hParent = root;
    char text[] = "plain";
    // With TVIF_TEXT alone the row gets a label but no item data, so there is no criterion behind
    // it to copy.
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = text;
    auto bare =
        reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
    select(bare);
    drv.key("Ctrl+X");
    // Both rows are still there, the live criterion and the bare one. Cut has to copy first and
    // remove only after the copy succeeded, or the row would be lost without being on the
    // clipboard.
    EXPECT_EQ(children(root).size(), 2u);
    EXPECT_EQ(log.count("could not copy criteria: could not retrieve criteria data"), 1);
}

TEST_F(CriteriaTree, MovesKeepMembersAndGreyAtTheEnds) {
    // The chain starts in the middle of live, chain, title, so it has room to move both ways.
    // Having members of its own, it also shows whether a move takes the subtree along.
    HTREEITEM root = create(chain({kLive, chain({kHeight, kTitle}), kTitle}));
    auto rows = children(root);
    select(rows[1]);
    drv.key("Ctrl+Shift+Up");
    rows = children(root);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(type_of(rows[0]), "chain");
    EXPECT_EQ(children(rows[0]).size(), 2u) << "its members kept";
    EXPECT_EQ(next(TVGN_CARET, nullptr), rows[0]) << "the moved row is selected";
    // The chain is now the first row, so both moves upwards have nowhere to go while those
    // downwards stay open. The last row below is the mirror image.
    right_click(rows[0], [&](test::Menu& m) {
        EXPECT_TRUE(item(m, "Move Top").grayed);
        EXPECT_TRUE(item(m, "Move Up").grayed);
        EXPECT_FALSE(item(m, "Move Down").grayed);
        m.dismiss();
    });
    right_click(rows[2], [&](test::Menu& m) {
        EXPECT_TRUE(item(m, "Move Down").grayed);
        EXPECT_TRUE(item(m, "Move Bottom").grayed);
        EXPECT_FALSE(item(m, "Move Up").grayed);
        m.dismiss();
    });
    select(rows[0]);
    // From index 0 the chain passes both siblings in one step and ends at index 2.
    drv.key("Ctrl+Shift+End");
    rows = children(root);
    EXPECT_EQ(type_of(rows[2]), "chain");
}

TEST_F(CriteriaTree, DropsMoveIntoChainsOrBeforeThemAndRefuseTheirOwnSubtree) {
    HTREEITEM root = create(chain({kLive, chain({kHeight}), kTitle}));
    auto rows = children(root);
    const HTREEITEM inner = rows[1];
    const auto inner_member = children(inner)[0];
    // Drags from the middle of one row's label to a point 2 pixels inside the upper or lower edge
    // of another row. For a target line from 20 to 36 that is y 22 or y 34, clearly within one
    // half of it.
    auto drag = [&](HTREEITEM from, HTREEITEM to, bool upper) {
        const RECT a = rect(from), b = rect(to, false);
        const int y = upper ? b.top + 2 : b.bottom - 2;
        drv.drag(tree, POINT{a.left + 4, (a.top + a.bottom) / 2}, tree, POINT{rect(to).left + 4, y});
        drv.pump();
    };
    // The full text of the root is the reference, so a refused drop must leave order, nesting and
    // values alike.
    const std::string before = tree.ItemJsonText(root);
    drag(inner, inner, false);
    drag(inner, inner_member, false);
    drag(rows[0], root, false);
    EXPECT_EQ(tree.ItemJsonText(root), before) << "on itself, its descendant or the first top-level row";

    drag(rows[2], inner, false);
    // The title has left the root, whose members are now live and the inner chain, so the chain is
    // still rows[1].
    rows = children(root);
    ASSERT_EQ(rows.size(), 2u);
    auto inner_rows = children(rows[1]);
    ASSERT_EQ(inner_rows.size(), 2u);
    // The title was dropped on a chain that already held the height and comes before it, giving
    // title, height.
    EXPECT_EQ(type_of(inner_rows[0]), "textual") << "the lower half: the chain's first member";

    // The live row already stands before the chain, so the order must stay the same. A drop taken
    // as "into the chain" would leave the root with one member instead of two.
    drag(rows[0], rows[1], true);
    rows = children(root);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(type_of(rows[0]), "boolean") << "the upper half: before the chain";
}

// While a row is dragged its picture goes with the pointer: the row as it
// draws itself over a band twice its text's width, held where it was pressed.
TEST_F(CriteriaTree, TheDragImageIsTheRowHeldWhereItWasPressed) {
    HTREEITEM root = create(chain({kLive, kTitle}));
    const auto rows = children(root);
    const RECT from = rect(rows[0]);
    const RECT to = rect(rows[1]);
    const POINT press{from.left + 4, (from.top + from.bottom) / 2};
    drv.mouse_move(tree, press.x, press.y);
    drv.mouse_down();
    // The first move takes the pointer far enough from the press to begin a drag, and the second
    // carries it on to the middle of the next row. The button stays down until the image has been
    // examined.
    drv.mouse_move(tree, press.x + 2, press.y + 8);
    drv.mouse_move(tree, press.x + 3, (to.top + to.bottom) / 2);
    drv.pump();
    ASSERT_EQ(tree.DragSource(), rows[0]);

    // Read in the middle of the drag, since the image ends with the drop.
    const auto image = ui::detail::drag_image();
    ASSERT_TRUE(image.dragging);
    EXPECT_EQ(image.lock, static_cast<HWND>(tree));
    EXPECT_TRUE(image.shown);
    EXPECT_EQ(image.cx, 2 * (from.right - from.left));
    EXPECT_EQ(image.cy, from.bottom - from.top);
    // The press was 4 pixels right of the label's left edge, and the image begins at that edge.
    EXPECT_EQ(image.hotspot.x, 4);
    EXPECT_EQ(image.hotspot.y, press.y - from.top);
    // The position is the image's left edge: the pointer's x, which is press.x + 3, less the
    // hotspot's 4.
    EXPECT_EQ(image.at.x, press.x + 3 - 4) << "the image follows the pointer";
    EXPECT_EQ(next(TVGN_DROPHILITE, nullptr), rows[1]);
    // The row's sentence is in the picture's left half, and the band past
    // it is the tree's background.
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF paper = GetSysColor(COLOR_WINDOW);
    auto at = [&](int x, int y) {
        // The pixels lie row after row, 32 bits each, with red in bits 16 to 23, while a COLORREF
        // has red in its lowest byte. The value 0xFF8000 thus becomes red 255, green 128, blue 0.
        // The top byte is dropped so that it cannot spoil a comparison.
        const uint32_t p = image.pixels[static_cast<size_t>(y * image.cx + x)];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    int inked = 0;
    for (int y = 0; y < image.cy; ++y) {
        // In an image 120 pixels wide this counts ink in columns 0 to 59 and demands pure
        // background in columns 62 to 119. The two columns between are left unchecked, as slack
        // for the edge of the label.
        for (int x = 0; x < image.cx / 2; ++x)
            inked += at(x, y) == ink;
        for (int x = image.cx / 2 + 2; x < image.cx; ++x)
            ASSERT_EQ(at(x, y), paper) << x << "," << y;
    }
    // A low bound instead of an exact count, because the number of inked pixels depends on the
    // font.
    EXPECT_GT(inked, 10);

    drv.mouse_up();
    drv.pump();
    EXPECT_FALSE(ui::detail::drag_image().dragging) << "the drop ends the drag and its image";
    EXPECT_EQ(tree.DragSource(), nullptr);
}

TEST_F(CriteriaTree, ADropBelowTheLastRowAddsNoSecondCriterion) {
    HTREEITEM root = create(chain({kLive, kTitle}));
    const auto rows = children(root);
    // Here last is the whole line of the root, the one top-level row, so the drop point is 2
    // pixels above that line's lower edge.
    const RECT a = rect(rows[1]), last = rect(root, false);
    drv.drag(tree, POINT{a.left + 4, (a.top + a.bottom) / 2}, tree, POINT{last.left + 4, last.bottom - 2});
    drv.pump();
    EXPECT_EQ(children(nullptr).size(), 1u);
}

TEST_F(CriteriaTree, TheAddMenuReadsItsGroupsAndLeavesOutTheEditedCriterion) {
    // Four names cover both rules of the submenu: "Best" is missing from it, and the two names
    // with the prefix "A|" share the single entry "A".
    names = {"Best", "Good", "A|x", "A|y"};
    right_click(nullptr, [&](test::Menu& m) {
        // "Add" is the first entry of the context menu, so its submenu is taken by index.
        const auto add = ui::detail::menu_items(m.handle())[0].submenu;
        ASSERT_NE(add, nullptr);
        std::vector<std::string> groups;
        HMENU include = nullptr;
        for (const auto& i : ui::detail::menu_items(add)) {
            groups.push_back(i.separator ? "-" : i.text);
            if (i.text == "Include") include = i.submenu;
        }
        EXPECT_EQ(groups, (std::vector<std::string>{"Origin", "Container", "Video", "Audio", "Subtitles", "-",
                                                    "Composite", "Include"}));
        ASSERT_NE(include, nullptr);
        std::vector<std::string> included;
        for (const auto& i : ui::detail::menu_items(include))
            included.push_back(i.text);
        EXPECT_EQ(included, (std::vector<std::string>{"Good", "A"}));
        m.dismiss();
    });
    // The symbols by kind, measured and drawn by the tree.
    std::map<std::string, ui::DWORD_PTR> kinds;
    for (const auto& group : tree.Groups())
        for (const auto& t : group.templates)
            kinds[t.text] = static_cast<ui::DWORD_PTR>(t.kind);
    EXPECT_EQ(kinds["size"], static_cast<ui::DWORD_PTR>(cr::repo::template_numeric));
    EXPECT_EQ(kinds["resolution"], static_cast<ui::DWORD_PTR>(cr::repo::template_enumerable));
    EXPECT_EQ(kinds["site"], static_cast<ui::DWORD_PTR>(cr::repo::template_textual));
    EXPECT_EQ(kinds["live"], static_cast<ui::DWORD_PTR>(cr::repo::template_boolean));
    // Stands in for the request an owner-drawn menu makes before it is shown. The template's kind
    // travels in itemData, and the tree answers by filling in the width.
    MEASUREITEMSTRUCT measure;
    measure.CtlType = ODT_MENU;
    measure.itemData = cr::repo::template_numeric;
    EXPECT_TRUE(tree.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)));
    EXPECT_GT(measure.itemWidth, 0u);
    // A second, fresh structure, since the first now holds a width. The check relies on the width
    // starting at 0 and being left alone.
    MEASUREITEMSTRUCT none;
    none.CtlType = ODT_MENU;
    none.itemData = cr::repo::template_composite;
    tree.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(none.itemWidth, 0u) << "composite has no symbol";
}

TEST_F(CriteriaTree, ManyOtherCriteriaRunOutOfIdsWithOneWarning) {
    names.clear();
    // The names run from c0 to c148. With "Best" there are 150, more than the range of template
    // ids can take.
    for (int i = 0; i < 149; ++i)
        names.push_back("c" + std::to_string(i));
    names.push_back("Best");
    right_click(nullptr, [](test::Menu& m) { m.dismiss(); });
    // One message stands for all the names left without an id, not one for each.
    EXPECT_EQ(log.count("out of id's for criteria"), 1);
    ui::UINT highest = 0;
    for (const auto& group : tree.Groups())
        for (const auto& t : group.templates)
            highest = std::max(highest, t.id);
    // The ids were used right up to the last permitted one, and no template got a number beyond
    // it.
    EXPECT_EQ(highest, cr::repo::kLastTemplateId);
    right_click(nullptr, [](test::Menu& m) { m.dismiss(); });
    EXPECT_EQ(log.count("out of id's for criteria"), 1) << "the groups are built once";
}

TEST_F(CriteriaTree, TemplatesStartEditingExceptIncludes) {
    HTREEITEM root = create(chain({}));
    // No menu is opened in this test, so the templates that the ids refer to have to be built
    // explicitly.
    tree.BuildTemplates();
    // Looks a template up by group and text together, so an entry such as "origin" is taken from
    // the group that is meant.
    auto id_of = [&](int32_t group, const std::string& text) {
        for (const auto& g : tree.Groups())
            if (g.kind == group)
                for (const auto& t : g.templates)
                    if (t.text == text) return t.id;
        ADD_FAILURE() << text;
        // The type is spelled out because a lambda with a deduced return type needs every return
        // to agree with t.id.
        return ui::UINT(0);
    };
    tree.InsertFromTemplate(id_of(cr::repo::group_video, "height"), root, TVI_LAST);
    drv.pump();
    auto rows = children(root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(tree.ItemJson(rows[0]).at("value").get_int64(), 0);
    EXPECT_EQ(tree.ItemJson(rows[0]).at("condition").get_str(), "is_equal_to");
    HWND focus = GetFocus();
    char name[16] = {};
    GetClassName(focus, name, sizeof name);
    EXPECT_EQ(std::string(name), "Edit") << "editing starts";
    // Character 27 is Escape. It closes the editor that the numeric template opened before the
    // next template is inserted.
    SendMessage(focus, WM_CHAR, 27, 0);
    drv.pump();

    std::vector<std::string> values;
    // Queued before the insertion, which opens the menu. The texts are kept and compared
    // afterwards, once the row has been checked.
    drv.expect_menu([&](test::Menu& m) {
        values = texts(m);
        m.dismiss();
    });
    tree.InsertFromTemplate(id_of(cr::repo::group_subtitle, "origin"), root, TVI_LAST);
    drv.pump();
    rows = children(root);
    EXPECT_EQ(tree.ItemJson(rows[1]).at("value").get_str(), "regular");
    EXPECT_EQ(values, (std::vector<std::string>{"regular", "autotr", "autogen"})) << "the value menu opens";

    // No menu is queued this time, as an include starts no editing. Its path is formed from "Video
    // Quality" and the chosen name, joined by a dot.
    tree.InsertFromTemplate(id_of(cr::repo::group_include, "Worst"), root, TVI_LAST);
    drv.pump();
    rows = children(root);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(tree.ItemJson(rows[2]).at("path").get_str(), "Video Quality.Worst");
}

TEST_F(CriteriaTree, HostileClipboardsEndInAWarningNeverACrash) {
    HTREEITEM root = create(chain({kLive}));
    const HTREEITEM member = children(root)[0];
    // The fixed seed yields the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(194);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // The brackets balance, so this is well-formed JSON whose trouble is its depth. It puts any
    // recursive step in reading it under strain.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    std::string many = R"({"type":"chain","condition":"AND","chain":[)";
    for (int i = 0; i < 2000; ++i)
        many += (i ? "," : "") + kLive;
    many += "]}";
    // rows_after is the total number of the root's members after the case, while warnings is what
    // this case adds to the running count.
    struct hostile_case {
        const char* what;
        std::string text;
        size_t rows_after;
        int warnings;
    };
    // The order matters: the one case that pastes comes last, so the two refused ones still expect
    // a single member. The log count runs 1, 2, 2.
    const hostile_case cases[] = {
        {"random bytes", noise, 1, 1},
        {"nested 10000 deep", deep, 1, 1},
        {"a chain of 2000 members", many, 2, 0},
    };
    int warnings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> bytes(c.text.begin(), c.text.end());
        drv.set_clipboard({{CF_UNICODETEXT, "", unicode_text_bytes(c.text)},
                           {0, cr::repo::kCriteriaClipboardFormat, bytes}});
        select(member);
        drv.key("Ctrl+V");
        EXPECT_EQ(children(root).size(), c.rows_after);
        warnings += c.warnings;
        EXPECT_EQ(log.count("could not paste criteria: "), warnings);
    }
    const auto rows = children(root);
    ASSERT_EQ(rows.size(), 2u);
    // The rows and the JSON are counted separately, since a member could be missing from one and
    // present in the other.
    EXPECT_EQ(children(rows[1]).size(), 2000u);
    EXPECT_EQ(tree.ItemJson(rows[1]).at("chain").get_array().size(), 2000u);
}

TEST_F(CriteriaTree, AltOneAndCtrlSOnAnEnumerationThatIsNotComparableChangeNothing) {
    // "comparable" is false, so the row has no comparison to switch, and its JSON carries neither
    // a condition nor a strict flag.
    HTREEITEM root = create(
        chain({R"({"type":"enumerable","mapping":"subtitle.origin","comparable":false,"value":"regular"})"}));
    const HTREEITEM row = children(root)[0];
    const std::string before = tree.ItemJsonText(root);
    select(row);
    EXPECT_NO_THROW(drv.key("Alt+1"));
    EXPECT_NO_THROW(drv.key("Ctrl+S"));
    EXPECT_EQ(tree.ItemJsonText(root), before);
    // Equal text alone could hide a change that was made and announced with the same result. The
    // owner must not have been told of one either.
    EXPECT_EQ(owner.changes, 0);
    // The same keys on a numeric row do their work.
    HTREEITEM numeric = create(kHeight, root);
    select(numeric);
    drv.key("Alt+4");
    drv.key("Ctrl+S");
    const auto json = tree.ItemJson(numeric);
    EXPECT_EQ(json.at("condition").get_str(), "has_the_maximum_value");
    EXPECT_TRUE(json.at("strict").get_bool());
}

} // namespace
