// The common part of the search indexes: building index records, the value
// maps, changes under the write lock, and searching with pre-selection.
#include "player/titleformat/search/search_index_impl.h"

#include <algorithm>
#include <exception>

#include "foundation/zcl/SmartStrFilter.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/titleformat/search/query_matchers.h"
#include "player/titleformat/search/query_values.h"
#include "sdk/config/config_cache.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/metadb/metadb_io.h"

namespace search_tools {

// 64-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps modulo 2^64.
std::size_t fnv1a_hash::operator()(const std::string& text) const noexcept {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Without the unsigned cast, a byte above 127 would be sign-extended where char is signed
        // and would flip the upper bits of the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

// The setting is read on the first call and kept for the life of the process, so a later change of
// the stored value is not seen. Without a config store the fallback applies.
const std::string& index_fields_setting() {
    static const std::string setting = [] {
        constexpr const char* fallback = "%rating%;genre;artist";
        service_ptr_t<tlyn::configStore> store;
        if (!std_api_try_get(store)) return std::string(fallback);
        return store->getConfigStringText("search.indexFields", fallback);
    }();
    return setting;
}

// Splits at semicolons and skips empty entries; spaces are not trimmed. "%rating%;genre;artist"
// gives three fields: the first contains a percent sign and is compiled as a script, the other two
// are plain metadata names.
std::vector<index_field> parse_index_fields(std::string_view setting) {
    std::vector<index_field> out;
    while (!setting.empty()) {
        const std::size_t cut = setting.find(';');
        const std::string_view entry = setting.substr(0, cut);
        if (!entry.empty()) {
            index_field field;
            field.text = entry;
            if (field.text.find_first_of("%#$()") != std::string::npos)
                titleformat_compiler::get()->compile(field.script, field.text.c_str());
            out.push_back(std::move(field));
        }
        if (cut == std::string_view::npos) break;
        setting.remove_prefix(cut + 1);
    }
    return out;
}

namespace {

// Stored values and query values must both pass through here, or the lookups in preselect would
// compare differently folded text.
std::string fold(const char* text) {
    zcl::stringLite out;
    zcl::search_fold_text(zcl::search_fold_table_get(), out, text);
    return std::string(out.view());
}

const file_info* info_of(const metadb_v2_rec_t& record) {
    if (record.info.is_valid()) return &record.info->info();
    if (record.infoBrowse.is_valid()) return &record.infoBrowse->info();
    return nullptr;
}

// The handles of the entries of one value map that pass keep, sorted by
// identity without repeats when several entries give them.
template <typename Keep>
metadb_handle_list_t gather(const index_field& field, const search_index_data_t& table, Keep keep) {
    // A track can come in through several values: with the genres "rock" and "hard rock", a search
    // for "rock" finds it twice. The sort further down brings such repeats together so that unique
    // can drop them.
    std::vector<const metadb_handle*> found;
    std::size_t entries = 0;
    for (const auto& [value, handles] : field.values) {
        if (!keep(value)) continue;
        ++entries;
        found.insert(found.end(), handles.begin(), handles.end());
    }
    if (entries > 1) {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    // at() throws for a handle that has no table row, so the value maps must never name a track
    // that m_table lacks.
    metadb_handle_list_t out;
    for (const metadb_handle* h : found)
        out.add_item(table.at(h).handle);
    return out;
}

} // namespace

// A finished entry that is not yet part of the index. It lets build run without changing shared
// state; insert then moves the parts into the maps.
struct search_index_impl::built {
    search_index_rec_t rec;
    std::vector<std::vector<std::string>> values; // folded, per index field
};

// m_keep_path is computed from m_selection, so m_selection must be declared before it in the
// class. In low-memory mode m_fields stays empty.
search_index_impl::search_index_impl(bool low_memory, std::string_view fields)
    : m_low_memory(low_memory), m_selection(query_settings_process().fields),
      m_keep_path(m_selection->passes("PATH")) {
    if (!m_low_memory) m_fields = parse_index_fields(fields);
}

// The job started by add uses a bare this pointer and holds the write lock until it ends, so the
// members must outlive it. The state is checked again after each wait, and also when no event was
// returned.
search_index_impl::~search_index_impl() {
    while (!m_lock.is_idle()) {
        if (std::shared_ptr<platform::event> spell = m_lock.current_event()) spell->wait_for(-1);
    }
    if (m_following_database) metadb_io::get()->remove_callback_v2(this);
}

void search_index_impl::follow_database() {
    metadb_io::get()->add_callback_v2(this);
    m_following_database = true;
}

// Changes nothing in the index, so fill can call it from several threads as long as each has its
// own buffer. The buffer is reused between tracks and therefore emptied before each text.
search_index_impl::built search_index_impl::build(const metadb_handle_ptr& handle,
                                                  const metadb_v2_rec_t& record,
                                                  zcl::stringLite& buffer) const {
    built out;
    out.rec.handle = metadb_handle_full(handle);
    out.rec.record = record;
    const file_info* info = info_of(record);
    buffer.lock_buffer(6144);
    buffer.set_bounded("", 0);
    if (info) append_all_fields(*info, *m_selection, buffer);
    out.rec.all_fields.assign(buffer.c_str(), buffer.length());
    if (m_keep_path) {
        buffer.set_bounded("", 0);
        tamberlyne_io::filesystem::g_get_display_path(handle->get_location().get_path(), buffer);
        out.rec.path.assign(buffer.c_str(), buffer.length());
    }
    // Each field gets a slot even when the track has no value for it, because insert and
    // erase_values index this vector by field number.
    out.values.resize(m_fields.size());
    for (std::size_t f = 0; f < m_fields.size(); ++f) {
        const index_field& field = m_fields[f];
        // A script gives exactly one value per track, which may be empty. A plain field gives one
        // per non-empty metadata value, so a track with two genres is entered under both.
        if (field.script.is_valid()) {
            buffer.set_bounded("", 0);
            out.rec.handle->format_title_record(record, nullptr, buffer, field.script.get_ptr(), nullptr);
            out.values[f].push_back(fold(buffer.c_str()));
        } else if (info) {
            const std::size_t index = info->find_meta_field(field.text.c_str());
            if (index == field_not_found) continue;
            for (std::size_t v = 0; v < info->count_meta_values(index); ++v) {
                const char* value = info->meta_value_at(index, v);
                if (*value) out.values[f].push_back(fold(value));
            }
        }
    }
    return out;
}

// Needs the write lock. For a track already present, erase_values must run first: overwriting
// m_entered loses the list of old values, and their map entries would keep naming the track. The
// values are entered into the field maps before they are moved away.
void search_index_impl::insert(built&& entry) {
    const metadb_handle* key = entry.rec.handle.get_ptr();
    for (std::size_t f = 0; f < m_fields.size(); ++f)
        for (const std::string& value : entry.values[f])
            m_fields[f].values[value].insert(key);
    m_entered[key] = std::move(entry.values);
    m_table[key] = std::move(entry.rec);
}

// Uses the values recorded in m_entered rather than the track's tags, which may have changed
// since. A value that loses its last track stays in the map with an empty set.
void search_index_impl::erase_values(const metadb_handle* handle) {
    const auto found = m_entered.find(handle);
    if (found == m_entered.end()) return;
    for (std::size_t f = 0; f < m_fields.size(); ++f)
        for (const std::string& value : found->second[f]) {
            const auto entry = m_fields[f].values.find(value);
            if (entry != m_fields[f].values.end()) entry->second.erase(handle);
        }
    m_entered.erase(found);
}

void search_index_impl::add_tracks(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data) {
    add(tracks, data);
}

void search_index_impl::remove_tracks(const metadb_handle_list_t& tracks) {
    remove(tracks);
}

// Low-memory mode stores handles only. When the caller supplies records, the entries are built
// before returning; otherwise the records are queried in a thread-pool job and the call returns
// early.
void search_index_impl::add(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data* data) {
    service_ptr writing = m_lock.beginWrite(tamberlyne_io::g_abort_dummy);
    if (m_low_memory) {
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            m_handles.emplace(tracks[i].get_ptr(), tracks[i]);
        // Readers build this cache while holding only the read lock, several at a time, so it has
        // a mutex of its own.
        std::lock_guard<std::mutex> guard(m_cache_lock);
        m_all_cache.reset();
        return;
    }
    if (data) {
        zcl::stringLite buffer;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            if (!m_table.count(tracks[i].get_ptr())) insert(build(tracks[i], data->get(i), buffer));
        return;
    }
    // A track listed twice in the input also appears twice here, since only the table is checked;
    // fill sorts that out.
    metadb_handle_list_t missing;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        if (!m_table.count(tracks[i].get_ptr())) missing.add_item(tracks[i]);
    if (missing.get_count() == 0) return;
    // The job holds the write lock until it has entered every track; the
    // index's destruction waits for that, so the job needs no reference.
    cpuThreadPoolRunSingle([this, writing, missing]() mutable {
        try {
            fill(missing);
        } catch (const std::exception& e) {
            // An error ends the fill but not the job, so the release below still happens and
            // waiting readers can go on.
            console_broadcast_labelled("Search index", e.what());
        }
        // Drops the job's reference to the lock here instead of whenever the pool destroys the
        // function object.
        writing.release();
    });
}

// Works in two steps: records are turned into entries in parallel, then entered one after another,
// since the maps cannot take concurrent changes. The caller holds the write lock throughout.
void search_index_impl::fill(const metadb_handle_list_t& tracks) {
    // Sized in advance, so parallel callbacks write to separate elements and need no lock.
    std::vector<built> entries(tracks.get_count());
    class records final : public metadb_query_multi_parallel_callback {
    public:
        records(const search_index_impl& index, const metadb_handle_list_t& tracks, std::vector<built>& out)
            : m_index(index), m_tracks(tracks), m_out(out) {}
        // Each context owns a text buffer, which build reuses for the tracks handled with that
        // context.
        void* prepare_context() override { return new zcl::stringLite(); }
        void on_record(std::size_t i, const metadb_v2_rec_t& record, void* context) override {
            m_out[i] = m_index.build(m_tracks[i], record, *static_cast<zcl::stringLite*>(context));
        }
        void release_context(void* context) override { delete static_cast<zcl::stringLite*>(context); }

    private:
        const search_index_impl& m_index;
        const metadb_handle_list_t& m_tracks;
        std::vector<built>& m_out;
    } callback(*this, tracks, entries);
    metadb_v2::get()->queryMultiParallel(tracks, callback);
    // A slot without a handle belongs to a track for which no record arrived. The table check
    // drops repeats: for the tracks A, A both slots are filled but only the first is entered.
    for (built& entry : entries)
        if (entry.rec.handle.is_valid() && !m_table.count(entry.rec.handle.get_ptr()))
            insert(std::move(entry));
}

void search_index_impl::remove(const metadb_handle_list_t& tracks) {
    service_ptr writing = m_lock.beginWrite(tamberlyne_io::g_abort_dummy);
    if (m_low_memory) {
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            m_handles.erase(tracks[i].get_ptr());
        std::lock_guard<std::mutex> guard(m_cache_lock);
        m_all_cache.reset();
        return;
    }
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const metadb_handle* key = tracks[i].get_ptr();
        if (!m_table.count(key)) continue;
        erase_values(key);
        m_table.erase(key);
    }
}

// Updates tracks that are already indexed and ignores others. Low-memory mode keeps no tag data,
// so nothing there can go stale.
void search_index_impl::change(const metadb_handle_list_t& tracks, metadb_io_callback_v2_data& data) {
    if (m_low_memory) return;
    service_ptr writing = m_lock.beginWrite(tamberlyne_io::g_abort_dummy);
    zcl::stringLite buffer;
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const auto found = m_table.find(tracks[i].get_ptr());
        if (found == m_table.end()) continue;
        built entry = build(tracks[i], data.get(i), buffer);
        // The path text stays what it was.
        entry.rec.path = std::move(found->second.path);
        // The old values must go before insert replaces their record in m_entered. This leaves
        // m_table alone, so found stays valid.
        erase_values(found->first);
        insert(std::move(entry));
    }
}

// Only removes: tracks in the list that are not yet indexed are not added. An index of A, B, C
// reset to B, D keeps just B.
void search_index_impl::reset_to(const metadb_handle_list_t& tracks) {
    service_ptr writing = m_lock.beginWrite(tamberlyne_io::g_abort_dummy);
    if (m_low_memory) {
        std::unordered_set<const metadb_handle*> keep;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            keep.insert(tracks[i].get_ptr());
        std::erase_if(m_handles, [&](const auto& item) { return !keep.count(item.first); });
        std::lock_guard<std::mutex> guard(m_cache_lock);
        m_all_cache.reset();
        return;
    }
    if (tracks.get_count() == 0) {
        m_table.clear();
        m_entered.clear();
        for (index_field& field : m_fields)
            field.values.clear();
        return;
    }
    // A sorted list of identities makes each membership test below logarithmic instead of a scan
    // of the whole list.
    std::vector<const metadb_handle*> sorted;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        sorted.push_back(tracks[i].get_ptr());
    std::sort(sorted.begin(), sorted.end());
    for (auto it = m_table.begin(); it != m_table.end();) {
        if (std::binary_search(sorted.begin(), sorted.end(), it->first)) {
            ++it;
        } else {
            erase_values(it->first);
            // erase returns the next element, which keeps the loop going after the current
            // iterator becomes invalid.
            it = m_table.erase(it);
        }
    }
}

void search_index_impl::on_changed_sorted_v2(const metadb_handle_list_t& handles,
                                             metadb_io_callback_v2_data& data, bool) {
    change(handles, data);
}

// Callers hold the read lock, so m_handles cannot change while the list is built. The list is made
// on first use after a change and returned by value, so it stays usable once the mutex is
// released.
metadb_handle_list_t search_index_impl::all_handles_low_memory() {
    std::lock_guard<std::mutex> guard(m_cache_lock);
    if (!m_all_cache) {
        m_all_cache.emplace();
        for (const auto& [key, handle] : m_handles)
            m_all_cache->add_item(handle);
    }
    return *m_all_cache;
}

// Narrows the index to candidates using one operand of the top-level AND. That is enough because a
// match must satisfy every operand; search evaluates the whole query on the result. A matching
// track must not be left out here, as no later step adds it back.
metadb_handle_list_t search_index_impl::preselect(const query_node& tree) const {
    std::vector<const query_node*> operands;
    std::vector<const query_node*> pending{&tree};
    while (!pending.empty()) {
        const query_node* node = pending.back();
        pending.pop_back();
        // The right side is pushed first, so the left is popped first and operands keep the
        // query's order. For a AND (b OR c) the operands are a and the whole OR, which is not
        // split.
        if (node->kind == query_node::and_ && node->left && node->right) {
            pending.push_back(node->right.get());
            pending.push_back(node->left.get());
        } else {
            operands.push_back(node);
        }
    }
    // Finds the first operand in query order whose kind is listed and whose name equals the text
    // of an index field, ignoring ASCII case. The calls below run from exact match to comparisons,
    // so an exact operand wins even when it stands last in the query.
    const auto first = [&](std::initializer_list<int> kinds, const index_field*& field) -> const query_node* {
        for (const query_node* node : operands) {
            if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end()) continue;
            for (const index_field& f : m_fields)
                if (zcl::strcmp_nocase_ascii(f.text.c_str(), node->name.c_str()) == 0) {
                    field = &f;
                    return node;
                }
        }
        return nullptr;
    };
    const index_field* field = nullptr;
    if (const query_node* node = first({query_node::is_exact}, field)) {
        metadb_handle_list_t out;
        // A single map lookup; a value that no track has gives an empty candidate list.
        const auto entry = field->values.find(fold(node->value.c_str()));
        if (entry != field->values.end())
            for (const metadb_handle* h : entry->second)
                out.add_item(m_table.at(h).handle);
        return out;
    }
    if (const query_node* node = first({query_node::has}, field)) {
        // Only the presence of each word is tested, not order or count: for the words hard and
        // rock, the value "rock hard" passes too and is left to the full evaluation. If no words
        // remain, each stored value passes.
        std::vector<std::string> words;
        const zcl::search_phrase phrase = zcl::search_phrase_parse(node->value.c_str());
        for (const auto& [word, count] : phrase.words()) {
            std::string folded = fold(word.c_str());
            if (!folded.empty()) words.push_back(std::move(folded));
        }
        return gather(*field, m_table, [&](const std::string& value) {
            return std::all_of(words.begin(), words.end(),
                               [&](const std::string& w) { return value.find(w) != std::string::npos; });
        });
    }
    if (const query_node* node = first({query_node::equal}, field)) {
        // The query's number is parsed once, while stored values are parsed as they are visited,
        // so this scans all distinct values of the field.
        const double number = read_number(node->value.c_str());
        return gather(*field, m_table,
                      [&](const std::string& value) { return read_number(value.c_str()) == number; });
    }
    if (const query_node* node = first({query_node::greater, query_node::less}, field)) {
        const double number = read_number(node->value.c_str());
        const bool greater = node->kind == query_node::greater;
        return gather(*field, m_table, [&](const std::string& value) {
            // Both comparisons are strict: for greater than 3, a stored 3 fails and 4 passes.
            const double v = read_number(value.c_str());
            return greater ? v > number : v < number;
        });
    }
    // No operand fits an index field, so the whole table becomes the candidate list.
    metadb_handle_list_t out;
    for (const auto& [key, rec] : m_table)
        out.add_item(rec.handle);
    return out;
}

metadb_handle_list_t search_index_impl::candidates(const search_filter::ptr& filter,
                                                   tamberlyne_io::abort_callback& abort) {
    service_ptr reading = m_lock.beginRead(abort);
    if (m_low_memory) return all_handles_low_memory();
    service_ptr_t<search_filter_internal> internal;
    service_query_forced(internal, filter);
    // These are unverified candidates, not matches. The temporary tree lives until the end of this
    // statement, and the returned list does not point into it.
    return preselect(*internal->node_tree());
}

tlyn::array::ptr search_index_impl::search(const search_filter::ptr& filter,
                                           const metadb_handle_list_t* tracks, uint32_t flags,
                                           tamberlyne_io::abort_callback& abort) {
    // Waits for a running fill, so a search does not see a half-built index; abort can end the
    // wait.
    service_ptr reading = m_lock.beginRead(abort);
    // Null and an empty list both mean the whole index, so an empty list does not give an empty
    // result.
    const bool everything = !tracks || tracks->get_count() == 0;
    tlyn::array::ptr result;
    if (m_low_memory) {
        service_ptr_t<search_filter_v4> v4;
        service_query_forced(v4, filter);
        result = v4->search(everything ? all_handles_low_memory() : *tracks, flags, 0, abort);
    } else {
        service_ptr_t<search_filter_internal> internal;
        service_query_forced(internal, filter);
        // A list given by the caller is evaluated as it is, without pre-selection.
        const metadb_handle_list_t candidates = everything ? preselect(*internal->node_tree()) : *tracks;
        result = internal->search_with_index(m_table, candidates, flags, abort);
    }
    return everything ? narrow_result(result) : result;
}

void search_index_impl::test(const search_filter::ptr& filter, const metadb_handle_list_t& tracks, bool* out,
                             tamberlyne_io::abort_callback& abort) {
    // No lock is taken here because the filter works on the caller's tracks alone and no index
    // data is read.
    if (m_low_memory) {
        service_ptr_t<search_filter_v2> v2;
        service_query_forced(v2, filter);
        v2->test_multi_ex(tracks, out, abort);
        return;
    }
    service_ptr reading = m_lock.beginRead(abort);
    service_ptr_t<search_filter_internal> internal;
    service_query_forced(internal, filter);
    internal->index_test(m_table, tracks, out, abort);
}

} // namespace search_tools
