// Shared set-up of the search tests: a test core over this program's
// factories with a CPU pool of a chosen size that counts its runs, the
// incoming-files sort pattern, and tracks whose records the track database
// holds in memory.
#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/metadb/search_filter.h"
#include "sdk/testing/file_info_text.h"
#include "sdk/testing/incoming_sort_pattern.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/titleformat/titleformat.h"

namespace search_test {

// A pool of a fixed number of threads: runMulti runs its entries on threads
// of their own and records how many it was asked for.
class counting_pool : public tlyn::cpuThreadPool {
public:
    explicit counting_pool(std::size_t threads) : m_threads(threads) {}
    void runSingle(const tlyn::threadEntry::ptr& entry) override {
        std::thread([entry] { entry->run(); }).detach();
    }
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool) override {
        multi_counts.push_back(count);
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> failures(count);
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                try {
                    entry->run();
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        for (auto& t : threads)
            t.join();
        for (auto& f : failures)
            if (f) std::rethrow_exception(f);
    }
    std::size_t numThreads(std::size_t n) override {
        return std::max<std::size_t>(1, std::min(n, m_threads));
    }

    std::vector<std::size_t> multi_counts;

private:
    std::size_t m_threads;
};

// Puts a counting pool of the given size and the incoming sort pattern into
// a test core; returns the pool.
inline service_ptr_t<counting_pool> install_search_services(tam_testing::test_core_api& api,
                                                            std::size_t pool_threads = 4) {
    api.clear_class(tlyn::cpuThreadPool::class_guid);
    service_ptr_t<counting_pool> pool = new service_impl_t<counting_pool>(pool_threads);
    api.add<tlyn::cpuThreadPool>(service_ptr_t<tlyn::cpuThreadPool>(pool.get_ptr()));
    api.clear_class(playlist_incoming_item_filter::class_guid);
    api.add<playlist_incoming_item_filter>(service_ptr_t<playlist_incoming_item_filter>(
        new service_impl_t<tam_testing::incoming_sort_pattern>()));
    services_available = true;
    return pool;
}

// A test core for one test: this program's services, the track database's
// store in a temporary folder, a counting pool and the sort pattern.
class search_env {
public:
    metadb_test::temp_store store; // first: it installs the program's own core
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    service_ptr_t<counting_pool> pool = install_search_services(api);
};

using fields = tam_testing::meta_fields;

inline metadb_v2_rec_t record_of(const fields& meta) {
    file_info_impl info;
    tam_testing::append_meta(info, meta);
    return {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr};
}

// A track at file:///music/<name> whose record the database keeps in memory.
inline metadb_handle_ptr track(const std::string& name, const fields& meta) {
    metadb_handle_ptr h = metadb_handle_create(playable_location(("file:///music/" + name).c_str(), 0));
    metadb_handle_impl::from(h).store_record(record_of(meta));
    return h;
}

// The local time of days before now, as an "added" field holds it: queries
// that look back from now keep their answer whatever the day of the run.
inline std::string days_ago(int days) {
    const std::time_t then = std::time(nullptr) - std::time_t(days) * 86400;
    std::tm local{};
    localtime_r(&then, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

inline metadb_handle_list_t list_of(const std::vector<metadb_handle_ptr>& items) {
    metadb_handle_list_t out;
    for (const auto& item : items)
        out.add_item(item);
    return out;
}

// The file names of a result, in its order.
inline std::vector<std::string> names(const tlyn::array::ptr& result) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < result->count(); ++i) {
        const std::string path = result->item_t<metadb_handle>(i)->get_location().get_path();
        out.push_back(path.substr(path.rfind('/') + 1));
    }
    return out;
}

inline std::vector<std::string> names(const metadb_handle_list_t& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.get_count(); ++i) {
        const std::string path = list[i]->get_location().get_path();
        out.push_back(path.substr(path.rfind('/') + 1));
    }
    return out;
}

} // namespace search_test
