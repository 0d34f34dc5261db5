// The tree view: insertion order, selection by message, mouse and keys,
// branches, state-image check boxes, deletion, dragging and bad handles.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/theme/theme.h"

namespace dialog_test {
namespace {

constexpr int kTreeDialog = 141;
constexpr int kTree = 92;

// TVS_HASLINES and TVS_EDITLABELS are left out on purpose of the tests: those that need them add
// the style to the live window, and the lines test first checks the look without it.
constexpr DialogItem kTreeItems[] = {
    {kTree, WC_TREEVIEW, "", 7, 7, 150, 120,
     WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_CHECKBOXES},
};
constexpr DialogTemplate kTreeTemplate{.id = kTreeDialog,
                                       .cx = 170,
                                       .cy = 140,
                                       .style = WS_POPUP | DS_SETFONT,
                                       .caption = "Tree",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kTreeItems};

// One recorded WM_NOTIFY, reduced to what the tests compare. The zero defaults let a notice that
// carries no item data be stored by its code alone, as in {NM_CLICK}.
struct notice {
    UINT code;
    UINT action = 0;
    LPARAM old_param = 0;
    LPARAM new_param = 0;
    friend bool operator==(const notice&, const notice&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The code is printed
// as signed because the common-control notice codes are negative numbers held in a UINT.
void PrintTo(const notice& n, std::ostream* os) {
    *os << "{" << static_cast<int>(n.code) << ", " << n.action << ", " << n.old_param << ", " << n.new_param << "}";
}

// These three are globals because the dialog handler is a lambda without captures. They outlive a
// test, so the fixture's constructor resets them before the next dialog opens.
std::vector<notice> g_notices;
// Holds copies of the structures, since the pointer in a notice is good only while the message is
// being handled.
std::vector<NMTVITEMCHANGE> g_changes;
// The parent's answer to a notice. When empty, the answer is 0, which vetoes nothing. A test
// normally installs it after its setup calls, or those would be answered by it too.
std::function<LRESULT(NMHDR&)> g_answer;

class TreeViewTest : public DialogTest {
protected:
    // The order matters here: the template is registered and the handler installed before the
    // dialog opens, and the tree's handle is fetched before the first item goes in. A test then
    // starts with six items, both branches open, no caret and an empty g_notices.
    TreeViewTest() {
        register_dialog(module(), &kTreeTemplate);
        g_notices.clear();
        g_changes.clear();
        g_answer = nullptr;
        g_react = [](HWND dlg, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_NOTIFY) return std::nullopt;
            auto* h = reinterpret_cast<NMHDR*>(lparam);
            // The code has to be looked at before lparam is cast any further, because it decides
            // which structure follows the NMHDR.
            if (h->code == TVN_ITEMCHANGING || h->code == TVN_ITEMCHANGED) {
                g_changes.push_back(*reinterpret_cast<NMTVITEMCHANGE*>(lparam));
            } else if (h->code == NM_CLICK || h->code == NM_DBLCLK || h->code == NM_RCLICK ||
                       h->code == TVN_KEYDOWN || h->code == TVN_BEGINLABELEDIT || h->code == TVN_ENDLABELEDIT) {
                // These notices do not carry an NMTREEVIEW, so reading action or item parameters
                // from them would read the wrong structure. Only the code is kept.
                g_notices.push_back({h->code});
            } else if (h->code != NM_CUSTOMDRAW) {
                // The remaining codes are read as NMTREEVIEW. Custom draw is not recorded, as each
                // paint would add entries, but it still reaches g_answer below.
                const auto* n = reinterpret_cast<const NMTREEVIEW*>(lparam);
                g_notices.push_back({h->code, n->action, n->itemOld.lParam, n->itemNew.lParam});
            }
            const LRESULT answer = g_answer ? g_answer(*h) : 0;
            // A dialog procedure hands a notice's result back through DWLP_MSGRESULT and returns
            // TRUE to say that it is set. The window is checked first because g_answer may run
            // code that destroys windows.
            if (IsWindow(dlg)) SetWindowLongPtr(dlg, DWLP_MSGRESULT, answer);
            return TRUE;
        };
        dlg = open(kTreeDialog);
        tree = GetDlgItem(dlg, kTree);
        // Depth first, as a page list is filled: parameters are 1..6.
        playback = add(TVI_ROOT, "Playback", 1, true);
        output = add(playback, "Output", 2);
        fade = add(playback, "Fade", 3);
        display = add(TVI_ROOT, "Display", 4, true);
        colours = add(display, "Colours", 5);
        tools = add(TVI_ROOT, "Tools", 6);
        // Pumping before the clear keeps notices caused by opening and filling the dialog out of
        // the lists that tests compare exactly.
        drv.pump();
        g_notices.clear();
    }

    // Appends an item as the last child of parent and returns its handle, or null if the tree
    // refuses. The state mask names TVIS_EXPANDED alone, so the check box state stays as the tree
    // sets it. A branch can be marked open here before it has children.
    HTREEITEM add(HTREEITEM parent, const char* text, LPARAM param, bool open = false) {
        TVINSERTSTRUCT in;
        in.hParent = parent;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        in.item.pszText = const_cast<char*>(text);
        in.item.lParam = param;
        in.item.state = open ? TVIS_EXPANDED : 0;
        in.item.stateMask = TVIS_EXPANDED;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    }
    // The start item may be left null for TVGN_ROOT and TVGN_CARET, which need none. Null also
    // comes back at the end of a chain and for a handle the tree does not know.
    HTREEITEM next(UINT code, HTREEITEM from = nullptr) {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
    }
    // Moves the caret as a program would, not as the mouse or keys do. The result is FALSE after a
    // veto or for a bad handle, but TRUE when the item is already the caret.
    BOOL select(HTREEITEM h) {
        return static_cast<BOOL>(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(h)));
    }
    UINT state(HTREEITEM h, UINT mask) {
        TVITEM item;
        item.mask = TVIF_STATE;
        item.hItem = h;
        item.stateMask = mask;
        // A marker for a failed read, so that a test can tell a bad handle from a live item whose
        // masked state is 0.
        if (!SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) return 0xDEAD;
        return item.state;
    }
    RECT rect(HTREEITEM h, bool label = true) {
        RECT r{};
        // TVM_GETITEMRECT uses one structure both ways: the item's handle goes in at the start of
        // the RECT and the rectangle comes back over it. Copying the bytes avoids writing a handle
        // through a RECT pointer.
        std::memcpy(static_cast<void*>(&r), &h, sizeof h);
        // A true wParam asks for the label alone, false for the whole row. The results are in the
        // tree's client coordinates, which is what click_at and tree_pixel take.
        EXPECT_TRUE(SendMessage(tree, TVM_GETITEMRECT, label, reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    void click_at(int x, int y) {
        drv.mouse_move(tree, x, y);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    void press(UINT vk) {
        // Key input goes to the focused window, so the tree needs the focus before the key goes
        // down.
        SetFocus(tree);
        drv.key_down(vk);
        drv.key_up(vk);
        drv.pump();
    }
    // What the tree shows at (x, y) of its client area, after a pump.
    COLORREF tree_pixel(int x, int y) {
        // Lets a pending paint finish before the pixel is read. Tests rely on this when they
        // change something and read a pixel straight away.
        drv.pump();
        RECT tr, dr;
        GetWindowRect(tree, &tr);
        GetWindowRect(dlg, &dr);
        // The pixel is looked up from the dialog's top left corner, so the tree's offset is added.
        // This takes the tree's window corner as its client corner, which holds because its
        // template gives it no border style.
        return pixel(dlg, tr.left - dr.left + x, tr.top - dr.top + y);
    }
    // The recorded codes in order, without plain clicks and key presses, so that one expected list
    // fits a change made by message, mouse or key. Double and right clicks stay in.
    std::vector<UINT> codes() {
        std::vector<UINT> out;
        for (const notice& n : g_notices) {
            if (n.code != NM_CLICK && n.code != TVN_KEYDOWN) out.push_back(n.code);
        }
        return out;
    }

    HWND dlg = nullptr;
    HWND tree = nullptr;
    HTREEITEM playback, output, fade, display, colours, tools;
};

TEST_F(TreeViewTest, DepthFirstInsertionReadsBackInOrder) {
    EXPECT_EQ(next(TVGN_ROOT), playback);
    EXPECT_EQ(next(TVGN_CHILD, playback), output);
    EXPECT_EQ(next(TVGN_NEXT, output), fade);
    EXPECT_EQ(next(TVGN_NEXT, fade), nullptr);
    EXPECT_EQ(next(TVGN_NEXT, playback), display);
    EXPECT_EQ(next(TVGN_NEXT, display), tools);
    EXPECT_EQ(next(TVGN_PARENT, colours), display);
    // A top-level item's parent reads as null, not as TVI_ROOT.
    EXPECT_EQ(next(TVGN_PARENT, playback), nullptr);
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 6);
    char text[32];
    TVITEM item;
    item.mask = TVIF_TEXT | TVIF_PARAM;
    item.hItem = fade;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, "Fade");
    EXPECT_EQ(item.lParam, 3);
}

TEST_F(TreeViewTest, SelectionNotifiesWithHowItWasMade) {
    ASSERT_TRUE(select(output));
    // Nothing was selected before, so the old parameter is 0. Output's own parameter is 2, and a
    // selection made by message is reported as TVC_UNKNOWN.
    EXPECT_EQ(g_notices, (std::vector<notice>{{TVN_SELCHANGING, TVC_UNKNOWN, 0, 2}, {TVN_SELCHANGED, TVC_UNKNOWN, 0, 2}}));
    EXPECT_EQ(next(TVGN_CARET), output);
    EXPECT_EQ(state(output, TVIS_SELECTED), TVIS_SELECTED);
    // The same item again: nothing.
    g_notices.clear();
    ASSERT_TRUE(select(output));
    EXPECT_TRUE(g_notices.empty());
    // A click on a label.
    const RECT r = rect(colours);
    click_at(r.left + 5, (r.top + r.bottom) / 2);
    EXPECT_EQ(codes(), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED}));
    // The index is into the unfiltered list, so this also checks that no click notice comes ahead
    // of the selection pair. The caret moves from Output, 2, to Colours, 5.
    EXPECT_EQ(g_notices[1], (notice{TVN_SELCHANGED, TVC_BYMOUSE, 2, 5}));
    // Down from Colours reaches Tools.
    g_notices.clear();
    press(VK_DOWN);
    // This must stop the test on failure, since back() on an empty list is undefined. Here too the
    // last entry must be the selection change, so the key notice has to come earlier.
    ASSERT_EQ(codes().size(), 2u);
    EXPECT_EQ(g_notices.back(), (notice{TVN_SELCHANGED, TVC_BYKEYBOARD, 5, 6}));
}

TEST_F(TreeViewTest, ASelChangingVetoKeepsTheCaret) {
    select(output);
    // A nonzero answer to TVN_SELCHANGING refuses the change. It is installed after the first
    // select, which would otherwise be refused as well.
    g_answer = [](NMHDR& h) -> LRESULT { return h.code == TVN_SELCHANGING; };
    EXPECT_FALSE(select(fade));
    EXPECT_EQ(next(TVGN_CARET), output);
}

TEST_F(TreeViewTest, DeletingABranchAnnouncesEveryItem) {
    std::vector<LPARAM> deleted;
    g_answer = [&](NMHDR& h) -> LRESULT {
        if (h.code == TVN_DELETEITEM) {
            auto& n = reinterpret_cast<NMTREEVIEW&>(h);
            // A delete notice describes the dying item in itemOld, with its parameter still
            // readable.
            deleted.push_back(n.itemOld.lParam);
            // Deleting it again from its own notice changes nothing more.
            EXPECT_FALSE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(n.itemOld.hItem)));
        }
        return 0;
    };
    ASSERT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(playback)));
    // Sorted because the test does not fix the order in which a branch's items are announced.
    // Duplicates would still show: a second notice for Output would give 1, 2, 2, 3.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<LPARAM>{1, 2, 3}));
    EXPECT_EQ(next(TVGN_ROOT), display);
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 3);
}

TEST_F(TreeViewTest, CollapsingTheCaretsBranchMovesTheCaretToIt) {
    select(fade);
    g_notices.clear();
    ASSERT_TRUE(SendMessage(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(playback)));
    // The caret moves between the two expand notices: the parent hears of the collapse first, then
    // of the caret leaving the hidden Fade, and last that the branch is closed.
    EXPECT_EQ(codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_SELCHANGING, TVN_SELCHANGED, TVN_ITEMEXPANDED}));
    EXPECT_EQ(next(TVGN_CARET), playback);
    EXPECT_EQ(state(playback, TVIS_EXPANDED), 0u);
}

TEST_F(TreeViewTest, AnExpandingVetoKeepsTheBranchClosed) {
    // Closed before the veto is installed, so that only the expansion below meets it.
    SendMessage(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(display));
    g_answer = [](NMHDR& h) -> LRESULT { return h.code == TVN_ITEMEXPANDING; };
    EXPECT_FALSE(SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(display)));
    EXPECT_EQ(state(display, TVIS_EXPANDED), 0u);
    // The button toggles too, through the same notice.
    g_answer = nullptr;
    const RECT r = rect(display);
    // Going left from the label, the check box comes first and then the button. 8 pixels left
    // would hit the box, as the check box test does; 16 more land on the button.
    click_at(r.left - 8 - 16, (r.top + r.bottom) / 2);
    EXPECT_EQ(state(display, TVIS_EXPANDED), TVIS_EXPANDED);
}

TEST_F(TreeViewTest, ZeroIndentGivesTheSmallestIndent) {
    SendMessage(tree, TVM_SETINDENT, 0, 0);
    // The test asks only for something above 0 and leaves the exact smallest width open. A width
    // of 40 must then be taken as given.
    const auto indent = SendMessage(tree, TVM_GETINDENT, 0, 0);
    EXPECT_GT(indent, 0);
    SendMessage(tree, TVM_SETINDENT, 40, 0);
    EXPECT_EQ(SendMessage(tree, TVM_GETINDENT, 0, 0), 40);
}

TEST_F(TreeViewTest, CheckBoxesToggleByClickAndSpace) {
    // The state image index sits in bits 12 to 15 of the state. Index 1, 0x1000, is the unchecked
    // box a new item gets, and index 2, 0x2000, is the checked one.
    const UINT one = 1u << 12;
    const UINT two = 2u << 12;
    EXPECT_EQ(state(output, TVIS_STATEIMAGEMASK), one);
    const RECT r = rect(output);
    click_at(r.left - 8, (r.top + r.bottom) / 2);
    EXPECT_EQ(state(output, TVIS_STATEIMAGEMASK), two);
    ASSERT_EQ(g_changes.size(), 2u);
    EXPECT_EQ(g_changes[0].hdr.code, TVN_ITEMCHANGING);
    EXPECT_EQ(g_changes[1].hdr.code, TVN_ITEMCHANGED);
    // Masked because the old and new states may carry other bits beside the image index, such as
    // the selection.
    EXPECT_EQ(g_changes[1].uStateNew & TVIS_STATEIMAGEMASK, two);
    EXPECT_EQ(g_changes[1].uStateOld & TVIS_STATEIMAGEMASK, one);
    EXPECT_EQ(g_changes[1].lParam, 2);
    select(fade);
    g_changes.clear();
    press(VK_SPACE);
    EXPECT_EQ(state(fade, TVIS_STATEIMAGEMASK), two);
    // A veto keeps the old state and sends no changed notice.
    g_changes.clear();
    g_answer = [](NMHDR& h) -> LRESULT { return h.code == TVN_ITEMCHANGING; };
    press(VK_SPACE);
    // Without the veto the second press of Space would have taken Fade from index 2 back to 1.
    EXPECT_EQ(state(fade, TVIS_STATEIMAGEMASK), two);
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0].hdr.code, TVN_ITEMCHANGING);
    // A cleared state image shows no box: a click there is no check.
    g_answer = nullptr;
    TVITEM clear;
    clear.mask = TVIF_STATE;
    clear.hItem = tools;
    clear.state = 0;
    clear.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&clear));
    EXPECT_EQ(state(tools, TVIS_STATEIMAGEMASK), 0u);
    TVHITTESTINFO hit;
    // Measured after the box is cleared, so that the point lies 8 pixels left of the label where
    // it now stands.
    const RECT t = rect(tools);
    hit.pt = POINT{t.left - 8, (t.top + t.bottom) / 2};
    SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_NE(hit.flags, TVHT_ONITEMSTATEICON);
}

TEST_F(TreeViewTest, DraggingBeyondTheThresholdStartsOneDrag) {
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        const LONG_PTR style = GetWindowLongPtr(tree, GWL_STYLE);
        // The style changes on the live window, so the tree must heed it at the time of the drag
        // and not just when it is created. The first pass clears the flag, the second sets it.
        SetWindowLongPtr(tree, GWL_STYLE, disabled ? style | TVS_DISABLEDRAGDROP : style & ~TVS_DISABLEDRAGDROP);
        g_notices.clear();
        const RECT r = rect(fade);
        const int y = (r.top + r.bottom) / 2;
        drv.mouse_move(tree, r.left + 5, y);
        drv.mouse_down();
        drv.mouse_move(tree, r.left + 8, y); // within the threshold
        drv.mouse_move(tree, r.left + 20, y + 10);
        // The button is still down and the drag has already begun, so this further move must not
        // announce a second one.
        drv.mouse_move(tree, r.left + 30, y + 20);
        drv.mouse_up();
        drv.pump();
        int drags = 0;
        for (const notice& n : g_notices) drags += n.code == TVN_BEGINDRAG;
        EXPECT_EQ(drags, disabled ? 0 : 1);
    }
}

TEST_F(TreeViewTest, ARightClickTheParentTookOpensNoContextMenu) {
    for (const LRESULT answer : {LRESULT(0), LRESULT(1)}) {
        SCOPED_TRACE(answer);
        int menus = 0;
        // A copy of the fixture's handler, which the wrapper below holds by value. Calling g_react
        // from inside the wrapper would make it call itself.
        auto notify = g_react;
        g_react = [&, notify](HWND d, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg == WM_CONTEXTMENU) {
                ++menus;
                return TRUE;
            }
            return notify(d, msg, wparam, lparam);
        };
        // Only the right click gets the answer under test. A 1 for other notices could veto a
        // selection change along the way.
        g_answer = [answer](NMHDR& h) { return h.code == NM_RCLICK ? answer : LRESULT(0); };
        const RECT r = rect(fade);
        drv.mouse_move(tree, r.left + 5, (r.top + r.bottom) / 2);
        drv.mouse_down(test::button::right);
        drv.mouse_up(test::button::right);
        drv.pump();
        // An answer of 1 says that the parent has dealt with the click, so no WM_CONTEXTMENU may
        // follow. With 0 exactly one is expected.
        EXPECT_EQ(menus, answer ? 0 : 1);
        // The wrapper refers to menus, which ends with this pass of the loop, so the fixture's
        // handler is put back first.
        g_react = notify;
    }
}

TEST_F(TreeViewTest, TheDropHighlightPaintsTheItem) {
    const RECT r = rect(tools);
    // One pixel in from the label's corner, where the background is expected rather than a letter.
    // The check before the highlight is set shows that the colour was not there already.
    auto highlighted = [&] { return tree_pixel(r.left + 1, r.top + 1) == GetSysColor(COLOR_HIGHLIGHT); };
    EXPECT_FALSE(highlighted());
    ASSERT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(tools)));
    EXPECT_TRUE(highlighted());
    EXPECT_EQ(state(tools, TVIS_DROPHILITED), TVIS_DROPHILITED);
}

TEST_F(TreeViewTest, StaleHandlesFailAndChangeNothing) {
    // This handle was once good and its item is gone; the next one is a number that the tree never
    // gave out. Both must fail in the same way.
    const HTREEITEM gone = add(TVI_ROOT, "Gone", 9);
    SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(gone));
    const auto never = reinterpret_cast<HTREEITEM>(static_cast<uintptr_t>(0x7777));
    // Deleting the item above sent its own notice, so the list is emptied before the check that
    // failing calls send none.
    g_notices.clear();
    for (HTREEITEM bad : {gone, never}) {
        EXPECT_FALSE(select(bad));
        EXPECT_FALSE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(bad)));
        EXPECT_FALSE(SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(bad)));
        EXPECT_EQ(next(TVGN_CHILD, bad), nullptr);
        EXPECT_EQ(state(bad, 0xFFFF), 0xDEADu);
        TVINSERTSTRUCT in;
        in.hParent = bad;
        EXPECT_EQ(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)), 0);
    }
    EXPECT_TRUE(g_notices.empty());
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 6);
}

TEST_F(TreeViewTest, SelChangedHandlersThatChangeTheTreeLeaveOneCaret) {
    select(output);
    // The handler deletes the item left behind.
    g_answer = [&](NMHDR& h) -> LRESULT {
        auto& n = reinterpret_cast<NMTREEVIEW&>(h);
        if (h.code == TVN_SELCHANGED && n.itemOld.hItem == output)
            SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(output));
        return 0;
    };
    ASSERT_TRUE(select(fade));
    EXPECT_EQ(next(TVGN_CARET), fade);
    // With Output gone, Fade has become Playback's first child. The deletion took place inside the
    // notice and must not disturb the caret that was just set.
    EXPECT_EQ(next(TVGN_CHILD, playback), fade);
    // The handler moves on to a third item.
    int changed = 0;
    g_answer = [&](NMHDR& h) -> LRESULT {
        // The limit turns endless recursion into a failed count. Selecting Colours makes changed 1
        // and selects Tools, which makes it 2. Selecting Tools again from that notice sends
        // nothing, so it ends there.
        if (h.code == TVN_SELCHANGED && ++changed < 20) select(tools);
        return 0;
    };
    select(colours);
    EXPECT_EQ(next(TVGN_CARET), tools);
    EXPECT_EQ(changed, 2);
    // The outer selection of Colours resumes after the nested one has finished and must not mark
    // Colours as selected again.
    EXPECT_EQ(state(colours, TVIS_SELECTED), 0u);
    EXPECT_EQ(state(tools, TVIS_SELECTED), TVIS_SELECTED);
}

TEST_F(TreeViewTest, AHandlerDestroyingTheTreeEndsThePaint) {
    g_answer = [&](NMHDR& h) -> LRESULT {
        if (h.code != NM_CUSTOMDRAW) return 0;
        auto& cd = reinterpret_cast<NMTVCUSTOMDRAW&>(h);
        // Item notices are sent only when the answer to the first stage asks for them.
        if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        // Fade is the third row, so the window goes away in the middle of a paint, with rows still
        // to draw. The paint must stop when this notice returns.
        if (cd.nmcd.dwItemSpec == reinterpret_cast<DWORD_PTR>(fade)) DestroyWindow(tree);
        return CDRF_DODEFAULT;
    };
    InvalidateRect(tree, nullptr, TRUE);
    drv.pump();
    EXPECT_FALSE(IsWindow(tree));
}


std::string item_text(HWND tree, HTREEITEM h) {
    // Zeroed so that a failed read returns an empty string instead of stray bytes.
    char text[64] = {};
    TVITEM item;
    item.mask = TVIF_TEXT;
    item.hItem = h;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return text;
}

TEST_F(TreeViewTest, LabelEditsEndAsTheParentAnswers) {
    struct edit_case {
        const char* name;
        // The two answers work in opposite senses: nonzero here refuses the edit, while a nonzero
        // end_answer accepts the new text.
        LRESULT begin_answer;
        UINT end_key;
        LRESULT end_answer;
        bool opens;
        bool end_has_text;
        const char* label_after;
    };
    const edit_case cases[] = {
        {"refused", TRUE, VK_RETURN, TRUE, false, false, "Fade"},
        {"kept", FALSE, VK_RETURN, TRUE, true, true, "Crossfade"},
        {"rejected by the parent", FALSE, VK_RETURN, FALSE, true, true, "Fade"},
        {"cancelled", FALSE, VK_ESCAPE, TRUE, true, false, "Fade"},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case that keeps its text leaves the label as "Crossfade", so each case starts by
        // putting "Fade" back.
        TVITEM reset;
        reset.mask = TVIF_TEXT;
        reset.hItem = fade;
        reset.pszText = const_cast<char*>("Fade");
        SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&reset));
        std::vector<std::pair<UINT, std::optional<std::string>>> seen;
        g_answer = [&](NMHDR& h) -> LRESULT {
            if (h.code != TVN_BEGINLABELEDIT && h.code != TVN_ENDLABELEDIT) return 0;
            const auto& d = reinterpret_cast<const NMTVDISPINFO&>(h);
            EXPECT_EQ(d.item.lParam, 3);
            // The text is copied while the notice is being handled. A null pointer, which marks a
            // cancelled edit, becomes nullopt and so stays distinct from an empty text.
            seen.emplace_back(h.code, d.item.pszText ? std::optional<std::string>(d.item.pszText) : std::nullopt);
            return h.code == TVN_BEGINLABELEDIT ? c.begin_answer : c.end_answer;
        };
        const auto edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(fade)));
        EXPECT_EQ(edit != nullptr, c.opens);
        // The tree's own view of the edit must match what the call returned, and that includes
        // null when the parent refused.
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0)), edit);
        if (edit) {
            // The edit stands over the label, holding its text.
            RECT er, label = rect(fade);
            GetWindowRect(edit, &er);
            POINT at{er.left, er.top};
            // GetWindowRect gives screen coordinates, while the label's rectangle is in the tree's
            // client area.
            ScreenToClient(tree, &at);
            EXPECT_EQ(at.x, label.left);
            EXPECT_EQ(get_window_text(edit), "Fade");
            // The whole old label must be selected when the edit opens, since typing replaces it:
            // the end notice is expected to hold "Crossfade", not "FadeCrossfade".
            drv.chr("Crossfade");
            drv.key_down(c.end_key);
            drv.key_up(c.end_key);
            drv.pump();
            EXPECT_FALSE(IsWindow(edit));
        }
        // A refused edit sends just the begin notice. The others send begin and end, and the count
        // is asserted before the list is indexed.
        ASSERT_EQ(seen.size(), c.opens ? 2u : 1u);
        EXPECT_EQ(seen[0], (std::pair<UINT, std::optional<std::string>>{TVN_BEGINLABELEDIT, "Fade"}));
        if (c.opens) {
            EXPECT_EQ(seen[1].first, TVN_ENDLABELEDIT);
            EXPECT_EQ(seen[1].second.has_value(), c.end_has_text);
            if (c.end_has_text) {
                EXPECT_EQ(*seen[1].second, "Crossfade");
            }
        }
        EXPECT_EQ(item_text(tree, fade), c.label_after);
        // The dialog stays open: Enter and Escape went to the edit only.
        EXPECT_TRUE(IsWindow(dlg));
    }
}

TEST_F(TreeViewTest, AClickOnTheCaretsLabelOpensItsEditUnlessADoubleClickFollows) {
    SetWindowLongPtr(tree, GWL_STYLE, GetWindowLongPtr(tree, GWL_STYLE) | TVS_EDITLABELS);
    select(output);
    const RECT r = rect(output);
    click_at(r.left + 5, (r.top + r.bottom) / 2);
    // A click on the caret does not open the edit at once, because a second click may still make
    // it a double click. Time has to pass first.
    drv.advance(1000);
    const auto edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(get_window_text(edit), "Output");
    // A click elsewhere in the tree ends it, keeping what was typed when the
    // parent agrees.
    g_answer = [](NMHDR& h) -> LRESULT { return h.code == TVN_ENDLABELEDIT; };
    drv.chr("Out");
    const RECT t = rect(tools);
    click_at(t.left + 5, (t.top + t.bottom) / 2);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(item_text(tree, output), "Out");
    // A double click on the caret opens nothing.
    g_answer = nullptr;
    // The click above made Tools the caret. Letting time pass keeps that click from pairing with
    // the first one below, which falls on the same spot.
    drv.advance(1000);
    const int y = (t.top + t.bottom) / 2;
    drv.mouse_move(tree, t.left + 5, y);
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.advance(1000);
    EXPECT_EQ(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0), 0);
    // A click on an item that was not the caret only selects it.
    click_at(r.left + 5, (r.top + r.bottom) / 2);
    // The same wait as in the first part, so an edit that was due would be open by now.
    drv.advance(1000);
    EXPECT_EQ(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0), 0);
}

TEST_F(TreeViewTest, DeletingTheEditedItemCancelsTheEdit) {
    std::vector<UINT> codes_seen;
    g_answer = [&](NMHDR& h) -> LRESULT {
        // Only the first end notice is checked for null text. The edit opened later on Tools ends
        // too, and it is not part of this check.
        if (h.code == TVN_ENDLABELEDIT && std::count(codes_seen.begin(), codes_seen.end(), TVN_ENDLABELEDIT) == 0) {
            EXPECT_EQ(reinterpret_cast<NMTVDISPINFO&>(h).item.pszText, nullptr);
        }
        codes_seen.push_back(h.code);
        return h.code == TVN_ENDLABELEDIT;
    };
    const auto edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(fade)));
    ASSERT_NE(edit, nullptr);
    drv.chr("x");
    // The branch above the edited item is deleted, not Fade itself, so the tree has to notice that
    // the edit belongs to a descendant.
    ASSERT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(playback)));
    EXPECT_FALSE(IsWindow(edit));
    const auto end = std::find(codes_seen.begin(), codes_seen.end(), TVN_ENDLABELEDIT);
    const auto deleted = std::find(codes_seen.begin(), codes_seen.end(), TVN_DELETEITEM);
    ASSERT_NE(end, codes_seen.end());
    // The edit must be ended before the first item is announced as deleted, while its item still
    // exists.
    EXPECT_LT(end, deleted);
    // An edit still open when the tree goes leaves nothing behind.
    const auto other = reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(tools)));
    ASSERT_NE(other, nullptr);
    DestroyWindow(tree);
    EXPECT_FALSE(IsWindow(other));
    drv.pump();
}

TEST_F(TreeViewTest, WithRedrawOffChangesWaitForRedrawOn) {
    const RECT r = rect(tools);
    auto highlighted = [&] { return tree_pixel(r.left + 1, r.top + 1) == GetSysColor(COLOR_HIGHLIGHT); };
    int item_paints = 0;
    g_answer = [&](NMHDR& h) -> LRESULT {
        if (h.code != NM_CUSTOMDRAW) return 0;
        auto& cd = reinterpret_cast<NMCUSTOMDRAW&>(h);
        if (cd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        ++item_paints;
        return CDRF_DODEFAULT;
    };
    SendMessage(tree, WM_SETREDRAW, FALSE, 0);
    SendMessage(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(tools));
    // Tools is closed and these are its children, so its row does not move and the rectangle taken
    // at the start still fits.
    for (int i = 0; i < 50; ++i) add(tools, "More", 100 + i);
    // Reading the pixel pumps messages, so a paint had its chance to run and was held back.
    EXPECT_FALSE(highlighted());
    EXPECT_EQ(item_paints, 0);
    SendMessage(tree, WM_SETREDRAW, TRUE, 0);
    // Nothing here invalidates the tree, so turning redraw on must itself bring about the paint.
    EXPECT_TRUE(highlighted());
    EXPECT_GT(item_paints, 0);
}


TEST_F(TreeViewTest, LinesJoinItemsToTheirParentsWhenAsked) {
    const int indent = static_cast<int>(SendMessage(tree, TVM_GETINDENT, 0, 0));
    const RECT row = rect(fade, false);
    // Fade, a child of Playback: its line comes down the Playback's column
    // and turns right at its middle.
    const int cx = (indent + 2 * indent) / 2;
    // The column above spans one indent to two, so with an indent of 16 the line would be looked
    // for at x = 24.
    const int mid = (row.top + row.bottom) / 2;
    auto at = [&](int x, int y) { return tree_pixel(x, y); };
    // Without TVS_HASLINES the spot shows plain background, which proves that the colour found
    // later comes from the line.
    EXPECT_EQ(at(cx, row.top), GetSysColor(COLOR_WINDOW));
    SetWindowLongPtr(tree, GWL_STYLE, GetWindowLongPtr(tree, GWL_STYLE) | TVS_HASLINES);
    InvalidateRect(tree, nullptr, TRUE);
    EXPECT_EQ(at(cx, row.top), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at(cx + 2, mid), GetSysColor(COLOR_BTNSHADOW));
    // Fade is the last child: nothing below its middle.
    EXPECT_EQ(at(cx, row.bottom - 2), GetSysColor(COLOR_WINDOW));
}


TEST_F(TreeViewTest, ABarScrollsItemsThatDoNotFit) {
    for (int i = 0; i < 40; ++i) add(TVI_ROOT, "More", 200 + i);
    drv.pump();
    // The whole row's top, kept for comparison. A row scrolled out of view still has a rectangle,
    // with a top above its earlier place.
    const int first_top = rect(playback, false).top;
    RECT client;
    GetClientRect(tree, &client);
    // The scroll bar lies inside the client rectangle here, so a point 8 pixels in from the bottom
    // right corner falls on the bar's lower end.
    drv.mouse_move(tree, client.right - 8, client.bottom - 8);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_LT(rect(playback, false).top, first_top);
    // Selecting an item below the shown rows brings it into view.
    HTREEITEM last = next(TVGN_ROOT);
    // Walks the top-level items and stops with last on the final one, since h turns null only
    // after it has been stored.
    for (HTREEITEM h = last; h; h = next(TVGN_NEXT, h)) last = h;
    select(last);
    const RECT r = rect(last, false);
    EXPECT_LE(r.bottom, client.bottom);
    EXPECT_GE(r.top, 0);
}


TEST_F(TreeViewTest, TheWheelScrollsTheSystemsLinesAndStopsAtTheEnds) {
    for (int i = 0; i < 40; ++i) add(TVI_ROOT, "More", 200 + i);
    drv.pump();
    const int row = rect(playback, false).bottom - rect(playback, false).top;
    const int first_top = rect(playback, false).top;
    RECT client;
    GetClientRect(tree, &client);
    drv.mouse_move(tree, 20, 20);
    drv.set_wheel_scroll(3, 3);
    // One notch down at 3 lines a notch moves the content up by three rows: 48 pixels if a row
    // were 16 high.
    drv.wheel(-1);
    drv.pump();
    EXPECT_EQ(rect(playback, false).top, first_top - 3 * row);
    drv.wheel(1);
    drv.pump();
    EXPECT_EQ(rect(playback, false).top, first_top);
    // Already back at the top, so these 15 lines upwards must change nothing.
    drv.wheel(5);
    drv.pump();
    EXPECT_EQ(rect(playback, false).top, first_top) << "no further than the first row";
    drv.wheel(-100);
    drv.pump();
    HTREEITEM last = next(TVGN_ROOT);
    for (HTREEITEM h = last; h; h = next(TVGN_NEXT, h)) last = h;
    const RECT r = rect(last, false);
    EXPECT_LE(r.bottom, client.bottom) << "no further than the last row";
    // Together with the check above, this puts the last row's bottom within one row height of the
    // client's bottom, so the list does not run on into blank space.
    EXPECT_GT(r.bottom, client.bottom - row);
}

TEST_F(TreeViewTest, CheckBoxesAndGlyphsFollowTheWindowsDarkTheme) {
    const RECT label = rect(playback);
    const int mid = (label.top + label.bottom) / 2;
    // Inside the check box left of the label.
    auto box = [&] { return tree_pixel(label.left - 18 + 6, mid); };
    // The sum of the three channels, from 0 to 765. It is enough to tell darker from lighter
    // without fixing the theme's exact colours.
    auto brightness = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    const COLORREF light = box();
    SetWindowTheme(tree, "DarkMode_Explorer", nullptr);
    InvalidateRect(tree, nullptr, TRUE);
    const COLORREF dark = box();
    EXPECT_LT(brightness(dark), brightness(light));
    SetWindowTheme(tree, nullptr, nullptr);
    InvalidateRect(tree, nullptr, TRUE);
    EXPECT_EQ(box(), light);
}


// A subclass of the tree that draws its own items when the owner reflects
// the custom-draw notice back to it.
std::vector<DWORD_PTR> g_reflected;
// Reflected notices are answered here and go no further, while other messages pass down the
// subclass chain. As only item drawing is asked for, the calls after the first stage are taken as
// one per item.
LRESULT reflecting_subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg != OCM_NOTIFY) return DefSubclassProc(hwnd, msg, wparam, lparam);
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lparam);
    if (cd->nmcd.hdr.code != NM_CUSTOMDRAW) return 0;
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    g_reflected.push_back(cd->nmcd.dwItemSpec);
    // Written into the sender's own structure, where the tree finds it once the notice returns.
    cd->clrText = RGB(0, 128, 0);
    return CDRF_DODEFAULT;
}

TEST_F(TreeViewTest, AReflectedCustomDrawReachesTheTreesSubclass) {
    // The fixture does not reset this list, so the test does it before the subclass can add to it.
    g_reflected.clear();
    SetWindowSubclass(tree, reflecting_subclass, 1, 0);
    g_answer = [&](NMHDR& h) -> LRESULT {
        if (h.code != NM_CUSTOMDRAW) return 0;
        // Sends the same structure back to the tree, so the colour set by the subclass reaches the
        // painting code. The subclass's result becomes the parent's answer, which is how the
        // request for item notices gets through.
        return SendMessage(h.hwndFrom, OCM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h));
    };
    InvalidateRect(tree, nullptr, TRUE);
    drv.pump();
    // Every shown item, in display order.
    EXPECT_EQ(g_reflected, (std::vector<DWORD_PTR>{reinterpret_cast<DWORD_PTR>(playback),
                                                   reinterpret_cast<DWORD_PTR>(output), reinterpret_cast<DWORD_PTR>(fade),
                                                   reinterpret_cast<DWORD_PTR>(display),
                                                   reinterpret_cast<DWORD_PTR>(colours), reinterpret_cast<DWORD_PTR>(tools)}));
    // The colour the subclass chose is in the painted text.
    const RECT r = rect(tools);
    int green = 0;
    for (int x = r.left; x < r.right; ++x) {
        for (int y = r.top; y < r.bottom; ++y) green += tree_pixel(x, y) == RGB(0, 128, 0);
    }
    EXPECT_GT(green, 0);
    RemoveWindowSubclass(tree, reflecting_subclass, 1);
}


TEST_F(TreeViewTest, TheDriverUsesTheTreeAsAUserWould) {
    // The driver lists the visible rows with two spaces for each level.
    EXPECT_EQ(drv.rows(kTree), (std::vector<std::string>{"Playback", "  Output", "  Fade", "Display", "  Colours",
                                                          "Tools"}));
    test::Tree t = drv.tree(kTree);
    t.expand("Display", false);
    EXPECT_EQ(state(display, TVIS_EXPANDED), 0u);
    // Selecting an item in a closed branch opens it first.
    t.select("Display/Colours");
    EXPECT_EQ(t.selected(), "Colours");
    EXPECT_EQ(state(display, TVIS_EXPANDED), TVIS_EXPANDED);
    t.check("Fade", true);
    EXPECT_TRUE(t.checked("Fade"));
    EXPECT_EQ(state(fade, TVIS_STATEIMAGEMASK), 2u << 12);
    g_notices.clear();
    t.drag("Fade", "Tools");
    int drags = 0;
    for (const notice& n : g_notices) {
        if (n.code == TVN_BEGINDRAG) {
            ++drags;
            // A drag notice carries the dragged item in itemNew; 3 is Fade.
            EXPECT_EQ(n.new_param, 3);
        }
    }
    EXPECT_EQ(drags, 1);
    // A name that is not found must be reported by the driver as a nonfatal failure containing "no
    // item". The macro catches that failure, and the test fails if there is none.
    EXPECT_NONFATAL_FAILURE(t.select("Nowhere"), "no item");
}

TEST_F(TreeViewTest, OwnerColoursPaintTheBackgroundTextAndLinesUntilResetToTheSystems) {
    // The value -1 means that the owner has set no colour. The setters return it as the previous
    // colour at first, and passing it in brings the system's colour back.
    const COLORREF back = RGB(32, 32, 32), ink = RGB(192, 192, 192), none = static_cast<COLORREF>(-1);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(back))), none);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ink))), none);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_SETLINECOLOR, 0, static_cast<LPARAM>(ink))), none);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_GETBKCOLOR, 0, 0)), back);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_GETTEXTCOLOR, 0, 0)), ink);
    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_GETLINECOLOR, 0, 0)), ink);
    RECT client;
    GetClientRect(tree, &client);
    const RECT r = rect(tools);
    // The six rows leave this corner empty, so it shows the tree's own background. Nothing is
    // invalidated by hand, so setting a colour must bring about the repaint.
    EXPECT_EQ(tree_pixel(client.right - 3, client.bottom - 3), back) << "below the rows";
    EXPECT_EQ(tree_pixel(r.left + 1, r.top + 1), back) << "behind a label";
    int inked = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) inked += tree_pixel(x, y) == ink;
    EXPECT_GT(inked, 0) << "the label's text";

    EXPECT_EQ(static_cast<COLORREF>(SendMessage(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(none))), back);
    SendMessage(tree, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(none));
    EXPECT_EQ(tree_pixel(client.right - 3, client.bottom - 3), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(tree_pixel(r.left + 1, r.top + 1), GetSysColor(COLOR_WINDOW));
}

} // namespace
} // namespace dialog_test
