// The Activity panel's drawing: 1,000 activities of 100 downloaded ranges
// each painted into a 400x2000 canvas, beside filling the same rectangles
// with FillRect alone (vs_fill); and the video plug-in's context-menu tree
// built and shown for 100,000 selected tracks, beside reading the item
// record of each of those tracks from its path alone (vs_records). Ratios
// only: each peer runs in the same program and keeps its own time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/ui/menus/context_menu.h"
#include "plugins/video/ui/panels/activity_logic.h"
#include "sdk/testing/info_track.h"
#include "sdk/testing/test_core_api.h"

namespace {

// The static local runs its initialiser once, on the first call, and later calls return the same
// object. The core is never deleted, so its address stays valid while other statics are destroyed
// at exit.
tam_testing::test_core_api& Core() {
    static tam_testing::test_core_api* core = [] {
        auto* made = new tam_testing::test_core_api(service_factory_base::list_head());
        g_core_api = made;
        return made;
    }();
    return *core;
}

class Logic : public zu::panels::ActivityLogic {
public:
    // The two channels move in opposite directions, so neighbouring roles get different colours:
    // role 3 gives (60, 195, 128). Both stay within 0 to 255 for roles 0 to 12.
    ui::COLORREF Colour(int role) override { return ui::RGB(role * 20, 255 - role * 20, 128); }
    // A stock font belongs to the system, so nothing here has to delete it.
    ui::HFONT Font() override { return static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)); }
};

// Registers the activities in its constructor and holds their handles as long as the object lives.
// The paint benchmark makes it a function static, so they are there for every later call.
struct Activities {
    std::vector<activity::Handle> handles;
    Activities() {
        // The core has to be installed before the manager is used below.
        Core();
        for (int i = 0; i < 1000; ++i) {
            handles.push_back(activity::TheManager().Add("https://h.test/" + std::to_string(i),
                                                         activity::Audio, "activity " + std::to_string(i),
                                                         nullptr));
            activity::TheManager().SetSize(*handles.back(), 1000000);
            data::provider::TransferState state;
            // The range starts are spread evenly over the size set above: range 0 starts at 0,
            // range 1 at 10000 and range 99 at 990000, so the last one still begins inside the
            // 1000000.
            for (int r = 0; r < 100; ++r)
                state.ranges.push_back({r * 10000, std::nullopt, 5000, std::nullopt});
            activity::TheManager().SetTransfer(*handles.back(), state);
        }
    }
};

void BM_activity_paint_1000x100(benchmark::State& state) {
    ui::test::Driver driver;
    // The framework may call this function several times while it settles the iteration count. A
    // plain local would add another 1,000 activities to the shared manager on each call and change
    // the work being measured.
    static Activities activities;
    Logic logic;
    ui::HWND window = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 400, 2000, nullptr, nullptr,
                                         nullptr, nullptr);
    // The panel gets its window and then its font before the first Paint, and both steps stay
    // outside the timed loop.
    logic.SetPanelWindow(window);
    logic.OnFontChanged();
    ui::HDC screen = ui::GetDC(nullptr);
    ui::HDC dc = ui::CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the memory DC: a new memory DC holds a one-pixel
    // monochrome bitmap, and a bitmap made to match it would be monochrome too.
    ui::HBITMAP bitmap = ui::CreateCompatibleBitmap(screen, 400, 2000);
    ui::HGDIOBJ old = ui::SelectObject(dc, bitmap);
    for (auto _ : state)
        logic.Paint(dc, ui::RECT{0, 0, 400, 2000});
    // The DC's first bitmap goes back in before the deletes, because a bitmap can't be deleted
    // while it is selected into a DC.
    ui::SelectObject(dc, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
    ui::ReleaseDC(nullptr, screen);
    ui::DestroyWindow(window);
}
BENCHMARK(BM_activity_paint_1000x100)->Unit(benchmark::kMillisecond);

// The peer: the bars' range rectangles of the blocks that fit the canvas,
// filled with FillRect alone.
void BM_activity_paint_1000x100_vs_fill(benchmark::State& state) {
    ui::test::Driver driver;
    ui::HDC screen = ui::GetDC(nullptr);
    ui::HDC dc = ui::CreateCompatibleDC(screen);
    ui::HBITMAP bitmap = ui::CreateCompatibleBitmap(screen, 400, 2000);
    ui::HGDIOBJ old = ui::SelectObject(dc, bitmap);
    for (auto _ : state) {
        for (int block = 0; block < 1000; ++block) {
            const int top = block * 50;
            // Blocks are 50 pixels high, so block 39 starts at 1950 and is drawn, while block 40
            // starts at 2000 and ends the loop. One iteration therefore fills 40 * 100 = 4000
            // rectangles.
            if (top >= 2000) break;
            for (int r = 0; r < 100; ++r) {
                // Each rectangle is 2 pixels wide and 6 high with a 2-pixel gap to the next. For r
                // = 99 it spans x 398 to 400, which ends exactly at the canvas edge; in block 39
                // the bar spans y 1980 to 1986.
                const ui::RECT rect{2 + r * 4, top + 30, 4 + r * 4, top + 36};
                // The brush is created and deleted for each rectangle, so that cost is part of the
                // time this peer reports.
                ui::HBRUSH brush = ui::CreateSolidBrush(ui::RGB(0, 160, 0));
                ui::FillRect(dc, &rect, brush);
                ui::DeleteObject(brush);
            }
        }
    }
    ui::SelectObject(dc, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
    ui::ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_activity_paint_1000x100_vs_fill)->Unit(benchmark::kMillisecond);

using PathTrack = tam_testing::info_track;

// Both menu benchmarks share this one list, built on the first call. They call it ahead of their
// timed loops, so making the 100,000 tracks isn't measured. The paths differ in their number, from
// v=0 to v=99999, so no two tracks have the same path.
const metadb_handle_list_t& Selection() {
    static metadb_handle_list_t tracks = [] {
        metadb_handle_list_t made;
        for (int i = 0; i < 100000; ++i)
            made.add_item(new service_impl_t<PathTrack>("zu+https://h.test/watch?v=" + std::to_string(i)));
        return made;
    }();
    return tracks;
}

// Walks the tree depth first and asks each node below the given one for its label and flags,
// passing the whole selection every time. The starting node itself isn't queried, and a node
// without children ends the recursion.
void DisplayAll(contextmenu_item_node& node, const metadb_handle_list_t& tracks) {
    for (std::size_t i = 0; i < node.child_count(); ++i) {
        contextmenu_item_node* child = node.child(i);
        zcl::stringLite label;
        uint32_t flags = 0;
        child->query_display(label, flags, tracks, contextmenu_caller::active_playlist_selection);
        DisplayAll(*child, tracks);
    }
}

void BM_video_context_menu_100000(benchmark::State& state) {
    Core();
    const metadb_handle_list_t& tracks = Selection();
    service_impl_single_t<zu::menus::ContextMenuItem> item;
    for (auto _ : state) {
        // The tree is built anew in each iteration and let go at the end of the loop body, so the
        // time covers building, querying and releasing it.
        auto root = item.instantiate_item(0, tracks, contextmenu_caller::active_playlist_selection);
        DisplayAll(*root, tracks);
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(BM_video_context_menu_100000)->Unit(benchmark::kMillisecond);

// The peer: the item record of every selected track from its path, the
// least any menu of these tracks has to do once.
void BM_video_context_menu_100000_vs_records(benchmark::State& state) {
    const metadb_handle_list_t& tracks = Selection();
    for (auto _ : state) {
        std::size_t valid = 0;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            valid += zu::ItemInfo::FromOldUrl(tracks[i]->get_location().get_path()).valid();
        // Handing the count to the framework keeps the compiler from dropping the lookups as
        // unused work.
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_video_context_menu_100000_vs_records)->Unit(benchmark::kMillisecond);

} // namespace
