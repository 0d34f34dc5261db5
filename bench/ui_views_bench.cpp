// The tree and list views with 100,000 items: filling them (with painting
// held off, as a page fills a large tree), the first paint of the middle of
// the list, and emptying them again, on the headless window session.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// Runs the tree and the list through the same three measurements. fill, empty and paint each take
// a function that builds a full view, and differ in which part they time: building plus first
// paint, the emptying message alone, or repainting a view that already stands. Each sets up a
// driver, the control classes and a host window before it makes a view. The BM_ functions just
// pair a runner with a builder and, where needed, a message or a scroll function.
constexpr int item_count = 100000;
constexpr int branch_size = 100; // each branch with 99 children

HWND host() {
    // The static initializer registers the class on the first call only, while each call returns a
    // new window.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "ViewsBenchHost";
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    return CreateWindowEx(0, "ViewsBenchHost", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 400, 600, nullptr, nullptr,
                          nullptr, nullptr);
}

HWND fill_tree(HWND parent) {
    HWND tree = CreateWindowEx(0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                               400, 600, parent, nullptr, nullptr, nullptr);
    SendMessage(tree, WM_SETREDRAW, FALSE, 0);
    HTREEITEM branch = nullptr;
    for (int i = 0; i < item_count; ++i) {
        const std::string text = "Item " + std::to_string(i);
        TVINSERTSTRUCT in;
        // Items whose index divides by 100 become roots and the rest go under the latest root: 0
        // is a root, 1 to 99 are its children, 100 is the next root. That makes 1,000 branches.
        in.hParent = i % branch_size == 0 ? TVI_ROOT : branch;
        in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        in.item.pszText = const_cast<char*>(text.c_str());
        in.item.lParam = i;
        // Inserted as expanded, so the branches stand open and their children take up rows when
        // the tree is laid out and painted.
        in.item.state = TVIS_EXPANDED;
        in.item.stateMask = TVIS_EXPANDED;
        const auto h = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
        if (i % branch_size == 0) branch = h;
    }
    SendMessage(tree, WM_SETREDRAW, TRUE, 0);
    return tree;
}

HWND fill_list(HWND parent) {
    HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 600, parent,
                               nullptr, nullptr, nullptr);
    for (int c = 0; c < 3; ++c) {
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = 120;
        col.pszText = const_cast<char*>("Column");
        SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    // Without this, inserts could each trigger repaint work; the matching TRUE below must follow,
    // or the pump in fill would paint nothing.
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < item_count; ++i) {
        const std::string text = "Row " + std::to_string(i);
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.lParam = i;
        item.pszText = const_cast<char*>(text.c_str());
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        for (int sub = 1; sub < 3; ++sub) {
            LVITEM cell;
            // LVM_SETITEMTEXT goes by the row in wParam and these two members, so no mask is set.
            // With the insert, that is three messages for each row.
            cell.iSubItem = sub;
            cell.pszText = const_cast<char*>(text.c_str());
            SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
        }
    }
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    return list;
}

// Fills a view and pumps until it painted, then destroys it untimed.
void fill(benchmark::State& state, HWND (*make)(HWND)) {
    test::Driver drv;
    register_controls();
    HWND parent = host();
    for (auto _ : state) {
        HWND view = make(parent);
        // Redraw is back on by now, so the pump delivers the paint and the time covers it.
        drv.pump();
        state.PauseTiming();
        DestroyWindow(view);
        state.ResumeTiming();
    }
    DestroyWindow(parent);
}

// Fills a view untimed, then times the message that empties it.
void empty(benchmark::State& state, HWND (*make)(HWND), UINT msg, LPARAM lparam) {
    test::Driver drv;
    register_controls();
    HWND parent = host();
    for (auto _ : state) {
        state.PauseTiming();
        HWND view = make(parent);
        state.ResumeTiming();
        // No pump runs between building and this message, so pending paints are not part of the
        // time.
        SendMessage(view, msg, 0, lparam);
        state.PauseTiming();
        DestroyWindow(view);
        state.ResumeTiming();
    }
    DestroyWindow(parent);
}

// Paints a filled view again and again, scrolled to its middle by show.
void paint(benchmark::State& state, HWND (*make)(HWND), void (*show)(HWND)) {
    test::Driver drv;
    register_controls();
    HWND parent = host();
    HWND view = make(parent);
    show(view);
    // Takes the first paint and the scrolling out of the way, so the loop times repaints of an
    // unchanged view.
    drv.pump();
    for (auto _ : state) {
        // A null rectangle marks the whole client area and TRUE has the background erased too.
        InvalidateRect(view, nullptr, TRUE);
        drv.pump();
    }
    // The view is a child of this window and is destroyed with it.
    DestroyWindow(parent);
}

void show_middle_branch(HWND tree) {
    auto middle = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    // Items can't be reached by index, so this walks the siblings: 100000 / 100 / 2 = 500 steps
    // from the first root lead to branch 500, "Item 50000".
    for (int i = 0; i < item_count / branch_size / 2; ++i)
        middle = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(middle)));
    SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(middle));
}

void show_middle_row(HWND list) {
    // Row 50000; FALSE asks for the whole row to be visible, not just a part of it.
    SendMessage(list, LVM_ENSUREVISIBLE, item_count / 2, FALSE);
}

void BM_TreeFill100k(benchmark::State& state) {
    fill(state, fill_tree);
}
BENCHMARK(BM_TreeFill100k)->Unit(benchmark::kMillisecond);

void BM_TreePaintMiddle100k(benchmark::State& state) {
    paint(state, fill_tree, show_middle_branch);
}
BENCHMARK(BM_TreePaintMiddle100k)->Unit(benchmark::kMillisecond);

void BM_TreeDeleteAll100k(benchmark::State& state) {
    // TVI_ROOT as the item deletes the whole tree in one message.
    empty(state, fill_tree, TVM_DELETEITEM, reinterpret_cast<LPARAM>(TVI_ROOT));
}
BENCHMARK(BM_TreeDeleteAll100k)->Unit(benchmark::kMillisecond);

void BM_ListFill100k(benchmark::State& state) {
    fill(state, fill_list);
}
BENCHMARK(BM_ListFill100k)->Unit(benchmark::kMillisecond);

void BM_ListPaintMiddle100k(benchmark::State& state) {
    paint(state, fill_list, show_middle_row);
}
BENCHMARK(BM_ListPaintMiddle100k)->Unit(benchmark::kMillisecond);

void BM_ListDeleteAll100k(benchmark::State& state) {
    empty(state, fill_list, LVM_DELETEALLITEMS, 0);
}
BENCHMARK(BM_ListDeleteAll100k)->Unit(benchmark::kMillisecond);

} // namespace
