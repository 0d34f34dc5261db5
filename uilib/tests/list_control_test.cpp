// The list control's core, viewport and scrolling input, through a test
// list that draws "Row n" and group titles, on the headless window layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/driver.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/demo_dialogs.h"
#include "uilib/list/CListControl.h"
#include "uilib/tests/list_test_support.h"

namespace {

using namespace ui;

// Stands in for a real list: the tests set its public fields, and the control reads them through
// the overrides below when it lays out or paints. What the control asks for is recorded in the
// vectors and counters. The count, groups and heights are read live, but changing a field does not
// tell the control, so a test must then call RefreshLayout, Refresh, ReloadItems or ScrollTo.
class test_list : public CListControlFontsImpl {
public:
    // The counting handler stands before the chain and clears its handled flag, so the base class
    // still gets the message and runs the queued calls.
    BEGIN_MSG_MAP(test_list)
    MESSAGE_HANDLER(MSG_EXEC_DEFERRED, OnCountDeferred)
    CHAIN_MSG_MAP(CListControlFontsImpl)
    END_MSG_MAP()

    size_t count = 0;
    std::vector<uint64_t> groups; // per item; missing ones are group 0
    // The least height of a group's rows together, without its header; 0 makes no row grow.
    int minGroupHeight = 0;
    int contentWidth = 300;
    // With 0 the height comes from the base class, which works it out from the font; the font test
    // relies on that.
    int row = 0;    // a fixed row height when set
    int header = 0; // a fixed group header height when set
    bool repaintAll = false;
    bool deleteOnFinal = false;
    bool scribble = false;           // RenderItemText changes the DC's text colour
    COLORREF rowColor = CLR_INVALID; // a row background other than the window colour
    // Runs at the end of each RenderItemText call, so a test can change the list, throw or destroy
    // the window in the middle of a paint.
    std::function<void(size_t)> onRender;
    std::function<void()> onSizeChanged;
    std::vector<size_t> rendered;
    std::vector<COLORREF> textColors;
    std::vector<COLORREF> headerColors;
    std::vector<POINT> originChanges;
    // sizeDepth is the number of OnSizeChanged calls now on the stack and maxSizeDepth its peak.
    // Two calls one after the other leave the peak at 1; a nested call would make it 2.
    int sizeChanged = 0, sizeDepth = 0, maxSizeDepth = 0;
    int deferredMessages = 0;

    size_t GetItemCount() const override { return count; }
    // A groups vector shorter than count is allowed: the items past its end belong to group 0, so
    // an empty vector gives a list without headers.
    uint64_t GetItemGroup(size_t i) const override { return i < groups.size() ? groups[i] : 0; }
    int GetMinGroupHeight() const override { return minGroupHeight; }
    int GetContentWidth() const override { return contentWidth; }
    int GetItemHeight() const override { return row ? row : CListControlFontsImpl::GetItemHeight(); }
    int GetGroupHeaderHeight() const override {
        return header ? header : CListControlFontsImpl::GetGroupHeaderHeight();
    }
    bool RepaintAllOnScroll() const override { return repaintAll; }

    // With rowColor set, the row goes straight to RenderItemBackground and the base RenderItem is
    // left out, so the pixels of the fill can be compared without text on them.
    void RenderItem(size_t item, const RECT& rect, const RECT& update, HDC dc) override {
        if (rowColor == CLR_INVALID) return CListControlFontsImpl::RenderItem(item, rect, update, dc);
        RenderItemBackground(dc, rect, item, rowColor);
    }
    // The text colour is read on entry, before scribble changes it. A colour left behind by one
    // row would therefore show up in the entry of the next row.
    void RenderItemText(size_t item, const RECT& rect, const RECT&, HDC dc, bool) override {
        rendered.push_back(item);
        textColors.push_back(GetTextColor(dc));
        const std::string text = "Row " + std::to_string(item);
        SelectObject(dc, GetFont());
        if (scribble) SetTextColor(dc, RGB(1, 2, 3)); // restored by the list after the row
        ExtTextOut(dc, rect.left + 4, rect.top + 2, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
                   nullptr);
        if (onRender) onRender(item); // last: it may destroy the list
    }
    void RenderGroupHeaderText(size_t item, const RECT& rect, const RECT&, HDC dc) override {
        headerColors.push_back(GetTextColor(dc));
        const std::string text = "Group " + std::to_string(GetItemGroup(item));
        SelectObject(dc, GetGroupHeaderFont());
        ExtTextOut(dc, rect.left + 4, rect.top + 2, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
                   nullptr);
    }
    // The hook runs after both counters went up and before the base class does its work, so it can
    // tell the first call from a repeat and can send messages from inside the call.
    void OnSizeChanged() override {
        ++sizeChanged;
        maxSizeDepth = std::max(maxSizeDepth, ++sizeDepth);
        if (onSizeChanged) onSizeChanged();
        CListControlFontsImpl::OnSizeChanged();
        --sizeDepth;
    }
    void OnViewOriginChange(POINT d) override { originChanges.push_back(d); }
    // By default the list belongs to the test and outlives its window. With deleteOnFinal the
    // window's end deletes it, so the owner must have given up its pointer first, or the list
    // would be deleted twice.
    void OnFinalMessage(HWND) override {
        if (deleteOnFinal) delete this;
    }

    using CListControlImpl::customHeights;
    using CListControlImpl::groupHeaders;
    using CListControlImpl::sizeAgain;

private:
    // Counts messages and not calls: several queued calls may run from one message. The cleared
    // flag sends the message on to the chained map.
    LRESULT OnCountDeferred(UINT, WPARAM, LPARAM, BOOL& handled) {
        ++deferredMessages;
        handled = FALSE;
        return 0;
    }
};

// A list of 20-pixel rows and 15-pixel headers, without a window.
test_list& plain(test_list& l, size_t count, std::vector<uint64_t> groups = {}) {
    // All fields are set before RefreshLayout, because the layout is computed from them at that
    // moment. A minGroupHeight has to be set before this call as well.
    l.row = 20;
    l.header = 15;
    l.count = count;
    l.groups = std::move(groups);
    l.RefreshLayout();
    return l;
}

// An empty list still accepts a drop: any of the tested points at or below the top gives insert
// position 0, while y = -1 above the content gives npos.
TEST(ListGeometry, AnEmptyListAnswersNoItem) {
    test_list l;
    plain(l, 0);
    EXPECT_EQ(CListControlImpl::npos, l.ItemFromY(0));
    size_t item = 7;
    EXPECT_FALSE(l.ItemFromPointAbs(POINT{5, 5}, item));
    EXPECT_FALSE(l.GroupHeaderFromPointAbs(POINT{5, 5}, item));
    // Both failed hit tests left the output alone: it still holds the 7 it started with.
    EXPECT_EQ(7u, item);
    EXPECT_EQ(0u, l.InsertPointFromPoint(POINT{5, 0}, nullptr));
    EXPECT_EQ(0u, l.InsertPointFromPoint(POINT{5, 40}, nullptr));
    EXPECT_EQ(CListControlImpl::npos, l.InsertPointFromPoint(POINT{5, -1}, nullptr));
    // Nothing changed since plain() laid the list out, so a further layout reports false.
    EXPECT_FALSE(l.RefreshLayout());
}

// The layout behind the numbers: rows 0 and 1 at 0..40, a header at 40..55, rows 2 and 3 at
// 55..95, a header at 95..110 and row 4 at 110..130. Group 0 comes back at item 4 and gets a
// header again, since only a change from the item before counts.
TEST(ListGeometry, GroupHeadersStandBeforeEachChangeOfGroup) {
    test_list l;
    plain(l, 5, {0, 0, 1, 1, 0});
    EXPECT_EQ((std::set<size_t>{2, 4}), l.groupHeaders);
    // From npos the distance is measured from the top of the content: four rows and two headers,
    // 110. From item 1 (top 20) to item 3 (top 75) it is 55, the header between them included.
    EXPECT_EQ(4 * 20 + 2 * 15, l.GetItemOffset(CListControlImpl::npos, 4));
    EXPECT_EQ(2 * 20 + 15, l.GetItemOffset(1, 3));
    RECT header;
    ASSERT_TRUE(l.GetGroupHeaderRectAbs(2, header));
    EXPECT_EQ((RECT{0, 40, 300, 55}), header);
    // Item 0 is in group 0 and so has no header; the call answers false.
    EXPECT_FALSE(l.GetGroupHeaderRectAbs(0, header));
    struct y_case {
        int y;
        size_t item;
    };
    // A y inside a header belongs to the item below it: 45 lies in the header at 40..55 and gives
    // item 2. Row ends are exclusive, so 74 is still item 2 and 75 is item 3. Below the content
    // the answer is the item count, 5, which is not a valid index.
    const y_case cases[] = {{0, 0}, {19, 0}, {20, 1}, {45, 2}, {55, 2}, {74, 2}, {75, 3}, {200, 5}};
    for (const y_case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(c.item, l.ItemFromY(c.y));
    }
    size_t item = 0;
    // The same point hits the header and misses the item, so a caller that has to tell them apart
    // asks both functions; ItemFromY alone would say 2 for either.
    EXPECT_TRUE(l.GroupHeaderFromPointAbs(POINT{10, 45}, item));
    EXPECT_EQ(2u, item);
    EXPECT_FALSE(l.ItemFromPointAbs(POINT{10, 45}, item));
    EXPECT_FALSE(l.ItemFromPointAbs(POINT{300, 60}, item)); // right of the content
    EXPECT_TRUE(l.ItemFromPointAbs(POINT{299, 60}, item));
    EXPECT_EQ(2u, item);
    // Item 0 has a header when its group is not 0.
    test_list g;
    // The group before the first item counts as 0, so group 5 at item 0 is already a change.
    plain(g, 3, {5, 5, 6});
    EXPECT_EQ((std::set<size_t>{0, 2}), g.groupHeaders);
    // Items 0 and 1 share group 5, a run of two; asked from item 1, the start of that run is item
    // 0.
    EXPECT_EQ(2u, g.GetGroupRunLength(0));
    EXPECT_EQ(0u, g.FindGroupStart(1, 5));
}

// A drop in the upper third of a row goes before it, in the middle third onto it, and in the lower
// third before the next row. For row 3 the borders lie at 66.7 and 73.3, so 66 is before, 67 and
// 73 are on, and 74 is position 4. Below the last row the position is the count, never on a row.
TEST(ListGeometry, DropPointsByThirdsOfARow) {
    test_list l;
    plain(l, 5); // row 3 spans 60..80 in content and client coordinates alike
    struct drop_case {
        int y;
        size_t at;
        bool on;
    };
    const drop_case cases[] = {
        {61, 3, false}, {66, 3, false},  {67, 3, true},   {73, 3, true},
        {74, 4, false}, {100, 5, false}, {150, 5, false},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.y);
        // Starts as the opposite of what is expected, so a call that leaves the flag unset fails
        // the check.
        bool on = !c.on;
        EXPECT_EQ(c.at, l.InsertPointFromPoint(POINT{10, c.y}, &on));
        EXPECT_EQ(c.on, on);
    }
}

TEST(ListGeometry, OnlyTheLastRowOfAShortGroupGrowsToTheMinimumHeight) {
    test_list l;
    // Has to be set before plain(), which computes the layout.
    l.minGroupHeight = 100;
    plain(l, 5, {1, 1, 2, 2, 2});
    // Group 1: two 20-pixel rows; the second becomes 80.
    EXPECT_EQ((std::map<size_t, int>{{1, 80}, {4, 60}}), l.customHeights);
    // The 100 pixels do not include the header: it takes 0..15, the two rows 15..115. Group 1
    // lacks 100 - 40 = 60, so its last row becomes 20 + 60 = 80; group 2 lacks 100 - 60 = 40 and
    // ends in a row of 60.
    EXPECT_EQ((RECT{0, 15 + 20, 300, 15 + 100}), l.GetItemRectAbs(1));
    // A group already 100 high keeps its default heights.
    l.row = 50;
    l.RefreshLayout();
    // Two rows of 50 reach 100 exactly and three make 150. The map holds only rows that differ
    // from the default height, so it is empty and old entries are gone after a new layout.
    EXPECT_TRUE(l.customHeights.empty());
}

// A window with a list of rows as a child, on a headless session.
class ListWindow : public ::testing::Test {
protected:
    // The fields are filled in before Create, as the window lays itself out from them. The pump at
    // the end paints the list, so tests begin with nothing waiting to be painted. A failed ASSERT
    // leaves only this helper; the test that called it goes on.
    void make(size_t count, int width = 200, int height = 200, DWORD style = WS_VSCROLL | WS_HSCROLL) {
        list->count = count;
        list->row = 20;
        list->header = 15;
        top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 400, nullptr, nullptr,
                             nullptr, nullptr);
        hwnd = list->Create(top, RECT{0, 0, width, height}, nullptr, WS_CHILD | WS_VISIBLE | style);
        ASSERT_TRUE(hwnd);
        drv.pump();
    }

    COLORREF pixel(int x, int y) { // list client coordinates
        return shown_pixel(drv, top, hwnd, x, y);
    }

    SCROLLINFO bar(int which) {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hwnd, which, &si);
        return si;
    }

    RECT client() {
        RECT r;
        GetClientRect(hwnd, &r);
        return r;
    }

    // Declared first so that it is destroyed last: the list and its window need the driver's
    // session while they go away.
    ui::test::Driver drv;
    std::unique_ptr<test_list> owned = std::make_unique<test_list>();
    // A plain pointer beside the owner, so a test can release ownership and still set up the list.
    // After the window has deleted the list this pointer dangles and must not be used.
    test_list* list = owned.get();
    HWND top = nullptr;
    HWND hwnd = nullptr;
};

TEST_F(ListWindow, ReloadingARowRepaintsItOrRelaysTheList) {
    make(10);
    RECT r;
    // The starting point for the checks below: an update region found later can only come from
    // ReloadItems.
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
    list->ReloadItems(zcl::bit_array_one(3));
    ASSERT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
    const RECT row = list->GetItemRect(3);
    // The content is 300 pixels wide and the view narrower, so the row's rectangle is cut off at
    // the client edge in the update region.
    EXPECT_EQ((RECT{row.left, row.top, std::min(row.right, client().right), row.bottom}), r);
    drv.pump();
    // The last row of the group now has to grow: the whole view repaints.
    list->minGroupHeight = 300;
    // Ten rows of 20 make 200, 100 short of the minimum, so row 9 grows to 120 and ends at 300.
    // Reloading one item is enough to find this, since the layout is computed again; a changed
    // layout moves more than one row and therefore invalidates the whole client area.
    list->ReloadItems(zcl::bit_array_one(9));
    EXPECT_EQ(120, list->customHeights.at(9));
    EXPECT_EQ(9 * 20 + 120, list->GetItemBottom(9));
    // y = 280 lies past the end a 20-pixel row would have had (200) and still belongs to row 9.
    EXPECT_EQ(9u, list->ItemFromY(9 * 20 + 100));
    ASSERT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
    EXPECT_EQ(client(), r);
}

TEST_F(ListWindow, AFontChangeRecomputesBothHeights) {
    make(3);
    LOGFONT lf{};
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = CreateFontIndirect(&lf);
    // Clears the fixed heights, so the control's own values, taken from the fonts, come through
    // the overrides.
    list->row = list->header = 0;
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    const int pad = MulDiv(4, 96, 96);
    EXPECT_EQ(reinterpret_cast<LRESULT>(big), SendMessage(hwnd, WM_GETFONT, 0, 0));
    LOGFONT header{};
    GetObject(list->GetGroupHeaderFont(), sizeof(header), &header);
    // The header font is a quarter taller than the list font: 20 becomes 25. Negative heights
    // stand for the character height, so the sign stays.
    EXPECT_EQ(-25, header.lfHeight);
    EXPECT_GE(list->GetItemHeight(), pad + 20);
    EXPECT_GT(list->GetGroupHeaderHeight(), list->GetItemHeight());
    // A font too small to measure still gives rows of 1 + pad.
    lf.lfHeight = -1;
    HFONT tiny = CreateFontIndirect(&lf);
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(tiny), TRUE);
    EXPECT_GE(list->GetItemHeight(), 1 + pad);
    EXPECT_GE(list->GetGroupHeaderHeight(), 1 + pad);
    // The list goes back to no font of its own before the fonts are deleted. WM_SETFONT does not
    // hand over ownership, and the list must not keep a handle to a deleted font.
    SendMessage(hwnd, WM_SETFONT, 0, TRUE);
    DeleteObject(big);
    DeleteObject(tiny);
}

// Makes the creation of the header font fail from inside, by throwing from the weight query.
class throwing_weight_list : public test_list {
public:
    int GetGroupHeaderFontWeight(int) const override { throw std::runtime_error("no weight"); }
};

TEST(ListFonts, AHeaderFontThatCannotBeMadeFallsBackToTheStockFont) {
    ui::test::Driver drv;
    throwing_weight_list l;
    LOGFONT lf{};
    lf.lfHeight = -30;
    HFONT f = CreateFontIndirect(&lf);
    LRESULT result = 0;
    // The list has no window here, so the message goes directly into its message map. An exception
    // that escaped the handler would end the test at this line.
    l.ProcessWindowMessage(nullptr, WM_SETFONT, reinterpret_cast<WPARAM>(f), 0, result, 0);
    LOGFONT header{}, stock{};
    GetObject(l.GetGroupHeaderFont(), sizeof(header), &header);
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
    // Compares the height and not the handle, which is enough to tell the stock font from one made
    // out of the 30-pixel font.
    EXPECT_EQ(stock.lfHeight, header.lfHeight);
    DeleteObject(f);
}

// Calls posted before there is a window are kept and run once the window handles messages. The
// order is 1, 2, 3, 4: call 2 queues 4 behind 3, which was already waiting, and the same message
// still runs it.
TEST_F(ListWindow, DeferredCallsRunInOrderFromOneMessage) {
    std::vector<int> ran;
    list->PostCall([&] { ran.push_back(1); });
    list->PostCall([&] {
        ran.push_back(2);
        list->PostCall([&] { ran.push_back(4); }); // queued during the run
    });
    list->PostCall({}); // not queued
    list->PostCall([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
    // Creates the window and pumps, which is when the waiting calls run.
    make(3);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ran);
    EXPECT_EQ(1, list->deferredMessages);
    list->PostCall([&] { ran.push_back(5); });
    list->PostCall([&] { ran.push_back(6); });
    drv.pump();
    EXPECT_EQ(6u, ran.size());
    // Two posts in a row shared one more message, so the counter goes from 1 to 2 and not to 3.
    // The size of 6 also shows that the empty function added nothing.
    EXPECT_EQ(2, list->deferredMessages);
}

TEST_F(ListWindow, ADeferredCallThatDestroysTheListEndsTheRun) {
    // Must happen before the window can be destroyed; otherwise the list would be deleted by
    // OnFinalMessage and again by the fixture.
    owned.release()->deleteOnFinal = true; // the window owns the list from now on
    bool second = false;
    // Captures the fixture and not the handle, because no window exists yet. make() stores hwnd
    // before it pumps, so the call finds it set.
    list->PostCall([this] { DestroyWindow(hwnd); });
    list->PostCall([&] { second = true; });
    make(3);
    EXPECT_FALSE(IsWindow(hwnd));
    // The second call was still queued when the list went away. It must not run, since the queue
    // belonged to the deleted list.
    EXPECT_FALSE(second);
}

TEST_F(ListWindow, ARenderOperationThatDestroysTheListEndsThePaintSafely) {
    owned.release()->deleteOnFinal = true;
    list->count = 5;
    list->row = 20;
    top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr,
                         nullptr);
    test_list* l = list;
    hwnd = list->Create(top, RECT{0, 0, 200, 200}, nullptr, WS_CHILD | WS_VISIBLE);
    const HWND h = hwnd;
    // The function is a member of the list and is deleted with it while it runs. The handle is
    // therefore captured by value and nothing captured is read after DestroyWindow. Waiting for
    // item 1 puts the destruction in the middle of a paint, with rows before and after it.
    l->onRender = [h](size_t item) {
        if (item == 1) DestroyWindow(h);
    };
    drv.pump();
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(ListWindow, ASizeMessageFromInsideOnSizeChangedOnlyAsksForARepeat) {
    make(3);
    bool sawRepeat = false;
    list->onSizeChanged = [&] {
        // Only the first call sends the message; without this condition each repeat would ask for
        // another one.
        if (list->sizeDepth == 1 && list->sizeChanged == 1) {
            SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(100, 100));
            // Read while the outer call is still running: the nested WM_SIZE has only set the
            // flag, and the second OnSizeChanged follows after the first has returned. That gives
            // a count of 2 with a depth of 1.
            sawRepeat = list->sizeAgain;
        }
    };
    // Drops the calls made while the window was created, so the resize below produces call number
    // 1.
    list->sizeChanged = 0;
    SetWindowPos(hwnd, nullptr, 0, 0, 190, 190, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(sawRepeat);
    EXPECT_EQ(2, list->sizeChanged);
    EXPECT_EQ(1, list->maxSizeDepth);
}

// At a height of 150 the 180 pixels of rows no longer fit. The bar appears and takes 17 pixels of
// the width, which is itself a size change and leads to the second call. The content width of 150
// still fits into 183, so no horizontal bar joins in and the page stays 150.
TEST_F(ListWindow, ShrinkingUntilTheBarShowsRunsOnSizeChangedTwiceNeverNested) {
    list->contentWidth = 150;
    make(9, 200, 200); // 180 pixels of rows: no bar
    EXPECT_EQ(200, client().right);
    list->sizeChanged = 0;
    SetWindowPos(hwnd, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(183, client().right);
    EXPECT_EQ(2, list->sizeChanged);
    EXPECT_EQ(1, list->maxSizeDepth);
    const SCROLLINFO si = bar(SB_VERT);
    EXPECT_EQ(0, si.nMin);
    // The range counts pixels and its end is inclusive: 180 pixels of content are 0..179.
    EXPECT_EQ(9 * 20 - 1, si.nMax);
    EXPECT_EQ(150u, si.nPage);
    EXPECT_EQ(0, si.nPos);
}

TEST_F(ListWindow, ScrollTargetsAreClampedIntoTheContent) {
    list->contentWidth = 150;
    make(100, 200, 200, WS_VSCROLL);
    list->ScrollTo(POINT{50, 100000});
    // The largest y is content minus view, 2000 - 200 = 1800. The content is narrower than the
    // view, so x has no room and the 50 becomes 0.
    EXPECT_EQ((POINT{0, 100 * 20 - 200}), list->GetOrigin());
    EXPECT_EQ(100 * 20 - 200, bar(SB_VERT).nPos);
    list->count = 3;
    // Three rows are 60 pixels and fit, so the old origin of 1800 is no longer valid; Refresh has
    // to bring it back to 0 by itself.
    list->Refresh();
    EXPECT_EQ((POINT{0, 0}), list->GetOrigin());
    list->ScrollTo(POINT{10, 10});
    EXPECT_EQ((POINT{0, 0}), list->GetOrigin());
}

TEST_F(ListWindow, AScrollReadsTheLayoutAgainAfterThePaintItWaitedFor) {
    make(100);
    // The rows painted before the view moves change the items: from row 50
    // on they belong to group 1, so a header now stands before row 50.
    list->onRender = [&](size_t) {
        list->groups.assign(100, 0);
        std::fill(list->groups.begin() + 50, list->groups.end(), 1);
    };
    // Leaves a paint waiting, which ScrollTo must let happen before it moves pixels; that paint
    // calls the hook above.
    InvalidateRect(hwnd, nullptr, FALSE);
    list->ScrollTo(POINT{0, 100});
    EXPECT_TRUE(list->groupHeaders.count(50)) << "the layout after the paint";
    EXPECT_EQ(50 * 20 + 15, list->GetItemRectAbs(50).top);
    list->onRender = nullptr;
    // Nothing waiting to be painted: the layout of the scroll stands.
    drv.pump();
    list->groups.assign(100, 0);
    // No Refresh was called after the groups changed: ScrollTo computes the layout itself, so the
    // header before row 50 is gone.
    list->ScrollTo(POINT{0, 0});
    EXPECT_FALSE(list->groupHeaders.count(50));
    EXPECT_EQ(0, list->GetOrigin().y);
}

TEST_F(ListWindow, ScrollingMovesPixelsAndPaintsOnlyTheUncoveredStrip) {
    make(100, 200, 200, WS_VSCROLL);
    drv.pump();
    list->originChanges.clear();
    // The current origin: nothing at all.
    list->ScrollTo(list->GetOrigin());
    RECT r;
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
    EXPECT_TRUE(list->originChanges.empty());
    // The pixel lies in row 3 where its text may be, at 60 + 8. After scrolling by 40 the same
    // spot of the row is at 20 + 8.
    const COLORREF row3 = pixel(6, 3 * 20 + 8);
    list->rendered.clear();
    list->ScrollTo(POINT{0, 40});
    ASSERT_EQ(1u, list->originChanges.size());
    EXPECT_EQ((POINT{0, 40}), list->originChanges[0]);
    ASSERT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
    // Moving up by 40 leaves the lowest 40 of 200 pixels uncovered. They show content 200..240,
    // which is rows 10 and 11, and just these two are drawn.
    EXPECT_EQ((RECT{0, 160, client().right, 200}), r);
    drv.pump();
    EXPECT_EQ((std::vector<size_t>{10, 11}), list->rendered);
    EXPECT_EQ(row3, pixel(6, 20 + 8)); // row 3 moved up with its pixels
    // A list that asks for it repaints everything.
    list->repaintAll = true;
    list->rendered.clear();
    list->ScrollTo(POINT{0, 0});
    drv.pump();
    // The view shows content 0..200, ten rows. With the pixel move only the two uncovered ones
    // would have been drawn.
    EXPECT_EQ(10u, list->rendered.size());
}

TEST_F(ListWindow, RowsPaintIntoAnOffScreenBitmapWithoutErasing) {
    make(5, 200, 200, 0);
    const RECT row1 = list->GetItemRect(1);
    const int y = (row1.top + row1.bottom) / 2;
    HDC dc = GetDC(hwnd);
    const RECT all = client();
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // Fills the window from outside the list with a colour the list does not use, so it can be
    // seen from inside the paint whether anything has reached the screen yet.
    FillRect(dc, &all, blue);
    DeleteObject(blue);
    std::vector<LRESULT> erases;
    std::vector<COLORREF> seen;
    list->onRender = [&](size_t item) {
        if (item != 1) return;
        // Inside a paint the erase answers 0 and leaves the blue. An erase that painted here would
        // be visible as flicker before the finished rows are copied over.
        erases.push_back(SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
        seen.push_back(pixel(50, y));
    };
    // TRUE asks for an erase as well; the blue must survive even that until the rows are ready.
    InvalidateRect(hwnd, nullptr, TRUE);
    drv.pump();
    // Only after the pump, because the hook uses this DC while the list paints.
    ReleaseDC(hwnd, dc);
    // While row 1 was drawn the window still showed the old pixels, and an
    // erase did nothing; afterwards the rows are there.
    EXPECT_EQ((std::vector<LRESULT>{0}), erases);
    EXPECT_EQ((std::vector<COLORREF>{RGB(0, 0, 255)}), seen);
    EXPECT_NE(RGB(0, 0, 255), pixel(50, y));
    // The rows end at 100, so this point is in the empty part below them, which the paint must
    // fill too.
    EXPECT_NE(RGB(0, 0, 255), pixel(150, 150));
}

// The exception for row 2 comes after scribble has changed the DC and after the row was recorded.
// Row 3 then shows that the DC is restored on the way out through an exception too, and that the
// rows after a failed one are still drawn.
TEST_F(ListWindow, ARowThatThrowsIsSkippedAndTheDcIsRestored) {
    list->scribble = true;
    list->onRender = [this](size_t item) {
        if (item == 2) {
            throw std::runtime_error("row 2");
        }
    };
    make(5);
    ASSERT_GE(list->rendered.size(), 5u);
    // The exact list also shows that the failing row is not tried again and that creating the
    // window led to one paint.
    EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3, 4}), list->rendered);
    for (COLORREF c : list->textColors)
        EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), c);
}

// The edge of a highlight: a tenth of the way to black from a light colour,
// to white from a dark one.
COLORREF edge_of(COLORREF c) {
    // Brightness is weighted by channel, and 0.6 splits light from dark. (200, 220, 240) gives
    // 0.85 and goes towards black: (180, 198, 216). (40, 40, 60) gives 0.16 and goes towards
    // white: 40 + 21.5 is rounded to 62, 60 + 19.5 to 80. MulDiv rounds to the nearest, which a
    // plain division would not.
    const double lum = (0.2126 * GetRValue(c) + 0.7152 * GetGValue(c) + 0.0722 * GetBValue(c)) / 255;
    const int to = lum > 0.6 ? 0 : 255;
    return RGB(GetRValue(c) + MulDiv(to - GetRValue(c), 10, 100),
               GetGValue(c) + MulDiv(to - GetGValue(c), 10, 100),
               GetBValue(c) + MulDiv(to - GetBValue(c), 10, 100));
}

TEST_F(ListWindow, SelectionStylesDrawFillAndEdge) {
    struct style_case {
        uint32_t style;
        COLORREF fill;
        bool frame;     // the top-left corner is the edge colour
        bool rightEdge; // the right column is the edge colour
        bool gradient;  // the top row and the middle differ
    };
    const COLORREF light = RGB(200, 220, 240), dark = RGB(40, 40, 60);
    // Style 0 draws a frame around the fill, 1 the fill alone, 2 the fill with an edge at the
    // right, 3 a gradient, and 4 a gradient with an edge at the right.
    const style_case cases[] = {
        {0, light, true, true, false},  {0, dark, true, true, false},   {1, light, false, false, false},
        {2, light, false, true, false}, {3, light, false, false, true}, {4, light, false, true, true},
    };
    EXPECT_LT(GetRValue(edge_of(light)), GetRValue(light)); // towards black
    EXPECT_GT(GetRValue(edge_of(dark)), GetRValue(dark));   // towards white
    make(3, 200, 200, 0);
    // Makes the row as wide as the view, so its right column, 199, is on the screen and can be
    // read.
    list->contentWidth = 200;
    for (const style_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " fill " << c.fill);
        list->selectionStyle = c.style;
        list->rowColor = c.fill;
        InvalidateRect(hwnd, nullptr, TRUE);
        drv.pump();
        const RECT row = list->GetItemRect(1);
        const int mid = (row.top + row.bottom) / 2;
        // A gradient has no fixed colour at the corner, so there the pixel is compared with
        // itself; the comparison of the top row with the middle further down covers that case.
        EXPECT_EQ(c.frame      ? edge_of(c.fill)
                  : c.gradient ? pixel(row.left, row.top)
                               : c.fill,
                  pixel(row.left, row.top));
        EXPECT_EQ(c.rightEdge ? edge_of(c.fill) : pixel(row.right - 1, mid), pixel(row.right - 1, mid));
        if (!c.rightEdge && !c.gradient) EXPECT_EQ(c.fill, pixel(row.right - 1, mid));
        if (c.gradient)
            EXPECT_NE(pixel(50, row.top), pixel(50, mid));
        else
            EXPECT_EQ(c.fill, pixel(50, mid));
    }
}

TEST_F(ListWindow, TheDarkModeMessageRepaintsDark) {
    // Gives the list one header, so that a header colour is recorded.
    list->groups = {0, 0, 1, 1};
    make(4);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), pixel(150, 150));
    // Drops the colours of the light paint; what is found afterwards comes from the dark one.
    list->headerColors.clear();
    EXPECT_EQ(1, SendMessage(hwnd, dark_mode_message_id(), 1, 0));
    drv.pump();
    EXPECT_TRUE(list->IsDark());
    // The rows and the header end at 95, so this is the empty area, which must follow the mode as
    // well.
    EXPECT_EQ(RGB(32, 32, 32), pixel(150, 150));
    ASSERT_FALSE(list->headerColors.empty());
    EXPECT_EQ(RGB(86, 156, 214), list->headerColors.back());
    // A query changes nothing and repaints nothing.
    EXPECT_EQ(1, SendMessage(hwnd, dark_mode_message_id(), static_cast<WPARAM>(-1), 0));
    RECT r;
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
    EXPECT_TRUE(list->IsDark());
    // An erase outside a paint keeps the dark background.
    HDC dc = GetDC(hwnd);
    const RECT all = client();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    // Here the erase answers 1 and fills the area, unlike the one sent during a paint, which
    // answers 0 and does nothing.
    EXPECT_EQ(1, SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(RGB(32, 32, 32), pixel(150, 150));
}

TEST_F(ListWindow, ThemeChangesDropTheCache) {
    make(3);
    HTHEME first = list->GetTheme("LISTVIEW");
    ASSERT_TRUE(first);
    // A second request gives the same handle, so the list keeps it and the caller must not close
    // it.
    EXPECT_EQ(first, list->GetTheme("LISTVIEW"));
    SendMessage(hwnd, WM_THEMECHANGED, 0, 0);
    // The list closed the handle when the theme changed, so closing it again fails. A caller may
    // therefore not keep a handle across WM_THEMECHANGED and has to ask for it again.
    EXPECT_EQ(E_HANDLE, CloseThemeData(first)); // closed by the list, once
    HTHEME again = list->GetTheme("LISTVIEW");
    EXPECT_TRUE(again);
}

// Scrolling input on a list of 100 rows of 20 pixels in a 200 x 200 view.
class ListScrolling : public ListWindow {
protected:
    // The content, 300 x 2000, is larger than the view both ways, so both bars show and take away
    // part of the 200 pixels. The tests use area() for pages and end positions for that reason.
    void SetUp() override { make(100, 200, 200, WS_VSCROLL | WS_HSCROLL); }
    int y() { return list->GetOrigin().y; }
    int x() { return list->GetOrigin().x; }
    RECT area() { return list->GetItemsArea(); }
};

TEST_F(ListScrolling, ScrollBarRequests) {
    SendMessage(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(20, y());
    SendMessage(hwnd, WM_VSCROLL, SB_PAGEDOWN, 0);
    // A page is the height of the items area and comes on top of the one line already scrolled.
    EXPECT_EQ(20 + area().bottom, y());
    SendMessage(hwnd, WM_VSCROLL, SB_PAGEUP, 0);
    SendMessage(hwnd, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(0, y());
    SendMessage(hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(2000 - area().bottom, y());
    SendMessage(hwnd, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(0, y());
    SendMessage(hwnd, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(20, x());
    SendMessage(hwnd, WM_HSCROLL, SB_RIGHT, 0);
    EXPECT_EQ(300 - area().right, x());
    // The thumb dragged on the bar itself: tracked on the way.
    const int bar_x = client().right + 8;
    drv.mouse_move(hwnd, bar_x, 17 + 2);
    drv.mouse_down();
    drv.mouse_move(hwnd, bar_x, client().bottom / 2);
    drv.pump();
    SCROLLINFO si;
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(hwnd, SB_VERT, &si);
    EXPECT_GT(si.nTrackPos, 0);
    // The button is still down: the list follows the thumb during the drag and not only at its
    // end.
    EXPECT_EQ(si.nTrackPos, y());
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(si.nTrackPos, y());
    EXPECT_EQ(y(), bar(SB_VERT).nPos);
}

TEST_F(ListScrolling, AWideThumbPositionComesFromTheTrackPosition) {
    // Scroll messages carry only 16 bits of position. The content is made wide enough for a
    // position beyond 0x7FFF, which reaches the list whole only if it reads nTrackPos.
    list->contentWidth = 100000;
    list->Refresh();
    drv.pump();
    const int bar_y = client().bottom + 8;
    drv.mouse_move(hwnd, 17 + 2, bar_y);
    drv.mouse_down();
    // Drags the thumb nearly to the right arrow, 10 pixels short of it, so that the position
    // becomes large.
    drv.mouse_move(hwnd, client().right - 17 - 10, bar_y);
    drv.pump();
    SCROLLINFO si;
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(hwnd, SB_HORZ, &si);
    EXPECT_GT(si.nTrackPos, 0x7FFF);
    EXPECT_EQ(si.nTrackPos, x());
    drv.mouse_up();
    drv.pump();
}

TEST_F(ListScrolling, WheelTurnsAddUpAndPageModeScrollsPages) {
    // Four turns of -30 add up to -120, one notch: three rows, 60 pixels. A negative delta scrolls
    // down.
    for (int i = 0; i < 4; ++i)
        SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-30)), 0);
    EXPECT_EQ(60, y()); // three rows, as one notch
    SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(120, y());
    SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(60, y());
    drv.set_wheel_scroll(WHEEL_PAGESCROLL, 3);
    SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-30)), 0);
    // In page mode the quarter notch already moves a whole page, and the full notch back also
    // moves just one.
    EXPECT_EQ(60 + area().bottom, y());
    SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(60, y());
    drv.set_wheel_scroll(3, 3);
    // The remainder was dropped: a quarter notch now moves less than a row.
    SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-30)), 0);
    // A quarter of three rows: 60 * 30 / 120 = 15 pixels. Anything kept from the page mode would
    // make this number different.
    EXPECT_EQ(60 + 15, y());
}

TEST_F(ListScrolling, ShiftTurnsTheWheelSidewaysWhenBothDirectionsScroll) {
    drv.key_down(VK_SHIFT);
    drv.mouse_move(hwnd, 50, 50);
    drv.wheel(-1);
    drv.pump();
    EXPECT_EQ(0, y());
    // Sideways a notch is worth the same 60 pixels as down.
    EXPECT_EQ(60, x());
    drv.key_up(VK_SHIFT);
    drv.pump();
    // Only one direction scrolls: Shift changes nothing.
    list->contentWidth = 100;
    list->Refresh();
    drv.key_down(VK_SHIFT);
    drv.wheel(-1);
    drv.pump();
    drv.key_up(VK_SHIFT);
    drv.pump();
    EXPECT_EQ(60, y());
    // A list that cannot scroll down turns the plain wheel sideways.
    list->count = 3;
    list->contentWidth = 1000;
    list->Refresh();
    drv.wheel(-1);
    drv.pump();
    EXPECT_EQ(0, y());
    EXPECT_EQ(60, x());
    // The horizontal wheel: a turn to the right scrolls right.
    drv.hwheel(1);
    drv.pump();
    EXPECT_EQ(120, x());
}

TEST_F(ListScrolling, LeftAndRightMoveSixteenPixelsAtNinetySixDpi) {
    // The keys go to the window with the focus, so without this line the list would not see them.
    SetFocus(hwnd);
    drv.key_down(VK_RIGHT);
    drv.key_up(VK_RIGHT);
    drv.pump();
    EXPECT_EQ(16, x());
    drv.key_down(VK_LEFT);
    drv.key_up(VK_LEFT);
    drv.pump();
    EXPECT_EQ(0, x());
}

// A finger moves the content with it, up and down; a finger that first
// moves sideways pans nothing (it is left for selecting rows).
TEST_F(ListScrolling, AFingerPansTheListTheWayItMoves) {
    POINT p{50, 150};
    // Touch points are given in screen coordinates; the offsets below are relative to where the
    // finger went down.
    ClientToScreen(hwnd, &p);
    auto at = [&](int dx, int dy) { return POINT{p.x + dx, p.y + dy}; };
    input_touch(touch_phase::begin, 1, at(0, 0));
    // The finger goes up by 100 and the content with it, so the origin grows by 100. Coming back
    // to -60 takes 40 of that away: the origin follows the total distance from the start.
    input_touch(touch_phase::update, 1, at(0, -100));
    EXPECT_EQ(100, y());
    input_touch(touch_phase::update, 1, at(0, -60));
    EXPECT_EQ(60, y());
    input_touch(touch_phase::update, 1, at(-30, -60)); // sideways once it pans
    EXPECT_EQ(30, x());
    input_touch(touch_phase::end, 1, at(-30, -60));
    drv.pump();
    // Lifting the finger leaves the origin where the last move put it.
    EXPECT_EQ(60, y());
    EXPECT_EQ(30, x());

    input_touch(touch_phase::begin, 2, at(0, 0));
    // The first move is 100 sideways and 5 down, which decides the gesture. The clear vertical
    // move that follows does not turn it into a pan any more.
    input_touch(touch_phase::update, 2, at(-100, 5));
    input_touch(touch_phase::update, 2, at(-100, -80));
    input_touch(touch_phase::end, 2, at(-100, -80));
    drv.pump();
    EXPECT_EQ(60, y());
    EXPECT_EQ(30, x());

    // A gesture whose information cannot be read scrolls nothing.
    EXPECT_EQ(0, SendMessage(hwnd, WM_GESTURE, GID_PAN, 12345));
    EXPECT_EQ(60, y());
}

TEST(ListKeys, LeftAndRightFollowTheScreenDpi) {
    ui::test::Driver drv;
    // Set before the windows are created, so that the list is made at this resolution.
    drv.backend().set_dpi(120);
    test_list l;
    l.count = 10;
    l.row = 20;
    l.contentWidth = 1000;
    HWND top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                              nullptr, nullptr);
    HWND h = l.Create(top, RECT{0, 0, 200, 100}, nullptr, WS_CHILD | WS_VISIBLE | WS_HSCROLL);
    drv.pump();
    SendMessage(h, WM_KEYDOWN, VK_RIGHT, 0);
    // The 16 pixels at 96 dpi scale with the resolution: 16 * 120 / 96 = 20.
    EXPECT_EQ(20, l.GetOrigin().x);
    DestroyWindow(top);
}

} // namespace

namespace {

// The address of a static variable serves as a module handle that is unique and not null; nothing
// is read through it. Registering a dialog and opening it must both use this value.
HINSTANCE list_module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

enum : int { kListDialog = 900, kBefore = 10, kPlaceholder = 11, kAfter = 12, kStaticPlace = 13 };

// The order of the items is the tab order, so the list that takes the placeholder's place belongs
// between Before and After. The placeholder is an edit that wants Enter and the second place a
// plain static, which gives the test one case of each.
constexpr DialogItem kListItems[] = {
    {kBefore, "Button", "Before", 5, 5, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kPlaceholder, "Edit", "", 5, 25, 150, 60, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
    {kAfter, "Button", "After", 5, 90, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kStaticPlace, "Static", "", 160, 25, 60, 60, WS_VISIBLE},
    {IDOK, "Button", "OK", 170, 90, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kListTemplate{.id = kListDialog,
                                       .cx = 230,
                                       .cy = 110,
                                       .style = WS_POPUP | WS_CAPTION,
                                       .caption = "Lists",
                                       .point_size = 9,
                                       .items = kListItems};

// Global because the dialog procedure has no object to write to. Tests share it, so each use
// starts with clear().
std::vector<int> g_commands;

// Records the control id of each command and closes nothing, so the dialog stays open when OK is
// pressed.
INT_PTR list_dialog_proc(HWND, UINT msg, WPARAM wparam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND) {
        g_commands.push_back(LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

TEST(ListInDialog, TakesThePlaceholdersPlaceIdTabPositionAndFont) {
    ui::test::Driver drv;
    // Static, so the template is registered once per process even when the test is repeated.
    static const bool registered = register_dialog(list_module(), &kListTemplate);
    (void)registered;
    g_commands.clear();
    HWND dlg = drv.window({.dialog = kListDialog, .module = list_module(), .proc = list_dialog_proc});
    RECT place;
    // Read before CreateInDialog, because afterwards the id belongs to the list and the
    // placeholder can no longer be asked.
    GetWindowRect(GetDlgItem(dlg, kPlaceholder), &place);
    test_list l;
    l.count = 5;
    const HWND h = l.CreateInDialog(dlg, kPlaceholder);
    ASSERT_TRUE(h);
    drv.pump();
    EXPECT_EQ(h, GetDlgItem(dlg, kPlaceholder));
    RECT now;
    GetWindowRect(h, &now);
    EXPECT_EQ(place, now);
    // The neighbours in window order are what Tab follows, so the list must stand exactly between
    // them.
    EXPECT_EQ(GetDlgItem(dlg, kBefore), GetWindow(h, GW_HWNDPREV));
    EXPECT_EQ(GetDlgItem(dlg, kAfter), GetWindow(h, GW_HWNDNEXT));
    EXPECT_EQ(SendMessage(dlg, WM_GETFONT, 0, 0), SendMessage(h, WM_GETFONT, 0, 0));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    EXPECT_EQ(static_cast<DWORD>(WS_HSCROLL | WS_VSCROLL | WS_TABSTOP | WS_CHILD | WS_VISIBLE),
              style & (WS_HSCROLL | WS_VSCROLL | WS_TABSTOP | WS_CHILD | WS_VISIBLE));
    EXPECT_TRUE(GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_STATICEDGE);
    // Taken over from the ES_WANTRETURN style of the edit. It decides whether the list claims
    // Enter in its answer to WM_GETDLGCODE or leaves it to the dialog.
    EXPECT_TRUE(l.wantReturn);
    EXPECT_EQ(DLGC_WANTALLKEYS, SendMessage(h, WM_GETDLGCODE, VK_RETURN, 0));

    // Over a static, Enter goes on to the dialog's default button.
    test_list s;
    s.count = 5;
    const HWND h2 = s.CreateInDialog(dlg, kStaticPlace);
    ASSERT_TRUE(h2);
    EXPECT_FALSE(s.wantReturn);
    SetFocus(h2);
    drv.key("Enter");
    EXPECT_EQ((std::vector<int>{IDOK}), g_commands);
    // Enter in the first list stays in the list.
    g_commands.clear();
    SetFocus(h);
    drv.key("Enter");
    EXPECT_TRUE(g_commands.empty());
    // No control has this id, so there is no place to take and the answer is null.
    EXPECT_EQ(nullptr, l.CreateInDialog(dlg, 4242));
    // Ends the windows while both list objects still exist; they are destroyed only when the test
    // returns.
    DestroyWindow(dlg);
}

} // namespace

#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/timer.h"

namespace {

class scrolling_list : public CListControlMiddleClickImpl<test_list> {
public:
    // The place in the map matters: OnLeft sees the press before the scrolling level does, OnSide
    // only what that level did not use up.
    BEGIN_MSG_MAP(scrolling_list)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLeft)
    CHAIN_MSG_MAP(CListControlMiddleClickImpl<test_list>)
    // After the chain: only what the middle-button level passes on.
    MESSAGE_HANDLER(WM_XBUTTONDOWN, OnSide)
    END_MSG_MAP()
    int leftPresses = 0;
    int sidePresses = 0;

private:
    // Counts the press and passes it on, since the level below needs it to end the scrolling mode.
    LRESULT OnLeft(UINT, WPARAM, LPARAM, BOOL& handled) {
        ++leftPresses;
        handled = FALSE;
        return 0;
    }
    LRESULT OnSide(UINT, WPARAM, LPARAM, BOOL&) {
        ++sidePresses;
        return 0;
    }
};

class MiddleClick : public ::testing::Test {
protected:
    // The resolution is set before the window exists. With 1000 rows the content is 20000 pixels
    // high, so no test reaches its end.
    void make(UINT dpi = 96) {
        drv.backend().set_dpi(dpi);
        list = std::make_unique<scrolling_list>();
        list->count = 1000;
        list->row = 20;
        top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 400, nullptr, nullptr,
                             nullptr, nullptr);
        hwnd = list->Create(top, RECT{0, 0, 300, 300}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
        drv.pump();
    }
    // Presses the middle button at (100, 80) of the list.
    void press_middle() {
        drv.mouse_move(hwnd, 100, 80);
        drv.mouse_down(ui::test::button::middle);
        drv.pump();
    }
    void release_middle() {
        drv.mouse_up(ui::test::button::middle);
        drv.pump();
    }
    // Starts as zeros, so if there is no marker window the size and place checks fail instead of
    // reading stray values.
    RECT marker_rect() {
        RECT r{};
        GetWindowRect(list->MiddleClick().Marker(), &r);
        return r;
    }
    ui::test::Driver drv;
    std::unique_ptr<scrolling_list> list;
    HWND top = nullptr, hwnd = nullptr;
};

TEST_F(MiddleClick, APressStartsTheModeAndTheReleaseEndsIt) {
    make();
    press_middle();
    EXPECT_TRUE(list->MiddleClick().IsActive());
    EXPECT_FALSE(list->AllowSmoothScroll());
    const HWND marker = list->MiddleClick().Marker();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(IsWindowVisible(marker));
    EXPECT_TRUE(GetWindowLongPtr(marker, GWL_EXSTYLE) & WS_EX_LAYERED);
    POINT press{100, 80};
    ClientToScreen(hwnd, &press);
    // The marker is 32 pixels wide and high and centred on the press point, 16 to each side.
    EXPECT_EQ((RECT{press.x - 16, press.y - 16, press.x + 16, press.y + 16}), marker_rect());
    // The capture brings moves and the release to the list even when the pointer has left it.
    EXPECT_EQ(hwnd, GetCapture());
    release_middle();
    EXPECT_FALSE(list->MiddleClick().IsActive());
    // The release only hides the marker; the window remains until the list is destroyed.
    EXPECT_FALSE(IsWindowVisible(marker));
    // The pointer did not move between press and release, so nothing was scrolled.
    EXPECT_EQ((POINT{0, 0}), list->GetOrigin());
    // The marker goes with the list.
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(marker));
}

TEST(MiddleClickMarker, StaysThirtyTwoPixelsUpToOneHundredFortyTwoDpi) {
    struct size_case {
        int dpi, size;
    };
    // The size goes in steps and does not scale evenly: at 120 dpi 32 pixels would become 40, but
    // the marker stays at 32. The step to 48 comes between 142 and 143.
    for (const size_case c : {size_case{96, 32}, {120, 32}, {142, 32}, {143, 48}, {144, 48}, {192, 64}})
        EXPECT_EQ(c.size, CMiddleClickScrollMarker::SizeAt(c.dpi)) << c.dpi;
}

TEST_F(MiddleClick, TheMarkerIsFortyEightPixelsAtOneHundredFortyFourDpi) {
    make(144);
    press_middle();
    const RECT r = marker_rect();
    EXPECT_EQ(48, r.right - r.left);
    EXPECT_EQ(48, r.bottom - r.top);
    release_middle();
}

TEST_F(MiddleClick, ThePointerBelowThePressPointScrollsDownAtTheSquareOfItsDistance) {
    make();
    press_middle();
    drv.mouse_move(hwnd, 100, 130); // 50 pixels below
    drv.pump();
    drv.advance(10 * CMiddleClickScroll::tickMs);
    // Each tick (0.03 * 50)^2 pixels, rounded half up with the rest kept.
    double rest = 0;
    int expected = 0;
    for (int tick = 0; tick < 10; ++tick) {
        rest += std::pow(0.03 * 50, 2);
        const int step = static_cast<int>(std::floor(rest + 0.5));
        rest -= step;
        expected += step;
    }
    EXPECT_EQ((POINT{0, expected}), list->GetOrigin());
    release_middle();
}

TEST_F(MiddleClick, TheLeftButtonEndsTheModeAndStillReachesTheList) {
    make();
    press_middle();
    drv.mouse_down(ui::test::button::left);
    drv.pump();
    EXPECT_FALSE(list->MiddleClick().IsActive());
    // The press that ends the mode is not swallowed: the list still gets it as a normal click.
    EXPECT_EQ(1, list->leftPresses);
    drv.mouse_up(ui::test::button::left);
    // Lets go of the middle button as well, so the next press starts the mode afresh.
    release_middle();
    // Another window taking the capture ends it too.
    drv.mouse_down(ui::test::button::middle);
    drv.pump();
    ASSERT_TRUE(list->MiddleClick().IsActive());
    // Taking the capture away tells the list at once, so the mode and the marker are checked
    // without a pump in between.
    SetCapture(top);
    EXPECT_FALSE(list->MiddleClick().IsActive());
    EXPECT_FALSE(IsWindowVisible(list->MiddleClick().Marker()));
    ReleaseCapture();
    release_middle();
}

TEST_F(MiddleClick, ASideButtonEndsTheModeAndStillReachesTheList) {
    make();
    for (ui::test::button side : {ui::test::button::x1, ui::test::button::x2}) {
        press_middle();
        ASSERT_TRUE(list->MiddleClick().IsActive());
        // The counter runs on through both rounds, so each round compares with its own start.
        const int before = list->sidePresses;
        drv.mouse_down(side);
        drv.pump();
        EXPECT_FALSE(list->MiddleClick().IsActive());
        EXPECT_EQ(before + 1, list->sidePresses);
        drv.mouse_up(side);
        release_middle();
    }
}

TEST(MiddleClickHelper, ScrollsATreeViewByPagesAndLines) {
    ui::test::Driver drv;
    register_controls();
    HWND top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr, nullptr,
                              nullptr, nullptr);
    HWND tree = CreateWindowEx(0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, top, nullptr,
                               nullptr, nullptr);
    for (int i = 0; i < 200; ++i) {
        const std::string text = "Item " + std::to_string(i);
        TVINSERTSTRUCT ins;
        ins.item.mask = TVIF_TEXT;
        ins.item.pszText = const_cast<char*>(text.c_str());
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins));
    }
    drv.pump();
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &si));
    ASSERT_GT(si.nPage, 0u);
    // The tree's range counts items and not pixels, so the helper has to turn its pixel distance
    // into whole lines.
    EXPECT_EQ(199, si.nMax);
    EXPECT_EQ(0, si.nPos);
    ASSERT_TRUE(AttachMiddleClickScroll(tree));
    // The tree's own requests, as its bar sends them.
    SendMessage(tree, WM_VSCROLL, SB_LINEDOWN, 0);
    drv.pump();
    GetScrollInfo(tree, SB_VERT, &si);
    EXPECT_EQ(1, si.nPos);
    SendMessage(tree, WM_VSCROLL, SB_LINEUP, 0);
    drv.pump();
    drv.mouse_move(tree, 100, 20);
    drv.mouse_down(ui::test::button::middle);
    drv.pump();
    // 200 pixels below: (0.03 * 200)^2 = 36 pixels a tick, 2.25 lines of 16.
    drv.mouse_move(tree, 100, 220);
    drv.pump();
    drv.advance(10 * CMiddleClickScroll::tickMs);
    drv.pump();
    GetScrollInfo(tree, SB_VERT, &si);
    EXPECT_EQ(22, si.nPos); // 360 pixels: 22 lines, 8 pixels left over
    drv.mouse_up(ui::test::button::middle);
    drv.pump();
    EXPECT_FALSE(AttachMiddleClickScroll(nullptr));
    // A handle that was valid once and no longer is; it is refused just like null.
    HWND gone = CreateWindowEx(0, "Static", "", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_FALSE(AttachMiddleClickScroll(gone));
    DestroyWindow(top);
}

} // namespace

namespace {

using namespace uilib_demo_dialogs;

// The demonstration for a reviewer: a dialog whose placeholder became a list
// of 10,000 rows in groups of seven, scrolled by the wheel, the thumb and the
// middle button, written with the marker showing, then again dark.
TEST(UiListCoreDemo, TenThousandRowsInGroupsScrolledByWheelThumbAndMiddleButton) {
    ui::test::Driver drv;
    static const bool registered = register_dialog(list_module(), &kListDemoTemplate);
    (void)registered;
    HWND dlg = drv.window({.dialog = kListDemoDialog, .module = list_module(), .proc = list_dialog_proc});
    scrolling_list list;
    list.count = 10000;
    list.groups.resize(10000);
    for (size_t i = 0; i < list.groups.size(); ++i)
        list.groups[i] = i / 7 + 1;
    list.contentWidth = 600;
    const HWND h = list.CreateInDialog(dlg, kListDemoPlace);
    ASSERT_TRUE(h);
    drv.pump();
    const int row = list.GetItemHeight(), header = list.GetGroupHeaderHeight();
    // Three notches: nine rows and the headers between.
    drv.mouse_move(h, 50, 50);
    drv.wheel(-3);
    drv.pump();
    // Three notches of three rows each. The distance is nine row heights; the headers passed on
    // the way add nothing to it.
    EXPECT_EQ(9 * row, list.GetOrigin().y);
    // The vertical thumb dragged to the middle of its track.
    RECT c;
    GetClientRect(h, &c);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(h, SB_VERT, &si);
    const int track = c.bottom - 2 * 17;
    // Repeats the bar's own arithmetic to find the thumb: its length is the page's share of the
    // range, but at least 8 pixels. The products are formed in 64 bits so that a long range cannot
    // overflow them.
    const int thumb = std::max(8, static_cast<int>(static_cast<long long>(track) * si.nPage / (si.nMax + 1)));
    // The free part of the track is shared among the nMax - nPage + 1 possible positions, after
    // the 17 pixels of the arrow.
    const int thumb_top = 17 + static_cast<int>(static_cast<long long>(track - thumb) * si.nPos /
                                                (si.nMax - static_cast<int>(si.nPage) + 1));
    // Takes the thumb 2 pixels below its top edge and moves to 2 pixels past the middle, so its
    // top lands near the middle.
    drv.mouse_move(h, c.right + 8, thumb_top + 2);
    drv.mouse_down();
    drv.mouse_move(h, c.right + 8, c.bottom / 2 + 2);
    drv.mouse_up();
    drv.pump();
    const int middle = list.GetOrigin().y;
    // Only a range is checked, because one pixel of the track stands for many pixels of content.
    EXPECT_GT(middle, list.GetTotalHeight() / 3);
    EXPECT_LT(middle, list.GetTotalHeight() * 2 / 3);
    EXPECT_GT(header, row);
    // Middle-button scrolling with the pointer below the press point.
    drv.mouse_move(h, c.right / 2, c.bottom / 3);
    drv.mouse_down(ui::test::button::middle);
    drv.pump();
    drv.mouse_move(h, c.right / 2, c.bottom / 3 + 40);
    drv.pump();
    // 40 pixels below give 1.2 squared, 1.44 pixels a tick, about 29 in twenty ticks.
    drv.advance(20 * CMiddleClickScroll::tickMs);
    EXPECT_GT(list.GetOrigin().y, middle);
    // Taken before the button is released, since the release would hide the marker.
    drv.snapshot(nullptr, "UiListCoreDemo");
    drv.mouse_up(ui::test::button::middle);
    drv.pump();
    SendMessage(h, dark_mode_message_id(), 1, 0);
    drv.pump();
    drv.snapshot(nullptr, "UiListCoreDemo-dark");
    DestroyWindow(dlg);
}

} // namespace

namespace {

// The smallest source a drag needs: it goes on while the left button is held, drops when it is
// released, is cancelled by Escape, and uses the default cursors. It offers no further interface
// when asked.
class drop_source : public ref_counted<drop_source, IDropSource> {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// A list that starts a drag when the left button moves; while it runs, each
// scroll tries a second drag.
class dragging_list : public test_list {
public:
    // Sees the move first and passes it on, so the list handles it as usual too.
    BEGIN_MSG_MAP(dragging_list)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMove)
    CHAIN_MSG_MAP(test_list)
    END_MSG_MAP()
    dragging_list* other = nullptr;
    std::vector<HRESULT> secondDrags;
    HRESULT result = S_OK;
    // Keeps moves that arrive while the drag is running from starting another one.
    bool started = false;

    // With other set, each scroll tries to start a drag from that list and keeps the result, so
    // such a list should be scrolled only while its own drag runs.
    void OnViewOriginChange(POINT d) override {
        test_list::OnViewOriginChange(d);
        DWORD effect = 0;
        if (other)
            secondDrags.push_back(
                other->DoDragDropWithWheel(data.get(), source.get(), DROPEFFECT_COPY, &effect));
    }

private:
    LRESULT OnMove(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
        handled = FALSE;
        if ((wparam & MK_LBUTTON) && !started) {
            // Set before the call, because DoDragDropWithWheel returns only when the drag is over
            // and further moves can come in until then.
            started = true;
            DWORD effect = 0;
            result = DoDragDropWithWheel(data.get(), source.get(), DROPEFFECT_COPY, &effect);
        }
        return 0;
    }
    // attach takes over the reference the new object already has, without adding one, so the
    // object goes away together with the list.
    com_ptr<memory_data_object> data = com_ptr<memory_data_object>::attach(memory_data_object::create());
    com_ptr<drop_source> source = com_ptr<drop_source>::attach(new drop_source);
};

TEST(ListDragWheel, AWheelNotchOverTheListScrollsItOnceDuringItsDrag) {
    ui::test::Driver drv;
    register_controls();
    HWND top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 500, 300, nullptr, nullptr,
                              nullptr, nullptr);
    dragging_list list, second;
    list.count = second.count = 100;
    list.row = second.row = 20;
    // Only the first list gets a partner; the second may scroll without trying a drag.
    list.other = &second;
    HWND h = list.Create(top, RECT{0, 0, 200, 200}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    HWND elsewhere = second.Create(top, RECT{250, 0, 450, 200}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    drv.pump();
    drv.mouse_move(h, 50, 50);
    drv.mouse_down();
    drv.mouse_move(h, 60, 60); // the drag starts here
    drv.wheel(-1);
    drv.mouse_move(elsewhere, 60, 60);
    drv.wheel(-1);
    drv.mouse_up();
    drv.pump();
    EXPECT_TRUE(list.started);
    EXPECT_EQ(DRAGDROP_S_DROP, list.result);
    // One notch is three rows of 20 pixels. If the wheel reached the list both through the drag
    // and as a normal message, this would be 120.
    EXPECT_EQ((POINT{0, 60}), list.GetOrigin()); // once, not twice
    // One entry for one scroll: the second drag was refused while the first was running, and the
    // notch over the other list did not move this one.
    EXPECT_EQ((std::vector<HRESULT>{E_FAIL}), list.secondDrags);
    EXPECT_EQ((POINT{0, 60}), second.GetOrigin()); // the other list got its own wheel
    DestroyWindow(top);
}

} // namespace
