#include "player/metadb/metadb_handle_impl.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/kv/thread_pool.h"
#include "foundation/zcl/digests/crc32.h"
#include "player/metadb/metadb_display_fields.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_io_dispatch.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/titleformat_chain_hook.h"
#include "player/metadb/titleformat_track_fields.h"
#include "sdk/config/config_store.h"
#include "sdk/service/core_api.h"

namespace {

// The handles of one shard, in an open-addressed table: each slot keeps the
// path's hash and the subsong beside the handle, so that a look-up, an insert
// and an erase touch one run of adjacent slots and compare a path only where
// both match, instead of walking scattered nodes. Linear probing; an erase
// moves the later slots of its run back, so that no slot is ever marked
// deleted. Guarded by its shard's lock.
class handle_table {
public:
    metadb_handle_impl* find(uint32_t hash, uint32_t subsong, const char* path) const {
        if (m_slots.empty()) return nullptr;
        for (std::size_t i = home(hash);; i = (i + 1) & mask()) {
            const slot& at = m_slots[i];
            if (!at.handle) return nullptr;
            if (at.hash == hash && at.subsong == subsong &&
                std::strcmp(at.handle->get_location().get_path(), path) == 0)
                return at.handle;
        }
    }
    // handle is not in the table yet.
    void insert(metadb_handle_impl* handle) {
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        place(handle);
        ++m_count;
    }
    void erase(metadb_handle_impl* handle) {
        if (m_slots.empty()) return;
        std::size_t i = home(handle->path_hash());
        while (m_slots[i].handle != handle) {
            if (!m_slots[i].handle) return;
            i = (i + 1) & mask();
        }
        // Moves back every later slot of the run that may live at i.
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            const slot& next = m_slots[j];
            if (!next.handle) break;
            const std::size_t wanted = home(next.hash);
            // next may move to i when i lies between its home and j.
            if (((j - wanted) & mask()) >= ((j - i) & mask())) {
                m_slots[i] = next;
                i = j;
            }
        }
        m_slots[i] = slot{};
        --m_count;
    }
    std::size_t size() const { return m_count; }

private:
    struct slot {
        uint32_t hash = 0;
        uint32_t subsong = 0;
        metadb_handle_impl* handle = nullptr;
    };
    // The low byte of the hash chose the shard; the bits above it place the
    // handle in the shard's table.
    std::size_t home(uint32_t hash) const { return (hash >> 8) & mask(); }
    std::size_t mask() const { return m_slots.size() - 1; }
    void place(metadb_handle_impl* handle) {
        const uint32_t hash = handle->path_hash();
        std::size_t i = home(hash);
        while (m_slots[i].handle)
            i = (i + 1) & mask();
        m_slots[i] = slot{hash, handle->get_location().get_subsong(), handle};
    }
    void grow() {
        std::vector<slot> old(std::max<std::size_t>(16, m_slots.size() * 2));
        old.swap(m_slots);
        for (const slot& at : old)
            if (at.handle) place(at.handle);
    }

    std::vector<slot> m_slots; // a power of two in size, or empty
    std::size_t m_count = 0;
};

struct shard {
    // Guards tree and the final release of its handles.
    std::mutex lock;
    handle_table tree;
};

// Made at first use and never destroyed: handles may be released while the
// process exits.
std::array<shard, 256>& shards() {
    static auto* instance = new std::array<shard, 256>();
    return *instance;
}

shard& shard_of(uint32_t hash) {
    return shards()[hash & 0xFF];
}

uint32_t path_hash(const char* path) {
    return zcl::crc32_update(0, path, std::strlen(path));
}

// Records handed out as plain pointers stay alive until the last info scope
// ends.
class keep_alive_set {
public:
    void lock() { m_uses.fetch_add(1); }
    void unlock() {
        if (m_uses.fetch_sub(1) != 1) return;
        std::set<metadb_info_container::ptr, ptr_order> gone;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_uses.load() == 0) gone.swap(m_records);
    }
    void keep(const metadb_info_container::ptr& record) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.insert(record);
    }

private:
    struct ptr_order {
        bool operator()(const metadb_info_container::ptr& a, const metadb_info_container::ptr& b) const {
            return std::less<const void*>()(a.get_ptr(), b.get_ptr());
        }
    };
    std::atomic<int> m_uses{0};
    // Guards m_records.
    std::mutex m_lock;
    std::set<metadb_info_container::ptr, ptr_order> m_records;
};

keep_alive_set& keep_alive() {
    static auto* instance = new keep_alive_set();
    return *instance;
}

std::atomic<int> g_low_memory{-1};

bool record_empty(const metadb_v2_rec_t& rec) {
    return !rec.info && !rec.infoBrowse;
}

// The hook a handle formats with: the caller's hook (when given), then the
// display field providers, then the track's own fields, each asked in turn
// until one answers, as a chain of the three would; called directly, since
// every field of every row a list shows passes here.
class handle_title_hook final : public titleformat_hook {
public:
    handle_title_hook(titleformat_hook* front, metadb_handle* handle, const metadb_v2_rec_t& record,
                      const playable_location& location, const file_info& info)
        : m_front(front), m_providers(handle, record), m_fields(location, info) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        if (m_front) {
            found = false;
            if (m_front->process_field(out, name, length, found)) return true;
        }
        found = false;
        if (m_providers.process_field(out, name, length, found)) return true;
        found = false;
        return m_fields.process_field(out, name, length, found);
    }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t length,
                          titleformat_hook_function_params* params, bool& found) override {
        if (m_front) {
            found = false;
            if (m_front->process_function(out, name, length, params, found)) return true;
        }
        found = false;
        if (m_providers.process_function(out, name, length, params, found)) return true;
        found = false;
        return m_fields.process_function(out, name, length, params, found);
    }

private:
    titleformat_hook* m_front;
    display_field_hook m_providers;
    track_field_hook m_fields;
};

// The info that formatting sees: the info part completed from the browse part.
class info_view {
public:
    explicit info_view(const metadb_v2_rec_t& rec) {
        if (rec.info && rec.infoBrowse) {
            file_info_impl& merged = m_merged.emplace();
            merged.copy_from(rec.info->info());
            const file_info& browse = rec.infoBrowse->info();
            merged.store_replaygain(replaygain_merge(browse.load_replaygain(), merged.load_replaygain()));
            if (!(merged.get_duration() > 0)) merged.set_duration(browse.get_duration());
            for (std::size_t i = 0; i < browse.count_info_fields(); ++i)
                if (merged.find_info_field(browse.info_field_name_at(i)) == field_not_found)
                    merged.append_info_field(browse.info_field_name_at(i), browse.info_value_at(i));
            for (std::size_t i = 0; i < browse.count_meta_fields(); ++i) {
                const char* name = browse.meta_field_name_at(i);
                if (merged.find_meta_field(name) != field_not_found) continue;
                const std::size_t values = browse.count_meta_values(i);
                if (values == 0) continue;
                const std::size_t at = merged.append_meta_field(name, browse.meta_value_at(i, 0));
                for (std::size_t v = 1; v < values; ++v)
                    merged.append_meta_value(at, browse.meta_value_at(i, v));
            }
            m_view = &merged;
        } else if (rec.info) {
            m_view = &rec.info->info();
        } else if (rec.infoBrowse) {
            m_view = &rec.infoBrowse->info();
        } else {
            m_view = &m_merged.emplace();
        }
    }
    const file_info& get() const { return *m_view; }

private:
    // Made only when the view is not one of the record's own infos: most
    // records have just an info part, and formatting many of them should
    // not build and drop an empty info each time.
    std::optional<file_info_impl> m_merged;
    const file_info* m_view;
};

} // namespace

// The path is kept in a block of its own size: a handle lives long and its
// location never changes.
metadb_handle_impl::metadb_handle_impl(std::string_view path, uint32_t subsong, uint32_t hash)
    : m_location(zcl::stringLite::exact(path), subsong), m_hash(hash) {}

int metadb_handle_impl::add_ref() noexcept {
    return m_count.fetch_add(1) + 1;
}

int metadb_handle_impl::release() noexcept {
    // The last reference goes only under the shard's lock, where
    // metadb_handle_create takes new ones, so a handle found again there is
    // never freed under its new owner.
    int now = m_count.load();
    while (now > 1) {
        if (m_count.compare_exchange_weak(now, now - 1)) return now - 1;
    }
    if (core_api::is_shutting_down()) return m_count.fetch_sub(1) - 1;
    shard& s = shard_of(m_hash);
    std::unique_lock<std::mutex> guard(s.lock);
    now = m_count.fetch_sub(1) - 1;
    if (now != 0) return now;
    s.tree.erase(this);
    guard.unlock();
    delete this;
    return 0;
}

bool metadb_handle_impl::service_query(service_ptr& out, const GUID& guid) {
    return implement_service_query<metadb_handle_v4>(this, out, guid);
}

metadb_handle_ptr metadb_handle_create(const playable_location& location) {
    const char* path = location.get_path();
    const std::size_t length = std::strlen(path);
    const uint32_t hash = zcl::crc32_update(0, path, length);
    shard& s = shard_of(hash);
    metadb_handle_impl* handle;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        handle = s.tree.find(hash, location.get_subsong(), path);
        if (!handle) {
            handle = new metadb_handle_impl(std::string_view(path, length), location.get_subsong(), hash);
            s.tree.insert(handle);
        }
        handle->add_ref();
    }
    metadb_handle_ptr out;
    out.attach(handle);
    return out;
}

bool metadb_handle_exists(const char* path, uint32_t subsong) {
    const uint32_t hash = path_hash(path);
    shard& s = shard_of(hash);
    std::lock_guard<std::mutex> guard(s.lock);
    return s.tree.find(hash, subsong, path) != nullptr;
}

std::size_t metadb_handle_cache_size() {
    std::size_t n = 0;
    for (auto& s : shards()) {
        std::lock_guard<std::mutex> guard(s.lock);
        n += s.tree.size();
    }
    return n;
}

int metadb_handle_compare_path(const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
    return std::strcmp(a->get_location().get_path(), b->get_location().get_path());
}

metadb_v2_rec_t metadb_handle_impl::get_record() {
    if (metadb2::low_memory_mode()) return metadb2::query(m_location);
    {
        std::shared_lock lock(m_lock);
        if (m_isCached.load(std::memory_order_relaxed)) return m_cached;
    }
    std::unique_lock lock(m_lock);
    if (!m_isCached.load(std::memory_order_relaxed)) {
        // Held while reading, so that concurrent first readers wait for one load.
        m_cached = metadb2::query(m_location);
        m_isCached.store(true, std::memory_order_relaxed);
    }
    return m_cached;
}

void metadb_handle_impl::store_record(const metadb_v2_rec_t& record) {
    if (metadb2::low_memory_mode()) return;
    std::unique_lock lock(m_lock);
    if (m_isCached.load(std::memory_order_relaxed)) {
        if (record.info) m_cached.info = record.info;
        if (record.infoBrowse) m_cached.infoBrowse = record.infoBrowse;
    } else {
        m_cached = record;
        m_isCached.store(true, std::memory_order_relaxed);
    }
}

void metadb_handle_impl::store_if_not_cached(const metadb_v2_rec_t& record) {
    if (metadb2::low_memory_mode()) return;
    std::unique_lock lock(m_lock);
    if (m_isCached.load(std::memory_order_relaxed)) return;
    m_cached = record;
    m_isCached.store(true, std::memory_order_relaxed);
}

bool metadb_handle_impl::try_cached(metadb_v2_rec_t& out) {
    if (metadb2::low_memory_mode()) return false;
    std::shared_lock lock(m_lock);
    if (!m_isCached.load(std::memory_order_relaxed)) return false;
    out = m_cached;
    return true;
}

bool metadb_handle_impl::try_cached_or_store(metadb_v2_rec_t& out, const metadb_v2_rec_t& record) {
    if (metadb2::low_memory_mode()) return false;
    std::unique_lock lock(m_lock);
    if (m_isCached.load(std::memory_order_relaxed)) {
        out = m_cached;
        return true;
    }
    m_cached = record;
    m_isCached.store(true, std::memory_order_relaxed);
    return false;
}

void metadb_handle_impl::drop_cached_record() {
    metadb_v2_rec_t gone;
    std::unique_lock lock(m_lock);
    if (!m_isCached.load(std::memory_order_relaxed)) return;
    gone = std::move(m_cached);
    m_cached = {};
    m_isCached.store(false, std::memory_order_relaxed);
}

metadb_v2_rec_t metadb_handle_impl::cached_record() {
    if (metadb2::low_memory_mode()) return {};
    std::shared_lock lock(m_lock);
    return m_isCached.load(std::memory_order_relaxed) ? m_cached : metadb_v2_rec_t{};
}

void metadb_handle_impl::lock_info_scope() {
    keep_alive().lock();
}
void metadb_handle_impl::unlock_info_scope() {
    keep_alive().unlock();
}

tamberlyne_io::t_filestats metadb_handle_impl::get_file_stats() {
    metadb_v2_rec_t rec = get_record();
    return rec.info ? rec.info->stats() : tamberlyne_io::t_filestats{};
}

tamberlyne_io::t_filestats2 metadb_handle_impl::get_file_stats2() {
    metadb_v2_rec_t rec = get_record();
    return rec.info ? metadb_info_container_stats2(*rec.info) : tamberlyne_io::t_filestats2{};
}

bool metadb_handle_impl::has_info() {
    return get_record().info.is_valid();
}

bool metadb_handle_impl::copy_info(file_info& out) {
    metadb_v2_rec_t rec = get_record();
    if (!rec.info) return false;
    out.copy_from(rec.info->info());
    return true;
}

bool metadb_handle_impl::peek_info(const file_info*& out) {
    metadb_v2_rec_t rec = get_record();
    if (!rec.info) return false;
    keep_alive().keep(rec.info);
    out = &rec.info->info();
    return true;
}

bool metadb_handle_impl::copy_browse_info(file_info& out, tamberlyne_io::t_filetimestamp& time) {
    metadb_v2_rec_t rec = get_record();
    if (!rec.infoBrowse) return false;
    out.copy_from(rec.infoBrowse->info());
    time = rec.infoBrowse->stats().m_timestamp;
    return true;
}

bool metadb_handle_impl::peek_browse_info(const file_info*& out, tamberlyne_io::t_filetimestamp& time) {
    metadb_v2_rec_t rec = get_record();
    if (!rec.infoBrowse) return false;
    keep_alive().keep(rec.infoBrowse);
    out = &rec.infoBrowse->info();
    time = rec.infoBrowse->stats().m_timestamp;
    return true;
}

metadb_info_container::ptr metadb_handle_impl::info_or_empty() {
    metadb_v2_rec_t rec = get_record();
    return rec.info ? rec.info : metadb_info_record_empty();
}

bool metadb_handle_impl::info_record(metadb_info_container::ptr& out) {
    out = get_record().info;
    return out.is_valid();
}

void metadb_handle_impl::info_and_browse_records(metadb_info_container::ptr& info,
                                                 metadb_info_container::ptr& browse) {
    metadb_v2_rec_t rec = get_record();
    info = rec.info;
    browse = rec.infoBrowse;
}

bool metadb_handle_impl::wants_browse_info(tamberlyne_io::t_filetimestamp time) {
    metadb_v2_rec_t rec = get_record();
    if (!rec.infoBrowse) return true;
    const auto have = rec.infoBrowse->stats().m_timestamp;
    return have == 0 || have < time;
}

bool metadb_handle_impl::format_title(titleformat_hook* hook, zcl::string_base& out,
                                      titleformat_object* script, titleformat_output_filter* filter) {
    metadb_v2_rec_t rec = get_record();
    format_title_record(rec, hook, out, script, filter);
    return !record_empty(rec);
}

void metadb_handle_impl::format_title_record(const metadb_v2_rec_t& record, titleformat_hook* hook,
                                             zcl::string_base& out, titleformat_object* script,
                                             titleformat_output_filter* filter) {
    if (!script) {
        out.set_bounded("", 0);
        return;
    }
    info_view view(record);
    handle_title_hook fields(hook, this, record, m_location, view.get());
    script->run(&fields, out, filter);
}

bool metadb_handle_impl::format_title_from_info(const file_info& info, titleformat_hook* hook,
                                                zcl::string_base& out, titleformat_object* script,
                                                titleformat_output_filter* filter) {
    track_field_hook given(m_location, info);
    titleformat_chain_hook front;
    front.add(hook);
    front.add(&given);
    metadb_v2_rec_t rec = get_record();
    format_title_record(rec, front.single_or_self(), out, script, filter);
    return true;
}

namespace metadb2 {

bool low_memory_mode() {
    int value = g_low_memory.load();
    if (value < 0) {
        value = 0;
        service_ptr_t<tlyn::configStore> config;
        if (std_api_try_get(config)) value = config->getConfigInt("core.lowMemMode", 0) != 0 ? 1 : 0;
        int expected = -1;
        g_low_memory.compare_exchange_strong(expected, value);
        value = g_low_memory.load();
    }
    return value != 0;
}

void set_low_memory_mode(bool enabled) {
    g_low_memory = enabled ? 1 : 0;
}

metadb_v2_rec_t query(const playable_location& location) {
    return current_store().query(location);
}

void queryInfoMulti(const metadb_handle_list_t& handles,
                    const std::function<void(std::size_t, const metadb_v2_rec_t&)>& callback) {
    current_store().queryInfoMulti(handles, callback);
}

void update(metadb_handle_list_t handles, std::vector<metadb_v2_rec_t> records) {
    const std::size_t n = std::min(handles.get_count(), records.size());
    for (std::size_t i = 0; i < n; ++i)
        metadb_handle_impl::from(handles[i]).store_record(records[i]);
    struct task {
        metadb_handle_list_t handles;
        std::vector<metadb_v2_rec_t> records;
    };
    auto shared = std::make_shared<task>(task{handles, std::move(records)});
    // The newest record of each handle is its cached one when it has one;
    // a handle that cached nothing (dropped meanwhile, or low-memory mode)
    // gets the record it was updated with. Taken before the write scope, so
    // no handle lock is ever waited for while the database is held.
    auto resolve = [](task& t) {
        for (std::size_t i = 0; i < t.records.size(); ++i) {
            metadb_v2_rec_t cached = metadb_handle_impl::from(t.handles[i]).cached_record();
            if (cached.info || cached.infoBrowse) t.records[i] = std::move(cached);
        }
    };
    store& s = current_store();
    if (low_memory_mode()) {
        resolve(*shared);
        s.write([&](writeScope2& scope) { s.writeRecords(scope, shared->handles, shared->records); });
    } else {
        s.asyncOp(
            [&s, shared](writeScope2& scope) { s.writeRecords(scope, shared->handles, shared->records); },
            [shared, resolve] { resolve(*shared); });
    }
    dispatch_changes(handles, false);
}

} // namespace metadb2

metadb_impl& metadb_impl::instance() {
    static service_impl_single_t<metadb_impl> object;
    return object;
}

namespace {
service_factory_single_ref_t<metadb> g_metadb_factory(metadb_impl::instance());
}

void metadb_impl::lock_info_scope() {
    keep_alive().lock();
}
void metadb_impl::unlock_info_scope() {
    keep_alive().unlock();
}

void metadb_impl::handle_create(metadb_handle_ptr& out, const playable_location& location) {
    out = metadb_handle_create(location);
}

void metadb_impl::query_location(metadb_v2_rec_t& out, const playable_location& location) {
    out = metadb_handle_impl::from(metadb_handle_create(location)).get_record();
}

void metadb_impl::queryMulti(const metadb_handle_list_t& list, metadb_query_multi_callback& callback) {
    metadb_handle_list_t missing;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < list.get_count(); ++i) {
        auto& h = metadb_handle_impl::from(list[i]);
        metadb_v2_rec_t rec;
        if (h.try_cached(rec)) {
            callback.on_record(i, rec);
        } else {
            missing.add_item(list[i]);
            positions.push_back(i);
        }
    }
    if (missing.get_count() == 0) return;
    metadb2::queryInfoMulti(missing, [&](std::size_t j, const metadb_v2_rec_t& rec) {
        metadb_handle_impl::from(missing[j]).store_if_not_cached(rec);
        callback.on_record(positions[j], rec);
    });
}

std::size_t metadb_impl::parallel_workers(std::size_t n) {
    std::size_t workers = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    workers = std::min<std::size_t>(workers, 6);
    return std::min(workers, (n + 999) / 1000);
}

namespace {

// The positions of a list, found by the name of a row of the store: an
// open-addressed table keyed by the hashes of the handles' locations, one
// entry per distinct handle, with the further positions of a handle listed
// twice chained behind its first. An entry holds only the hash and the first
// position, so that the table stays small; a candidate is checked against
// the handle itself, which the caller goes on to use anyway. Built once,
// then only read (any number of threads).
class position_index {
public:
    static constexpr std::size_t none = std::string_view::npos;

    explicit position_index(const metadb_handle_list_t& list)
        : m_list(list), m_next(list.get_count(), end), m_first(list.get_count()) {
        const std::size_t n = list.get_count();
        std::size_t size = 16;
        while (size < n * 2)
            size *= 2;
        m_slots.resize(size);
        // The last position of each entry's chain, while the chains grow.
        std::vector<uint32_t> last(size, end);
        for (std::size_t i = 0; i < n; ++i) {
            const metadb_handle_impl& h = handle(i);
            const uint32_t hash = location_hash(h.path_hash(), h.get_location().get_subsong());
            std::size_t at = home(hash);
            for (; m_slots[at].first != end; at = (at + 1) & mask()) {
                if (m_slots[at].hash == hash && &handle(m_slots[at].first) == &h) break;
            }
            slot& into = m_slots[at];
            const auto position = static_cast<uint32_t>(i);
            if (into.first == end) {
                into = slot{hash, position};
            } else {
                m_next[last[at]] = position;
            }
            last[at] = position;
            m_first[i] = into.first;
        }
    }

    // The first position whose location has the name key, or none. Lists
    // mostly hold their tracks in the order of the store's rows, so the
    // position after `after` (the previous row's, or none) is tried first.
    std::size_t find(std::string_view key, std::size_t after) const {
        const std::size_t plus = key.find('+');
        if (plus == std::string_view::npos) return none;
        uint32_t subsong = 0;
        if (!parse_subsong(key.substr(0, plus), subsong)) return none;
        const std::string_view path = key.substr(plus + 1);
        if (after != none && after + 1 < m_first.size() && holds(after + 1, path, subsong))
            return m_first[after + 1];
        const uint32_t hash = location_hash(zcl::crc32_update(0, path.data(), path.size()), subsong);
        for (std::size_t at = home(hash); m_slots[at].first != end; at = (at + 1) & mask()) {
            const slot& candidate = m_slots[at];
            if (candidate.hash == hash && holds(candidate.first, path, subsong)) return candidate.first;
        }
        return none;
    }
    // The position after p that holds the same handle, or none.
    std::size_t next(std::size_t p) const { return m_next[p] == end ? none : m_next[p]; }

private:
    static constexpr uint32_t end = std::numeric_limits<uint32_t>::max();
    struct slot {
        uint32_t hash = 0;
        uint32_t first = end; // end: a free slot
    };
    metadb_handle_impl& handle(std::size_t p) const { return metadb_handle_impl::from(m_list[p]); }
    // The path's hash mixed with the subsong, so that the many tracks of one
    // file spread over the table.
    static uint32_t location_hash(uint32_t path_hash, uint32_t subsong) {
        return path_hash ^ static_cast<uint32_t>((uint64_t{subsong} * 0x9E3779B97F4A7C15u) >> 32);
    }
    std::size_t home(uint32_t hash) const { return hash & mask(); }
    std::size_t mask() const { return m_slots.size() - 1; }
    // Whether position p's location is path and subsong.
    bool holds(std::size_t p, std::string_view path, uint32_t subsong) const {
        const playable_location& location = handle(p).get_location();
        const char* const stored = location.get_path();
        // strncmp stops at the stored path's end. A path of a damaged row
        // may hold a zero byte, where strncmp stops too: such a path names
        // no location, and the stored one may be shorter than it.
        return location.get_subsong() == subsong && std::strncmp(stored, path.data(), path.size()) == 0 &&
               std::memchr(path.data(), 0, path.size()) == nullptr && stored[path.size()] == 0;
    }
    // The subsong of a name key when the text is written as a name key
    // writes it (the shortest decimal); false for any other text.
    static bool parse_subsong(std::string_view text, uint32_t& value) {
        if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
        const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && at == text.data() + text.size();
    }

    const metadb_handle_list_t& m_list;
    std::vector<slot> m_slots; // a power of two in size
    std::vector<uint32_t> m_next;
    // The first position of each position's handle.
    std::vector<uint32_t> m_first;
};

// Below this many handles without a cached record a list is read key by key.
constexpr std::size_t scan_minimum = 4096;
// Rows per read scope of a scan.
constexpr int64_t scan_rows = 1024;

// Reports position p with record, as a list query does for a handle that had
// nothing cached: a record cached meanwhile wins over the one read.
void report_read(const metadb_handle_ptr& handle, std::size_t p, const metadb_v2_rec_t& record,
                 metadb_query_multi_parallel_callback& callback, void* context) {
    metadb_v2_rec_t cached;
    if (metadb_handle_impl::from(handle).try_cached_or_store(cached, record)) {
        callback.on_record(p, cached, context);
        return;
    }
    callback.on_record(p, record, context);
}

// One worker's context of a parallel list query, released when the worker
// ends, also by an exception.
struct worker_context {
    explicit worker_context(metadb_query_multi_parallel_callback& callback)
        : callback(callback), context(callback.prepare_context()) {}
    ~worker_context() { callback.release_context(context); }
    worker_context(const worker_context&) = delete;
    worker_context& operator=(const worker_context&) = delete;

    metadb_query_multi_parallel_callback& callback;
    void* const context;
};

} // namespace

bool metadb_impl::reads_whole_table(const metadb_handle_list_t& list, int64_t& top) {
    const std::size_t n = list.get_count();
    std::size_t uncached = n;
    if (!metadb2::low_memory_mode()) {
        for (std::size_t i = 0; i < n; ++i)
            if (metadb_handle_impl::from(list[i]).probably_cached()) --uncached;
    }
    if (uncached < scan_minimum) return false;
    top = metadb2::current_store().maxRowid();
    // Reading every row costs less than looking up each key once at least
    // half of the rows are wanted; a table with gaps in its rowids only
    // looks bigger than it is.
    return top <= 0 || static_cast<uint64_t>(top) <= static_cast<uint64_t>(uncached) * 2;
}

void metadb_impl::queryMultiParallel(const metadb_handle_list_t& list,
                                     metadb_query_multi_parallel_callback& callback) {
    const std::size_t n = list.get_count();
    const std::size_t workers = parallel_workers(n);
    int64_t top = 0;
    if (workers > 1 && reads_whole_table(list, top)) {
        scanParallel(list, callback, workers, top);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto procedure = [&] {
        const worker_context scope(callback);
        void* const context = scope.context;
        for (;;) {
            const std::size_t start = next.fetch_add(1) * 256;
            const std::size_t end = std::min(start + 256, n);
            if (start >= end) break;
            metadb_handle_list_t view;
            for (std::size_t i = start; i < end; ++i)
                view.add_item(list[i]);
            struct forward final : metadb_query_multi_callback {
                metadb_query_multi_parallel_callback& cb;
                std::size_t base;
                void* context;
                forward(metadb_query_multi_parallel_callback& c, std::size_t b, void* x)
                    : cb(c), base(b), context(x) {}
                void on_record(std::size_t index, const metadb_v2_rec_t& record) override {
                    cb.on_record(base + index, record, context);
                }
            } fwd(callback, start, context);
            queryMulti(view, fwd);
        }
    };
    if (workers <= 1)
        procedure();
    else
        KV::runMulti(KV::cpuPool(), procedure, workers, true);
}

void metadb_impl::scanParallel(const metadb_handle_list_t& list, metadb_query_multi_parallel_callback& callback,
                               std::size_t workers, int64_t top) {
    const std::size_t n = list.get_count();
    const position_index index(list);
    // The rows are read in rowid ranges handed out from a counter; the first
    // range is open below and the last open above, so that no row is missed.
    const std::size_t ranges = top > 0 ? static_cast<std::size_t>((top + scan_rows - 1) / scan_rows) : 1;
    std::atomic<std::size_t> nextRange{0};
    std::atomic<std::size_t> rangesDone{0};
    // Written for a position only by the worker that read its row, read by
    // the worker that finishes the last range.
    std::vector<uint8_t> found(n, 0);
    metadb2::store& db = metadb2::current_store();
    auto procedure = [&] {
        const worker_context scope(callback);
        void* const context = scope.context;
        std::vector<std::pair<std::size_t, metadb_v2_rec_t>> rows;
        // The position of the range's previous row while the rows follow
        // the list's order; none after a row that broke it, so that a list
        // in another order costs one guess per break.
        std::size_t after = position_index::none;
        std::size_t previous = position_index::none;
        const auto wanted = [&](std::string_view name) {
            const std::size_t p = index.find(name, after);
            const bool in_order = previous == position_index::none || p == previous + 1;
            after = p != position_index::none && in_order ? p : position_index::none;
            previous = p;
            return p;
        };
        for (;;) {
            const std::size_t r = nextRange.fetch_add(1);
            if (r >= ranges) break;
            const int64_t first =
                r == 0 ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(r) * scan_rows + 1;
            const int64_t last = r + 1 == ranges ? std::numeric_limits<int64_t>::max()
                                                 : static_cast<int64_t>(r + 1) * scan_rows;
            after = previous = position_index::none;
            db.readRowRange(first, last, wanted, rows);
            for (const auto& [p0, record] : rows) {
                for (std::size_t p = p0; p != position_index::none; p = index.next(p)) {
                    found[p] = 1;
                    report_read(list[p], p, record, callback, context);
                }
            }
            rows.clear();
            if (rangesDone.fetch_add(1, std::memory_order_acq_rel) + 1 != ranges) continue;
            // Every row is read: the positions that had none get an empty
            // record (their handles' cached records when they have some).
            for (std::size_t p = 0; p < n; ++p)
                if (!found[p]) report_read(list[p], p, metadb_v2_rec_t{}, callback, context);
        }
    };
    KV::runMulti(KV::cpuPool(), procedure, workers, true);
}

void metadb_impl::format_title_record(const metadb_handle_ptr& handle, const metadb_v2_rec_t& record,
                                      titleformat_hook* hook, zcl::string_base& out,
                                      titleformat_object* script, titleformat_output_filter* filter) {
    metadb_handle_impl::from(handle).format_title_record(record, hook, out, script, filter);
}
