// The library's list control: a layout refresh of 1,000,000 items in 10,000
// groups, ItemFromY over 10,000 custom heights, and paging through 100,000
// rows with SB_PAGEDOWN to the end, painted each time, beside the window
// layer's own report list view holding the same rows paged the same way (the
// ratio is for the record); for the table and selection levels, selecting
// all of 100,000 and of 1,000,000 items (SetSelection and Ctrl+A), sizing three columns to
// the content of 100,000 rows, and type-to-find of a text that only the last
// of 100,000 items holds. On the headless window session; beside the paging,
// the selection and the column sizing, the desktop toolkit's own list under
// xvfb-run (tree_view_peer_bench.cpp).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/core/input.h"
#include "uilib/list/CListControl.h"
#include "uilib/list/CListControlWithSelection.h"

namespace {

using namespace ui;

class bench_list : public CListControlFontsImpl {
public:
    size_t count = 0;
    size_t groupSize = 0; // 0: no groups
    int minGroupHeight = 0;
    size_t GetItemCount() const override { return count; }
    uint64_t GetItemGroup(size_t i) const override { return groupSize ? i / groupSize + 1 : 0; }
    int GetMinGroupHeight() const override { return minGroupHeight; }
    int GetContentWidth() const override { return 360; }
    void RenderItemText(size_t item, const RECT& rect, const RECT&, HDC dc, bool) override {
        const std::string text = "Row " + std::to_string(item);
        ExtTextOut(dc, rect.left + 4, rect.top + 1, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
                   nullptr);
    }
};

HWND host() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "ListBenchHost";
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    return CreateWindowEx(0, "ListBenchHost", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 400, 600, nullptr,
                          nullptr, nullptr, nullptr);
}

void BM_RefreshLayoutMillionItemsTenThousandGroups(benchmark::State& state) {
    bench_list l;
    l.count = 1000000;
    l.groupSize = 100;
    for (auto _ : state) {
        l.ReloadData(); // forgets the layout, then lays out every item again
        benchmark::DoNotOptimize(l.GetTotalHeight());
    }
}
BENCHMARK(BM_RefreshLayoutMillionItemsTenThousandGroups)->Unit(benchmark::kMillisecond);

void BM_ItemFromYTenThousandCustomHeights(benchmark::State& state) {
    bench_list l;
    l.count = 20000;
    l.groupSize = 2; // every group's last row grows: 10,000 custom heights
    l.minGroupHeight = 60;
    l.RefreshLayout();
    const int total = l.GetTotalHeight();
    int y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(l.ItemFromY(y));
        y = (y + 7919) % total;
    }
}
BENCHMARK(BM_ItemFromYTenThousandCustomHeights);

constexpr int paged_rows = 100000;

void BM_PageDownToTheEndListControl(benchmark::State& state) {
    test::Driver drv;
    HWND parent = host();
    bench_list l;
    l.count = paged_rows;
    HWND h = l.Create(parent, RECT{0, 0, 400, 600}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    drv.pump();
    int pages = 0;
    for (auto _ : state) {
        l.ScrollTo(POINT{0, 0});
        drv.pump();
        const int end = l.GetContentLimits().bottom;
        while (l.GetOrigin().y < end) {
            SendMessage(h, WM_VSCROLL, SB_PAGEDOWN, 0);
            drv.pump();
            ++pages;
        }
    }
    state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
    DestroyWindow(parent);
}
BENCHMARK(BM_PageDownToTheEndListControl)->Unit(benchmark::kMillisecond);

void BM_PageDownToTheEndLayerListView(benchmark::State& state) {
    test::Driver drv;
    register_controls();
    HWND parent = host();
    HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 600, parent,
                               nullptr, nullptr, nullptr);
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 360;
    col.pszText = const_cast<char*>("Row");
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < paged_rows; ++i) {
        const std::string text = "Row " + std::to_string(i);
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>(text.c_str());
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    drv.pump();
    int pages = 0;
    for (auto _ : state) {
        SendMessage(list, LVM_ENSUREVISIBLE, 0, FALSE);
        drv.pump();
        for (;;) {
            const auto before = SendMessage(list, LVM_GETTOPINDEX, 0, 0);
            SendMessage(list, WM_VSCROLL, SB_PAGEDOWN, 0);
            drv.pump();
            ++pages;
            if (SendMessage(list, LVM_GETTOPINDEX, 0, 0) == before) break;
        }
    }
    state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
    DestroyWindow(parent);
}
BENCHMARK(BM_PageDownToTheEndLayerListView)->Unit(benchmark::kMillisecond);

class bench_table : public CListControlWithSelectionBase {
public:
    size_t count = 0;
    size_t GetItemCount() const override { return count; }
    bool GetSubItemText(size_t item, size_t column, std::string& out) const override {
        if (column == 0)
            out = item + 1 == count ? "needle" : "Track " + std::to_string(item);
        else
            out = column == 1 ? "Artist " + std::to_string(item % 977) : "3:45";
        return true;
    }
    void RequestReorder(const size_t*, size_t) override {}
    void RequestRemoveSelection() override {}
    void ExecuteDefaultAction(size_t) override {}
};

struct table_session {
    test::Driver drv;
    HWND parent = host();
    bench_table list;
    HWND hwnd = nullptr;
    // Fixed widths: a fill-to-content column would measure every row first.
    explicit table_session(size_t count) {
        list.count = count;
        hwnd = list.Create(parent, RECT{0, 0, 400, 600}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL);
        list.list_header_add_column("Title", 200);
        list.list_header_add_column("Artist", 120);
        list.list_header_add_column("Length", 60);
        SetFocus(hwnd);
        drv.pump();
    }
    ~table_session() { DestroyWindow(parent); }
};

class none_mask final : public zcl::bit_array {
public:
    bool get(size_t) const override { return false; }
};

// Every item selected and then none, each change painted, as the desktop
// toolkit's peer does (BM_SelectAllGtkTreeView).
void BM_SetSelectionAllThenNone(benchmark::State& state) {
    table_session s(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        s.list.SetSelection(zcl::bit_array_true(), zcl::bit_array_true());
        s.drv.pump();
        s.list.SetSelection(zcl::bit_array_true(), none_mask());
        s.drv.pump();
    }
}
BENCHMARK(BM_SetSelectionAllThenNone)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CtrlA(benchmark::State& state) {
    table_session s(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        s.drv.key_down(VK_CONTROL);
        s.drv.key_down('A');
        s.drv.key_up('A');
        s.drv.key_up(VK_CONTROL);
        s.drv.pump();
        state.PauseTiming();
        s.list.SelectNone();
        s.drv.pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CtrlA)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SizeColumnsToContentHundredThousandRows(benchmark::State& state) {
    table_session s(100000);
    for (auto _ : state)
        s.list.SizeColumnsToContent(zcl::bit_array_true());
}
BENCHMARK(BM_SizeColumnsToContentHundredThousandRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TypeToFindTheLastOfHundredThousand(benchmark::State& state) {
    table_session s(100000);
    for (auto _ : state) {
        s.list.SelectSingle(0);
        s.drv.advance(2000); // a new search each time
        s.drv.chr("needle");
        s.drv.pump();
        if (s.list.GetFocusItem() != 99999) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_TypeToFindTheLastOfHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
