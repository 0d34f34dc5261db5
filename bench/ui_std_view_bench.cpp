// The standard main window's playlist view filled from a 100,000-entry
// playlist (each row formatted with the stored playlist pattern) and one row
// rewritten after a tag change, beside the same list view filled with the
// same texts precomputed, in one run so that formatting's share can be read.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/shell/tests/support/standard_menu_env.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "plugins/ui-std/playlist_view.h"
#include "sdk/testing/holding_play_callbacks.h"
#include "sdk/titleformat/titleformat_config.h"

namespace {

// Compares two ways of filling the same kind of view, then times the notice that one track has
// changed. A single view_env supplies the playlist, the title formatting services and the parent
// window, and each benchmark puts its own playlist_view under that parent. The first fill goes
// through refill, the second sends ready texts straight to the list control, so the gap between
// them is the cost of fetching and formatting rows.
constexpr std::size_t entries = 100'000;

// A test fixture used without a test runner: it is made with plain new, so all setup sits in the
// constructor and TestBody is there just to make the class concrete.
class view_env : public shell_test::standard_menu_env {
public:
    view_env() {
        core.add(titleformat_compiler::class_guid, &titleformat_compiler_instance());
        // Of all linked service factories, the core gets those of the title format settings, where
        // the stored playlist pattern is looked up.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == titleformat_config::class_guid) core.add_factory(f);
        core.add<play_callback_manager>(&callbacks);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < entries; ++i) {
            names.push_back("b" + std::to_string(i));
            metadb_handle_ptr h = playlist_test::track(names.back());
            // An empty record leaves the track without tags, which is why the precomputed texts
            // below have "?" in the second column.
            static_cast<metadb_handle_impl*>(h.get_ptr())->store_record(metadb_v2_rec_t{});
            // Kept in playlist order, so known[i] is the handle made from the name of entry i.
            known.push_back(h);
        }
        make({{"Default", names}});
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "UiStdViewBenchParent";
        ui::RegisterClass(&wc);
        // Created without WS_VISIBLE, so the views under it stay hidden and the figures hold no
        // painting.
        parent = ui::CreateWindowEx(0, wc.lpszClassName, "", ui::WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                    nullptr, nullptr);
    }
    ~view_env() override { ui::DestroyWindow(parent); }
    void TestBody() override {}
    void tags_changed(const metadb_handle_list_t& handles) { manager->on_tracks_changed(handles); }

    ui::test::Driver drv;
    service_impl_single_t<tam_testing::holding_play_callbacks> callbacks;
    std::vector<metadb_handle_ptr> known;
    ui::HWND parent = nullptr;
};

view_env& env() {
    static view_env* e = new view_env();
    return *e;
}

void BM_fill_from_playlist(benchmark::State& state) {
    view_env& e = env();
    ui_std::playlist_view view(e.parent, 1);
    for (auto _ : state)
        view.refill();
    // Read back from the control, so a fill that fell short would show as a count other than
    // 100000.
    state.counters["rows"] = static_cast<double>(ui::SendMessage(view.handle(), ui::LVM_GETITEMCOUNT, 0, 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_fill_from_playlist)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_fill_precomputed(benchmark::State& state) {
    view_env& e = env();
    ui_std::playlist_view view(e.parent, 1);
    std::vector<std::pair<std::string, std::string>> texts;
    // Built before the timed loop. Row numbers start at 1 and names at 0: the first text is "1.
    // b0" with "?", the last "100000. b99999" with "?".
    for (std::size_t i = 0; i < entries; ++i)
        texts.push_back(
            ui_std::playlist_view::columns(std::to_string(i + 1) + ". b" + std::to_string(i) + "\t?"));
    for (auto _ : state) {
        // Clears whatever the view already holds, so that the inserts below don't add to it; this
        // is part of the measured time.
        ui::SendMessage(view.handle(), ui::LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < entries; ++i) {
            ui::LVITEM item;
            item.mask = ui::LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = texts[i].first.data();
            ui::SendMessage(view.handle(), ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
            ui::LVITEM sub;
            sub.iSubItem = 1;
            sub.pszText = texts[i].second.data();
            ui::SendMessage(view.handle(), ui::LVM_SETITEMTEXT, i, reinterpret_cast<ui::LPARAM>(&sub));
        }
    }
    state.counters["rows"] = static_cast<double>(ui::SendMessage(view.handle(), ui::LVM_GETITEMCOUNT, 0, 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_fill_precomputed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_refresh_one_row_after_a_tag_change(benchmark::State& state) {
    view_env& e = env();
    ui_std::playlist_view view(e.parent, 1);
    metadb_handle_list_t changed;
    // Entry 50000, "b50000". Its record is not altered; the loop just repeats the change notice,
    // which reaches the view through the playlist manager.
    changed.add_item(e.known[entries / 2]);
    for (auto _ : state)
        e.tags_changed(changed);
}
BENCHMARK(BM_refresh_one_row_after_a_tag_change)->Unit(benchmark::kMicrosecond);

} // namespace
