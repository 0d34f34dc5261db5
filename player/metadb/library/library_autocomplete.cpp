// The auto-complete setting, its parsing, the gathering of values, the value
// enumerator, and the blocking and background services over them.
#include "player/metadb/library/library_autocomplete.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_cache.h"
#include "sdk/service/core_api.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn_library {

namespace {

// Turns a setting into groups of tag fields and collects the distinct values that library tracks
// hold in a group. One service gathers on the calling main thread and returns a finished list. The
// other returns an enumerator at once, gathers on a pool thread and fills the list later through
// the main thread. Enumerators share a locked list but keep their own positions, so a list can be
// filled after it was handed out.
advconfig_string_factory
    g_fields_setting("Auto-complete fields", "library.autoComplete.fields",
                     {0xD7D7D2F6, 0x09B7, 0x4616, {0x8A, 0x6D, 0x8A, 0x84, 0x94, 0x47, 0x0B, 0x16}},
                     advconfig_branch_general, 0.0, "ARTIST+ALBUM ARTIST+COMPOSER+PERFORMER;GENRE");

// Empty pieces are dropped, so "A;;B;" gives "A" and "B". Spaces are kept, which lets a name such
// as "ALBUM ARTIST" through whole.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) out.push_back(text.substr(begin, end - begin));
        // At the last piece end equals the text's size, so begin moves one past it and the loop
        // ends.
        begin = end + 1;
    }
    return out;
}

} // namespace

bool field_name_less::operator()(const std::string& a, const std::string& b) const {
    return zcl::strcmp_nocase_ascii(a.c_str(), b.c_str()) < 0;
}

// Each name maps to its whole group, itself included: "ARTIST+COMPOSER;GENRE" makes three entries,
// the first two with the same list. A name that appears in two groups keeps the later one.
autocomplete_groups parse_autocomplete_fields(const std::string& setting) {
    autocomplete_groups groups;
    for (const std::string& group_text : split(setting, ';')) {
        const std::vector<std::string> names = split(group_text, '+');
        for (const std::string& name : names)
            groups[name] = names;
    }
    return groups;
}

std::string autocomplete_fields_setting() {
    zcl::stringLite text;
    g_fields_setting.get_static_instance().get_state(text);
    return text.c_str();
}

// Values are told apart by their text itself: a checksum alone would drop a
// distinct value whose checksum happens to equal another's.
std::vector<std::string> gather_autocomplete_values(const metadb_handle_list_t& tracks,
                                                    const std::vector<std::string>& fields, bool* found_any) {
    std::vector<std::string> values;
    std::unordered_set<std::string> seen;
    bool any = false;
    for (std::size_t t = 0; t < tracks.get_count(); ++t) {
        metadb_info_container::ptr record;
        // A track without loaded info is skipped and does not count towards found_any.
        if (!tracks[t]->get_info_ref(record)) continue;
        const file_info& info = record->info();
        for (const std::string& field : fields) {
            const std::size_t index = info.find_meta_field(field.c_str());
            if (index == field_not_found) continue;
            any = true;
            const std::size_t count = info.count_meta_values(index);
            for (std::size_t v = 0; v < count; ++v) {
                std::string value = info.meta_value_at(index, v);
                // One set covers all tracks and fields, so a name held as both artist and composer
                // is listed once, where it was first met. The set keeps its own copy, which leaves
                // the value free to be moved.
                if (seen.insert(value).second) values.push_back(std::move(value));
            }
        }
    }
    if (found_any) *found_any = any;
    return values;
}

// ---- enumerator

int32_t value_enumerator_impl::next(std::size_t count, std::string* out, std::size_t* fetched) {
    if (!out) return value_enumerator_result::invalid_argument;
    std::lock_guard<std::mutex> guard(m_list->lock);
    const std::vector<std::string>& values = m_list->values;
    std::size_t copied = 0;
    while (copied < count && m_position < values.size())
        out[copied++] = values[m_position++];
    if (fetched) *fetched = copied;
    // A short read still delivers its values: with three in the list, two calls for two give ok
    // with 2 copied, then end_of_list with 1.
    return copied == count ? value_enumerator_result::ok : value_enumerator_result::end_of_list;
}

int32_t value_enumerator_impl::skip(std::size_t count) {
    std::lock_guard<std::mutex> guard(m_list->lock);
    // A fill through another enumerator on the same list may leave this position past the new end.
    // The min makes the remainder 0 there, where a plain unsigned subtraction would wrap.
    const std::size_t left = m_list->values.size() - std::min(m_position, m_list->values.size());
    m_position += std::min(count, left);
    return count <= left ? value_enumerator_result::ok : value_enumerator_result::end_of_list;
}

void value_enumerator_impl::reset() {
    std::lock_guard<std::mutex> guard(m_list->lock);
    m_position = 0;
}

value_enumerator::ptr value_enumerator_impl::clone() {
    std::lock_guard<std::mutex> guard(m_list->lock);
    return new service_impl_t<value_enumerator_impl>(m_list, m_position);
}

// Enumerators sharing the list see the new values, but only this one is rewound.
void value_enumerator_impl::fill(std::vector<std::string> values) {
    std::lock_guard<std::mutex> guard(m_list->lock);
    m_list->values = std::move(values);
    m_position = 0;
}

service_ptr_t<value_enumerator_impl> make_value_enumerator(std::vector<std::string> values) {
    auto list = std::make_shared<autocomplete_list>();
    list->values = std::move(values);
    return new service_impl_t<value_enumerator_impl>(std::move(list));
}

// ---- services

namespace {

metadb_handle_list_t library_tracks() {
    metadb_handle_list_t tracks;
    library_manager::get()->get_all_items(tracks);
    return tracks;
}

class autocomplete_now_impl : public library_autocomplete_now {
public:
    bool get_values_now(const char* field, value_enumerator::ptr& out) override {
        core_api::ensure_main_thread();
        if (config_lowMemMode()) return false;
        // The setting is parsed on every call, so an edit takes effect at the next request.
        const autocomplete_groups groups = parse_autocomplete_fields(autocomplete_fields_setting());
        const auto group = groups.find(field ? field : "");
        if (group == groups.end()) return false;
        bool found = false;
        std::vector<std::string> values = gather_autocomplete_values(library_tracks(), group->second, &found);
        // Fails only when no track has a field of the group; out is then left untouched.
        if (!found) return false;
        out = make_value_enumerator(std::move(values));
        return true;
    }
};

service_factory_single_t<autocomplete_now_impl> g_autocomplete_now;

// Main thread.
class autocomplete_background_impl : public library_autocomplete_background {
public:
    bool get_values(const char* field, value_enumerator::ptr& out) override {
        core_api::ensure_main_thread();
        if (config_lowMemMode()) return false;
        const auto group = m_groups.find(field ? field : "");
        if (group == m_groups.end()) return false;
        std::string key;
        // Names cannot contain "+", since the setting was split on it, so different groups never
        // join to the same key. Requests for ARTIST and COMPOSER from one group share one cache
        // entry.
        for (const std::string& name : group->second)
            key += (key.empty() ? "" : "+") + name;
        if (const auto cached = m_cache.find(key); cached != m_cache.end()) {
            out = cached->second;
            return true;
        }
        service_ptr_t<value_enumerator_impl> target = make_value_enumerator();
        // Cached before the work starts, so a second request during the gathering gets this same
        // enumerator and starts no second job.
        m_cache.emplace(key, target);
        // The track list is taken here on the main thread, as the capture is evaluated before the
        // task is handed over; only the reading of tags runs on the pool.
        cpuThreadPoolRunSingle([tracks = library_tracks(), fields = group->second, target] {
            std::vector<std::string> values = gather_autocomplete_values(tracks, fields);
            // The target already starts out empty, so there is nothing to post.
            if (values.empty()) return;
            tlyn::postToMainThread(
                [target, values = std::move(values)]() mutable { target->fill(std::move(values)); });
        });
        // The caller may see an empty list until the posted fill has run.
        out = target;
        return true;
    }

private:
    // Read once, when the object is made.
    const autocomplete_groups m_groups = parse_autocomplete_fields(autocomplete_fields_setting());
    // By group key: the group's names joined by "+", compared as bytes.
    std::map<std::string, service_ptr_t<value_enumerator_impl>> m_cache;
};

service_factory_t<autocomplete_background_impl> g_autocomplete_background;

} // namespace

} // namespace tlyn_library
