/*
 * Collects what callers read from media files and turns it into updates of the track database.
 * Hints gather in a list under its own lock and, once the list is done, move to the main thread,
 * where each is weighed against the statistics its handle then has. Those that pass go first to
 * the pre-update callbacks and then to update. Edits take a second path: a snapshot made before
 * the file changes is paired with what is read afterwards, the pairs collect in one map shared by
 * all lists, and commit_hints flushes that map before it handles its hints.
 */
#include "player/metadb/metadb_hint_list_impl.h"

#include <algorithm>
#include <chrono>

#include "foundation/zcl/exceptions.h"
#include "player/core/services/serializer.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_io_dispatch.h"
#include "sdk/service/component.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/input/input.h"
#include "sdk/threads/main_thread_calls.h"

namespace metadb2 {

namespace {

// One edited handle: before and after are what the file itself said, while stored_before is the
// record the handle gave when the snapshot was made. The two can differ if the file changed
// without the database noticing.
struct edit_record {
    file_info_impl before;
    file_info_impl after;
    metadb_info_container::ptr stored_before;
};
using edit_map = std::map<metadb_handle_ptr, edit_record,
                          std::function<bool(const metadb_handle_ptr&, const metadb_handle_ptr&)>>;

// Orders handles by address, which is enough because handles are unique per location while held,
// and the maps hold them. std::less gives a total order even for unrelated pointers, which a plain
// < does not promise.
bool by_identity(const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
    return std::less<const void*>()(a.get_ptr(), b.get_ptr());
}

std::mutex g_edit_lock;
std::shared_ptr<edit_map> g_edits; // guarded by g_edit_lock

std::mutex g_poster_lock;
main_thread_poster g_poster; // guarded by g_poster_lock
std::mutex g_clock_lock;
std::function<uint64_t()> g_clock; // guarded by g_clock_lock

// The replacement clock is called with g_clock_lock held, so it must not call hint_clock_now or
// set_hint_clock itself: the mutex is not recursive.
uint64_t now_filetime() {
    {
        std::lock_guard<std::mutex> guard(g_clock_lock);
        if (g_clock) return g_clock();
    }
    return tlyn::systemFileTime();
}

template <typename T> std::vector<service_ptr_t<T>> services_by_priority() {
    std::vector<std::pair<double, service_ptr_t<T>>> list;
    service_enum_t<T> e;
    service_ptr_t<T> s;
    while (e.next(s))
        list.emplace_back(metadb_get_service_priority(*s), s);
    // Highest priority first. The sort is stable, so equal priorities keep the order of
    // enumeration: 5, 10, 5 becomes 10, then the first 5, then the second.
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<service_ptr_t<T>> out;
    for (auto& p : list)
        out.push_back(p.second);
    return out;
}

// Decides whether a hint may replace what the handle has, from the file time in the hint (n), the
// one the handle reports (s) and the moment the hint was captured (c, 0 when unknown). It has to
// run just before the update, since s may change while the hint waits.
bool hint_applies(const hint_record& hint) {
    if (hint.forced) return true;
    const uint64_t n = hint.record->stats().m_timestamp;
    const uint64_t s = metadb_handle_impl::from(hint.handle).get_file_stats().m_timestamp;
    const uint64_t c = hint.captured;
    // A hint without a file time can't be compared with s, so it counts only if its capture moment
    // is known.
    if (n == 0) return c != 0;
    if (s == 0 || s < n) return true;
    if (s == n) return false;
    // Here the stored time is newer than the hint's. A file can really go back in time, say when
    // an old copy is put in its place, so the hint wins if it was captured after s. With n=100 and
    // s=200, c=300 applies, while c=150 or c=0 does not.
    return c != 0 && s < c;
}

// An opened info reader as the hint procedures see it. The statistics carry
// creation time and attributes as well, for the file-statistics fields.
class input_hint_reader final : public hint_reader {
public:
    // Keeps only a reference and the bare path pointer, so both must outlive this object; it is
    // made on the stack for one call.
    input_hint_reader(input_info_reader& reader, const char* path) : m_reader(reader), m_path(path) {}
    uint32_t subsong_count() override { return m_reader.get_subsong_count(); }
    uint32_t subsong(uint32_t index) override { return m_reader.get_subsong(index); }
    tamberlyne_io::t_filestats2 stats(tamberlyne_io::abort_callback& abort) override {
        tamberlyne_io::t_filestats2 out;
        input_info_reader_get_stats2(m_reader, out, m_path, tamberlyne_io::stats2_all, abort);
        return out;
    }
    void get_info(uint32_t subsong, file_info& out, tamberlyne_io::abort_callback& abort) override {
        m_reader.get_info(subsong, out, abort);
    }

private:
    input_info_reader& m_reader;
    const char* m_path;
};

class hint_list_impl : public metadb_hint_list_v4 {
public:
    // Hints that on_done has not taken are still committed when the last reference goes. After a
    // commit m_hints is empty and nothing is sent twice.
    ~hint_list_impl() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_hints.empty()) commit_hints(std::move(m_hints));
    }

    void add_hint(const metadb_handle_ptr& handle, const file_info& info,
                  const tamberlyne_io::t_filestats2& stats, bool fresh) override {
        add_hint_record(handle, metadb_info_record_create(info, stats), fresh);
    }
    void add_hint_reader(const char* path, input_info_reader* reader,
                         tamberlyne_io::abort_callback& abort) override {
        add_reader_hints(path, *reader, abort, false, nullptr);
    }
    void on_done() override {
        if (!core_api::is_main_thread()) {
            // Where nothing carries work to the main thread (no poster, or
            // services stopped) it runs here; asking on_done again would
            // only come back to this branch.
            service_ptr_t<hint_list_impl> self(this);
            run_on_main_thread([self] { self->commit(); });
            return;
        }
        commit();
    }

private:
    void commit() {
        std::vector<hint_record> hints;
        std::map<metadb_handle_ptr, metadb_info_container::ptr, decltype(&by_identity)> browse(&by_identity);
        {
            // Swapping the contents out keeps the lock short: callbacks and update run without it
            // and may add to this list again. A second on_done finds only what was added since.
            std::lock_guard<std::mutex> guard(m_lock);
            hints.swap(m_hints);
            browse.swap(m_browse);
        }
        // Full hints go first. On the main thread commit_hints finishes before it returns, so
        // wants_browse_info below is asked after those records were passed to update.
        if (!hints.empty()) commit_hints(std::move(hints));
        metadb_handle_list_t handles;
        std::vector<metadb_v2_rec_t> records;
        for (auto& [handle, record] : browse) {
            if (!metadb_handle_impl::from(handle).wants_browse_info(record->stats().m_timestamp)) continue;
            handles.add_item(handle);
            records.push_back({nullptr, record, nullptr});
        }
        if (handles.get_count() == 0) return;
        preUpdateCallbacks(handles, records);
        update(std::move(handles), std::move(records));
    }

public:
    void add_hint_browse(const metadb_handle_ptr& handle, const file_info& info,
                         tamberlyne_io::t_filetimestamp time) override {
        tamberlyne_io::t_filestats2 stats;
        stats.m_timestamp = time;
        add_hint_browse_record(handle, metadb_info_record_create(info, stats));
    }
    void add_hint_record(const metadb_handle_ptr& handle, const metadb_info_container::ptr& record,
                         bool fresh) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Capture time 0 means unknown. Unless fresh is set, such a hint loses to a stored time
        // that is newer, and is dropped if it has no file time.
        m_hints.push_back({handle, record, fresh, 0});
    }
    void add_hint_browse_record(const metadb_handle_ptr& handle,
                                const metadb_info_container::ptr& record) override {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_browse.find(handle);
        // One record per handle, the one with the newest time; on a tie the first stays. After a
        // record with time 50, one with 50 or 40 is ignored and one with 60 replaces it.
        if (it != m_browse.end() && it->second->stats().m_timestamp >= record->stats().m_timestamp) return;
        m_browse[handle] = record;
    }
    void add_hint_timed(const metadb_handle_ptr& handle, const file_info& info,
                        const tamberlyne_io::t_filestats2& stats, bool fresh) override {
        add_hint_record_timed(handle, metadb_info_record_create(info, stats), fresh);
    }
    void add_hint_record_timed(const metadb_handle_ptr& handle, const metadb_info_container::ptr& record,
                               bool fresh) override {
        // Taken before the lock, so that waiting for another thread does not make the hint look
        // more recent than it is.
        const uint64_t now = now_filetime();
        std::lock_guard<std::mutex> guard(m_lock);
        m_hints.push_back({handle, record, fresh, now});
    }
    void add_hint_reader_forced(const char* path, input_info_reader* reader,
                                tamberlyne_io::abort_callback& abort) override {
        add_reader_hints(path, *reader, abort, true, nullptr);
    }
    void before_edit(const char* path, input_info_reader* reader,
                     tamberlyne_io::abort_callback& abort) override {
        // Must be called while the file still has its old contents. The reading happens before the
        // lock is taken, and a second call for the same path replaces the earlier snapshot.
        input_hint_reader source(*reader, path);
        edit_snapshot snapshot = make_edit_snapshot(path, source, abort);
        std::lock_guard<std::mutex> guard(m_lock);
        m_snapshots[path] = std::move(snapshot);
    }
    void after_edit(const char* path, input_info_reader* reader,
                    tamberlyne_io::abort_callback& abort) override {
        // The snapshot is moved out of the map, so it serves one edit only. Without a matching
        // before_edit the pointer stays null: the hints are still added, but no edit is recorded
        // for the edit callbacks.
        std::unique_ptr<edit_snapshot> snapshot;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_snapshots.find(path);
            if (it != m_snapshots.end()) {
                snapshot = std::make_unique<edit_snapshot>(std::move(it->second));
                m_snapshots.erase(it);
            }
        }
        add_reader_hints(path, *reader, abort, true, snapshot.get());
    }

private:
    // The file is read without holding the lock, so that a slow reader does
    // not stall other threads adding to the same list.
    void add_reader_hints(const char* path, input_info_reader& reader, tamberlyne_io::abort_callback& abort,
                          bool forced, const edit_snapshot* snapshot) {
        input_hint_reader source(reader, path);
        std::vector<hint_record> added;
        reader_hints(added, snapshot, path, source, abort, forced);
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& hint : added)
            m_hints.push_back(std::move(hint));
    }

    // Guards every member below.
    std::mutex m_lock;
    std::vector<hint_record> m_hints;
    // The comparator must be passed in, because a default-made map would hold a null function
    // pointer and call it on the first comparison.
    std::map<metadb_handle_ptr, metadb_info_container::ptr, decltype(&by_identity)> m_browse{&by_identity};
    // Paths compared byte by byte.
    std::map<std::string, edit_snapshot> m_snapshots;
};

} // namespace

void set_main_thread_poster(main_thread_poster poster) {
    std::lock_guard<std::mutex> guard(g_poster_lock);
    g_poster = std::move(poster);
}

// Work given from the main thread, or while no poster is set, has finished when this returns.
// Otherwise it may still be waiting, so it must own everything it uses.
void run_on_main_thread(std::function<void()> work) {
    main_thread_poster poster;
    {
        std::lock_guard<std::mutex> guard(g_poster_lock);
        // The poster is copied and called outside the lock, so work that runs in place may itself
        // come back to this function or set another poster.
        poster = g_poster;
    }
    if (poster && !core_api::is_main_thread())
        poster(std::move(work));
    else
        work();
}

uint64_t hint_clock_now() {
    return now_filetime();
}

// An empty function brings back the system clock.
void set_hint_clock(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> guard(g_clock_lock);
    g_clock = std::move(clock);
}

// Adds one hint per subsong that needs it. Unless forced, a subsong is skipped when its handle has
// info and the file's size and time equal the stored ones; the exception is the handle being
// opened, whose info is completed if it lacks a codec field.
void reader_hints(std::vector<hint_record>& out, const edit_snapshot* snapshot, const char* path,
                  hint_reader& reader, tamberlyne_io::abort_callback& abort, bool forced,
                  const metadb_handle_ptr& opening) {
    const uint32_t count = reader.subsong_count();
    const tamberlyne_io::t_filestats2 stats = reader.stats(abort);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t subsong = reader.subsong(k);
        metadb_handle_ptr handle = metadb_handle_create(playable_location(path, subsong));
        auto& h = metadb_handle_impl::from(handle);
        file_info_impl info;
        bool have_info = false;
        bool force = forced;
        if (!forced) {
            const auto current = h.get_file_stats();
            const bool reload = !h.has_info() || stats.m_timestamp == 0 || current.m_size != stats.m_size ||
                                current.m_timestamp != stats.m_timestamp;
            if (!reload) {
                if (!(opening.is_valid() && opening == handle)) continue;
                const file_info& held = h.info_or_empty()->info();
                if (held.find_info_field("codec") != field_not_found) continue;
                reader.get_info(subsong, info, abort);
                have_info = true;
                if (info.find_info_field("codec") == field_not_found) continue;
                // Size and time are unchanged here, so hint_applies would see s == n and drop the
                // hint; forcing it gets the codec field stored.
                force = true;
            }
        }
        if (!have_info) reader.get_info(subsong, info, abort);
        out.push_back({handle, metadb_info_record_create(info, stats), force, now_filetime()});
        if (!snapshot) continue;
        auto entry = snapshot->find(subsong);
        // A subsong that was absent before the edit has no earlier state to report. Its hint
        // stays, but it is left out of the edit map.
        if (entry == snapshot->end()) continue;
        std::lock_guard<std::mutex> guard(g_edit_lock);
        // The comparator is given explicitly because an empty std::function would throw on the
        // first comparison.
        if (!g_edits) g_edits = std::make_shared<edit_map>(&by_identity);
        auto [it, inserted] = g_edits->try_emplace(handle);
        // Several edits before a flush merge into one: the first before is kept and after is
        // overwritten each time. Edits from A to B and from B to C are reported as A to C.
        if (inserted) {
            it->second.before.copy_from(entry->second.before);
            it->second.stored_before = entry->second.stored_before;
        }
        it->second.after.copy_from(info);
    }
}

void input_reader_hints(std::vector<hint_record>& out, const edit_snapshot* snapshot, const char* path,
                        input_info_reader& reader, tamberlyne_io::abort_callback& abort, bool forced) {
    input_hint_reader source(reader, path);
    reader_hints(out, snapshot, path, source, abort, forced);
}

edit_snapshot make_edit_snapshot(const char* path, hint_reader& reader,
                                 tamberlyne_io::abort_callback& abort) {
    edit_snapshot snapshot;
    const uint32_t count = reader.subsong_count();
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t subsong = reader.subsong(k);
        edit_snapshot_entry& entry = snapshot[subsong];
        reader.get_info(subsong, entry.before, abort);
        metadb_handle_ptr handle = metadb_handle_create(playable_location(path, subsong));
        entry.stored_before = metadb_handle_impl::from(handle).info_or_empty();
    }
    return snapshot;
}

void flush_edits() {
    std::shared_ptr<edit_map> edits;
    {
        std::lock_guard<std::mutex> guard(g_edit_lock);
        // Takes the whole map, so each edit is reported once, and edits recorded while the
        // callbacks run start a new map for the next flush.
        edits.swap(g_edits);
    }
    if (!edits || edits->empty()) return;
    // The lists below hold plain pointers into the map's records; the captured shared_ptr keeps
    // those alive until every callback has returned.
    run_on_main_thread([edits] {
        metadb_handle_list_t handles;
        std::vector<const file_info*> before, after, stored;
        const metadb_info_container::ptr empty = metadb_info_record_empty();
        for (auto& [handle, record] : *edits) {
            handles.add_item(handle);
            before.push_back(&record.before);
            after.push_back(&record.after);
            stored.push_back(record.stored_before ? &record.stored_before->info() : &empty->info());
        }
        // The callbacks match handles and infos by index alone, so a differing count would pair a
        // track with another one's info.
        if (handles.get_count() != edits->size()) tlyn_bug_check("g_flush_edits");
        // Gathered at the first flush that has edits and reused from then on.
        static const auto services = services_by_priority<metadb_edit_callback>();
        for (auto& s : services) {
            service_ptr_t<metadb_edit_callback_v2> v2;
            if (s->service_query_t(v2))
                v2->on_edited_v2(handles, before.data(), after.data(), stored.data());
            else
                s->on_edited(handles, before.data(), after.data());
        }
    });
}

// Shows the callbacks the coming records with the handles sorted by address. The caller's lists
// stay untouched, so it can pass them on to update with their pairs intact. records needs an entry
// for each handle, otherwise get throws.
void preUpdateCallbacks(const metadb_handle_list_t& handles, const std::vector<metadb_v2_rec_t>& records) {
    if (handles.get_count() == 0) return;
    static const auto services = services_by_priority<metadb_pre_update_callback>();
    if (services.empty()) return;
    std::vector<std::size_t> order(handles.get_count());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts positions instead of records. Handles at addresses 30, 10, 20 give the order 1, 2, 0,
    // so get(0) returns records[1]. Being stable, it leaves repeated handles in the order they
    // were given.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return by_identity(handles[a], handles[b]); });
    metadb_handle_list_t sorted;
    for (std::size_t i : order)
        sorted.add_item(handles[i]);
    // Refers to order and records without copying them, so a callback must not keep the view after
    // will_update returns.
    struct view final : metadb_pre_update_callback::records_view {
        const std::vector<std::size_t>& order;
        const std::vector<metadb_v2_rec_t>& records;
        view(const std::vector<std::size_t>& o, const std::vector<metadb_v2_rec_t>& r)
            : order(o), records(r) {}
        std::size_t count() override { return order.size(); }
        metadb_v2_rec_t get(std::size_t index) override { return records.at(order.at(index)); }
    } records_view(order, records);
    for (auto& s : services)
        s->will_update(sorted, records_view);
}

void commit_hints(std::vector<hint_record> hints) {
    // Edits go first, so that where work runs in place the edit callbacks are called before update
    // replaces the records.
    flush_edits();
    auto shared = std::make_shared<std::vector<hint_record>>(std::move(hints));
    run_on_main_thread([shared] {
        metadb_handle_list_t handles;
        std::vector<metadb_v2_rec_t> records;
        for (auto& hint : *shared) {
            // All hints are judged before any is stored, so two hints for one handle can both pass
            // and both are handed on, in list order.
            if (!hint_applies(hint)) continue;
            handles.add_item(hint.handle);
            records.push_back({hint.record, nullptr, nullptr});
        }
        if (handles.get_count() == 0) return;
        preUpdateCallbacks(handles, records);
        update(std::move(handles), std::move(records));
    });
}

service_ptr_t<metadb_hint_list_v4> create_hint_list() {
    return service_ptr_t<metadb_hint_list_v4>(new service_impl_t<hint_list_impl>());
}

namespace {

// In the program, work from other threads goes through the main-thread queue
// from the first start-up stage on, when every service is up. Once the
// services stop, nothing drains the queue any more and work runs where it
// arrives.
class main_thread_poster_install : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        // Until a poster is set, run_on_main_thread runs work on the calling thread.
        if (stage != 10) return;
        set_main_thread_poster([](std::function<void()> work) {
            if (services_available)
                tlyn::postToMainThread(std::move(work));
            else
                work();
        });
    }
};

service_factory_single_t<main_thread_poster_install, init_stage_callback> g_main_thread_poster_install;

} // namespace

} // namespace metadb2
