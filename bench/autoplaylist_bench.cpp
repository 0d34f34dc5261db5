// Autoplaylist computations over 100,000 generated tracks held in a search
// index: the first fill of a playlist bound to a query, and the update after
// 1,000 tracks changed a tag, with keep sorted off and on. The provider
// selects through the index and sorts by %title% as the query provider does;
// the playlist edits themselves are not part of the figures.
#include <benchmark/benchmark.h>

#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/core/services/cpu_thread_pool.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/titleformat/autoplaylist/autoplaylist_instance_impl.h"
#include "player/titleformat/search/search_filter_impl.h"
#include "player/titleformat/search/search_index_manager.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/incoming_sort_pattern.h"

namespace {

// Times autoplaylist::compute itself, with index_provider as the client that picks and orders the
// tracks. The environment, built once by env(), makes the tracks, the index, an already filled
// playlist and a set of changed records; each iteration then starts from a blank computation given
// by fresh(). The first fill has the provider search its index, while the update hands over the
// changed tracks, the filled playlist and the new records. Both rely on the same query and title
// script.
constexpr std::size_t track_count = 100000;
constexpr std::size_t changed_count = 1000;

// Nothing below names these two factories; bench::install_core indexes the program's factory list,
// which is how the core can find them.
service_factory_single_t<tlyn::cpu_thread_pool_impl, tlyn::cpuThreadPool> g_pool;
service_factory_single_t<tam_testing::incoming_sort_pattern, playlist_incoming_item_filter> g_incoming;

class records_data final : public metadb_io_callback_v2_data {
public:
    // Records are found by position, so the vector must run parallel to the handle list it is used
    // with. get() does not check the index.
    explicit records_data(std::vector<metadb_v2_rec_t> records) : m_records(std::move(records)) {}
    metadb_v2_rec_t get(std::size_t index) override { return m_records[index]; }

private:
    std::vector<metadb_v2_rec_t> m_records;
};

metadb_v2_rec_t record(std::size_t i, int rating) {
    file_info_impl info;
    info.append_meta_field("artist",
                           i % 10 == 0 ? "The Beatles" : ("Artist " + std::to_string(i % 500)).c_str());
    // 7919 shares no factor with 100,000, so each track gets a title of its own, in scattered
    // order: tracks 0, 1 and 2 become Title 0, Title 7919 and Title 15838. The sort therefore
    // never starts from title order.
    info.append_meta_field("title", ("Title " + std::to_string((i * 7919) % track_count)).c_str());
    info.append_meta_field("rating", std::to_string(rating).c_str());
    return {metadb_info_record_create(info, tamberlyne_io::t_filestats{}), nullptr, nullptr};
}

// Selects through the index, sorts by title then path.
class index_provider : public autoplaylist_client_v3 {
public:
    explicit index_provider(search_index::ptr index) : m_index(std::move(index)) {
        // The Beatles tracks are the multiples of 10, and their first ratings (i % 6) are 0, 2 or
        // 4. Only the 4s pass, at i = 10, 40, 70 and so on, which makes 3,333 tracks.
        m_filter = search_tools::make_filter("artist HAS beatles AND %rating% GREATER 3", {}, 3);
        titleformat_compiler::get()->compile(m_title, "%title%");
    }
    GUID provider_guid() override { return {}; }
    void filter(const metadb_handle_list_t& items, bool* out) override {
        filter_ex(items, nullptr, out, tamberlyne_io::g_abort_dummy);
    }
    bool sort(const metadb_handle_list_t& items, std::size_t* order) override {
        return sort_ex(items, order, tamberlyne_io::g_abort_dummy);
    }
    void write_config(tamberlyne_io::stream_writer&, tamberlyne_io::abort_callback&) override {}
    void show_editor(std::size_t) override {}
    void set_refresh_notify(const completion_notify::ptr&) override {}
    bool reserved_9() override { return true; }
    void display_name(zcl::string_base& out) override { out.set_bounded("Bench"); }
    bool supports_async() override { return true; }
    void filter_ex(const metadb_handle_list_t& items, metadb_io_callback_v2_data* data, bool* out,
                   tamberlyne_io::abort_callback& abort) override {
        search_filter_v4::ptr v4;
        service_query_forced(v4, m_filter);
        v4->test_v4(items, data, out, abort);
    }
    bool sort_ex(const metadb_handle_list_t& items, std::size_t* order,
                 tamberlyne_io::abort_callback& abort) override {
        const metadb_handle_list_helper::sorter_t keys[] = {{m_title, 1, nullptr}};
        // The sorter works on 64-bit indexes and the caller wants size_t, so the order is built
        // here, starting as 0, 1, 2, and narrowed afterwards.
        std::vector<uint64_t> wide(items.get_count());
        std::iota(wide.begin(), wide.end(), uint64_t{0});
        metadb_handle_list_helper::sort_by_format_get_order_v3(items, wide.data(), keys, 1, abort);
        for (std::size_t k = 0; k < wide.size(); ++k)
            order[k] = static_cast<std::size_t>(wide[k]);
        return true;
    }
    bool supplies_items() override { return true; }
    void search_items(metadb_handle_list_t& out, tamberlyne_io::abort_callback& abort) override {
        tlyn::array::ptr found = m_index->search(m_filter, nullptr, 0, abort);
        // Emptied first, so that out holds the matches alone, whatever the caller left in it.
        out.remove_all();
        for (std::size_t k = 0; k < found->count(); ++k)
            out.add_item(found->item_t<metadb_handle>(k));
    }

private:
    search_index::ptr m_index;
    search_filter::ptr m_filter;
    service_ptr_t<titleformat_object> m_title;
};

struct environment {
    std::vector<metadb_handle_ptr> tracks;
    service_ptr_t<index_provider> provider;
    autoplaylist::handle_vector filled; // the playlist after the first fill
    autoplaylist::handle_vector changed;
    std::shared_ptr<autoplaylist::copied_change_data> changed_records;

    environment() {
        bench::install_core();
        services_available = true;
        metadb_impl::instance();
        metadb_handle_list_t all;
        std::vector<metadb_v2_rec_t> records;
        for (std::size_t i = 0; i < track_count; ++i) {
            const std::string path = "file:///music/autoplaylist-bench/" + std::to_string(i) + ".flac";
            metadb_handle_ptr h = metadb_handle_create(playable_location(path.c_str(), 0));
            records.push_back(record(i, static_cast<int>(i % 6)));
            metadb_handle_impl::from(h).store_record(records.back());
            all.add_item(h);
            tracks.push_back(h);
        }
        // records and all were filled in the same loop, so position k means the same track in
        // both.
        records_data data(records);
        provider = new service_impl_t<index_provider>(search_tools::make_list_index(all, &data, false));
        autoplaylist::computation first = fresh(autoplaylist::action_refresh, true);
        first.use_provider_search = true;
        autoplaylist::compute(first);
        filled = first.to_add;
        std::vector<std::size_t> order = first.order;
        // order lists positions in to_add: with to_add A, B, C and order 2, 0, 1 the playlist
        // becomes C, A, B. An empty order leaves to_add as it stands.
        if (!order.empty()) {
            autoplaylist::handle_vector sorted;
            for (std::size_t k : order)
                sorted.push_back(first.to_add[k]);
            filled = sorted;
        }
        // 1,000 Beatles tracks change their rating: half leave, half stay.
        std::vector<metadb_v2_rec_t> new_records;
        metadb_handle_list_t list;
        // Steps through the Beatles tracks 0, 10, 20 up to 9990. The size is read after the push,
        // so track 0 gets rating 5 and track 10 gets 1, and so on in turn. Track 10 had a 4 and
        // stops matching; track 0 had a 0 and starts to.
        for (std::size_t i = 0; i < track_count && changed.size() < changed_count; i += 10) {
            changed.push_back(tracks[i]);
            list.add_item(tracks[i]);
            new_records.push_back(record(i, changed.size() % 2 ? 5 : 1));
        }
        records_data change(new_records);
        // The new ratings are kept only here and not stored in the tracks, so each update
        // iteration starts from the same old state.
        changed_records = std::make_shared<autoplaylist::copied_change_data>(list.get_count(), change);
    }

    autoplaylist::computation fresh(autoplaylist::action_type type, bool keep_sorted) {
        // compute writes its results into the computation it is given, so each run needs a new
        // one, with its own cancel object. The provider is shared by all runs.
        autoplaylist::computation state;
        state.client = provider;
        state.type = type;
        state.keep_sorted = keep_sorted;
        state.cancel = std::make_shared<tamberlyne_io::abort_callback_impl>();
        return state;
    }
};

environment& env() {
    static environment e;
    return e;
}

void BM_FirstFill(benchmark::State& state) {
    environment& e = env();
    for (auto _ : state) {
        autoplaylist::computation c = e.fresh(autoplaylist::action_refresh, state.range(0) != 0);
        c.use_provider_search = true;
        autoplaylist::compute(c);
        benchmark::DoNotOptimize(c.to_add.data());
    }
}
BENCHMARK(BM_FirstFill)->ArgName("keep_sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UpdateAfterTagChange(benchmark::State& state) {
    environment& e = env();
    for (auto _ : state) {
        autoplaylist::computation c = e.fresh(autoplaylist::action_modified, state.range(0) != 0);
        c.candidates = e.changed;
        // filled was computed with keep_sorted on, so both settings start from the same list in
        // title order. These assignments fall inside the timed loop and count in the figure.
        c.snapshot = e.filled;
        c.data = e.changed_records;
        autoplaylist::compute(c);
        benchmark::DoNotOptimize(c.to_remove.data());
    }
}
BENCHMARK(BM_UpdateAfterTagChange)->ArgName("keep_sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
