/*
 * Collects property rows from the registered providers and computes the rows for technical fields
 * that none of them claims. Each provider is asked for its newest interface, and adapters give
 * older ones the kind of info source they expect. On the main thread the providers write straight
 * into the caller's callback, one after another. On other threads each provider becomes a job with
 * a private callback, a shared counter tells when the last job has ended, and only then are the
 * private results merged. An aborted wait must first shut out or wait for the jobs, since they
 * call functions that belong to the caller.
 */
#include "sdk/metadb/track_property.h"

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {

// Each track's info read from its handle, kept alive while the source lives.
class handle_info_source final : public track_property_provider_v3_info_source {
public:
    // The list is held by reference, so it must outlive this source.
    explicit handle_info_source(const metadb_handle_list_t& tracks) : m_tracks(tracks), m_records(tracks.get_count()) {}
    const file_info& get_info(std::size_t index) override {
        // The record is fetched at the first request for an index and then reused, so the
        // reference returned stays valid for as long as this source does.
        if (!m_records[index].is_valid()) m_records[index] = m_tracks[index]->info_or_empty();
        return m_records[index]->info();
    }

private:
    const metadb_handle_list_t& m_tracks;
    std::vector<metadb_info_container::ptr> m_records;
};

// A version-5 source seen as an older one, with the statistics its records
// hold. Every record is read at construction: providers may read the source
// from several threads at once. A record without info answers an empty info
// and the handle's statistics.
class v5_as_v3_source final : public track_property_provider_v3_info_source,
                              public track_property_provider_v3_stats_source {
public:
    v5_as_v3_source(track_property_provider_v5_info_source& inner, const metadb_handle_list_t& tracks)
        : m_tracks(tracks), m_records(tracks.get_count()) {
        for (std::size_t i = 0; i < m_records.size(); ++i)
            m_records[i] = inner.get_info(i).info;
        m_empty = empty_info_container();
    }
    const file_info& get_info(std::size_t index) override {
        const metadb_info_container::ptr& record = m_records[index];
        return record.is_valid() ? record->info() : m_empty->info();
    }
    tamberlyne_io::t_filestats2 get_stats(std::size_t index) override {
        const metadb_info_container::ptr& record = m_records[index];
        if (record.is_empty()) return tamberlyne_io::t_filestats2::from_legacy(m_tracks[index]->get_file_stats());
        service_ptr_t<metadb_info_container_v2> v2;
        // Records with the newer interface give their statistics directly; others are converted
        // from the legacy form.
        if (record->service_query_t(v2)) return v2->stats2();
        return tamberlyne_io::t_filestats2::from_legacy(record->stats());
    }

private:
    const metadb_handle_list_t& m_tracks;
    std::vector<metadb_info_container::ptr> m_records;
    metadb_info_container::ptr m_empty;
};

// Climbs from the oldest interface to version 4 and calls the highest one the provider answers to.
// Versions 1 and 2 take no info source, so a given one is ignored for them.
void enumerate_older(track_property_provider& provider, const metadb_handle_list_t& tracks,
                     track_property_provider_v3_info_source* source, track_property_callback_v2& callback,
                     tamberlyne_io::abort_callback& abort) {
    // Versions below 4 are never handed the token, so this is the one point where an abort can
    // stop them before they start.
    tamberlyne_io::throw_exception_aborted(abort);
    service_ptr_t<track_property_provider_v2> v2;
    if (!provider.service_query_t(v2)) {
        provider.enumerate_properties(tracks, callback);
        return;
    }
    service_ptr_t<track_property_provider_v3> v3;
    if (!v2->service_query_t(v3)) {
        v2->enumerate_properties_v2(tracks, callback);
        return;
    }
    // Declared outside the branch so that the source lives through the provider call below. It is
    // built only from version 3 on, where a source is needed.
    std::unique_ptr<handle_info_source> fallback;
    if (source == nullptr) {
        fallback = std::make_unique<handle_info_source>(tracks);
        source = fallback.get();
    }
    service_ptr_t<track_property_provider_v4> v4;
    if (v3->service_query_t(v4))
        v4->enumerate_properties_v4(tracks, *source, callback, abort);
    else
        v3->enumerate_properties_v3(tracks, *source, callback);
}

// A field named "codec" becomes the row "<CODEC>".
std::string other_row_name(const char* field) {
    return "<" + uStringUpper(field) + ">";
}

// Names or values that differ only in ASCII case count as one entry, shown in the spelling met
// first.
struct nocase_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return zcl::strcmp_nocase_ascii(a.c_str(), b.c_str()) < 0;
    }
};

// Answers once per field name whether some provider shows it itself.
class claim_cache {
public:
    bool claimed(const char* name) {
        if (m_claimed.contains(name)) return true;
        if (m_free.contains(name)) return false;
        // The search stops at the first provider that claims the name. Both outcomes are stored,
        // so a field found on thousands of tracks goes through the registry once. The sets compare
        // exactly, so another spelling of the name is asked separately.
        bool found = false;
        service_enum_t<track_property_provider> providers;
        service_ptr_t<track_property_provider> provider;
        while (!found && providers.next(provider)) found = provider->is_our_tech_info(name);
        (found ? m_claimed : m_free).insert(name);
        return found;
    }

private:
    std::set<std::string> m_claimed, m_free;
};

void add_other_group(track_property_callback_impl& callback, const metadb_handle_list_t& tracks,
                     track_property_provider_v5_info_source* source) {
    const std::size_t count = tracks.get_count();
    if (count == 0) return;
    // Only one of the two is filled; both sit at function level because reader points into the
    // chosen one until the end.
    std::optional<v5_as_v3_source> from_records;
    std::optional<handle_info_source> from_handles;
    track_property_provider_v3_info_source* reader = nullptr;
    if (source != nullptr)
        reader = &from_records.emplace(*source, tracks);
    else
        reader = &from_handles.emplace(tracks);
    claim_cache claims;
    // A single track needs no shares: its values are passed on as they are.
    if (count == 1) {
        const file_info& info = reader->get_info(0);
        for (std::size_t i = 0; i < info.count_info_fields(); ++i) {
            const char* name = info.info_field_name_at(i);
            if (!claims.claimed(name))
                callback.set_property(track_property_other_group, 0.0, other_row_name(name).c_str(),
                                      info.info_value_at(i));
        }
        return;
    }
    struct value_stats {
        std::size_t count = 0;
        double duration = 0;
    };
    // Field name to value to statistics, gathered over the whole selection before any row is
    // written.
    std::map<std::string, std::map<std::string, value_stats, nocase_less>, nocase_less> fields;
    double total = 0;
    // One track with info but no positive length switches every share from playing time to track
    // counts, so that its values are not shown as 0%.
    bool all_have_length = true;
    for (std::size_t t = 0; t < count; ++t) {
        const bool has_info = source != nullptr ? source->get_info(t).info.is_valid() : tracks[t]->has_info();
        // A track without info adds no values and does not affect the length flag, but it still
        // counts in the selection size used below.
        if (!has_info) continue;
        const file_info& info = reader->get_info(t);
        const double length = info.get_duration();
        if (length > 0)
            total += length;
        else
            all_have_length = false;
        for (std::size_t i = 0; i < info.count_info_fields(); ++i) {
            const char* name = info.info_field_name_at(i);
            if (claims.claimed(name)) continue;
            value_stats& stats = fields[name][info.info_value_at(i)];
            ++stats.count;
            if (length > 0) stats.duration += length;
        }
    }
    for (const auto& [name, values] : fields) {
        std::string text;
        // The bare value appears only if every track has it. If two of three tracks say "stereo"
        // and the third lacks the field, the value is written with its share instead.
        if (values.size() == 1 && values.begin()->second.count == count) {
            text = values.begin()->first;
        } else {
            for (const auto& [value, stats] : values) {
                // With lengths 180, 60 and 60, a value held by the first track alone gets 180 /
                // 300 = 0.6, passed on as 600 tenths of a percent. Without usable lengths it gets
                // 1 / 3, rounded to 333.
                const double share = all_have_length && total > 0 ? stats.duration / total
                                                                  : static_cast<double>(stats.count) / count;
                if (!text.empty()) text += "; ";
                text += value + " (" + zcl::tenths_to_text(std::llround(share * 1000)).c_str() + "%)";
            }
        }
        callback.set_property(track_property_other_group, 0.0, other_row_name(name.c_str()).c_str(), text.c_str());
    }
}

} // namespace

track_property_provider_v5_info_source_impl::track_property_provider_v5_info_source_impl(
    const metadb_handle_list_t& tracks, tamberlyne_io::abort_callback& abort)
    : m_records(tracks.get_count()) {
    // The vector already has its full size, so records can be stored by index in whatever order
    // they arrive. The receiver lives on this stack and refers to the vector, so it is usable only
    // during the query.
    struct collector final : metadb_query_multi_callback {
        collector(std::vector<metadb_v2_rec_t>& records, tamberlyne_io::abort_callback& abort)
            : records(records), abort(abort) {}
        void on_record(std::size_t index, const metadb_v2_rec_t& record) override {
            tamberlyne_io::throw_exception_aborted(abort);
            records[index] = record;
        }
        std::vector<metadb_v2_rec_t>& records;
        tamberlyne_io::abort_callback& abort;
    } receiver(m_records, abort);
    metadb_v2::get()->queryMulti(tracks, receiver);
}

bool track_property_callback_impl::group_less::operator()(const std::string& a, const std::string& b) const {
    const int order = uStringCompare(a.c_str(), b.c_str());
    // The plain comparison breaks ties, so two different group names that uStringCompare treats as
    // equal remain separate groups.
    return order != 0 ? order < 0 : a < b;
}

bool track_property_callback_impl::row_less::operator()(const row_key& a, const row_key& b) const {
    // Priority decides first. There is no tie-break after the names here, so names that
    // uStringCompare treats as equal share one row at the same priority. A NaN priority would
    // break the ordering that the map relies on.
    if (a.priority != b.priority) return a.priority < b.priority;
    return uStringCompare(a.name.c_str(), b.name.c_str()) < 0;
}

void track_property_callback_impl::set_property(const char* group, double priority, const char* name,
                                                const char* value) {
    // A null value is stored as empty text; group and name must not be null, since strings are
    // built from them directly.
    std::string text(value != nullptr ? value : "");
    if (cutMultiline) {
        // Cutting at the first CR or LF handles both kinds of line end: "a\r\nb" becomes "a
        // (...)".
        const std::size_t cut = text.find_first_of("\r\n");
        if (cut != std::string::npos) text = text.substr(0, cut) + " (...)";
    }
    // When a row is replaced, the map keeps its old key, while the row itself takes the new name,
    // so the two may differ in spelling.
    row& r = groups[group][row_key{priority, name}];
    r.name = name;
    r.priority = priority;
    r.value = std::move(text);
}

void track_property_callback_impl::merge(const track_property_callback_impl& other) {
    for (const auto& [group, rows] : other.groups)
        for (const auto& [key, r] : rows) groups[group][key] = r;
}

void track_property_enumerate_one(track_property_provider& provider, const metadb_handle_list_t& tracks,
                                  track_property_provider_v5_info_source* source,
                                  track_property_callback_v2& callback, tamberlyne_io::abort_callback& abort) {
    service_ptr_t<track_property_provider_v5> v5;
    const bool newest = provider.service_query_t(v5);
    if (source != nullptr) {
        if (newest) {
            v5->enumerate_properties_v5(tracks, *source, callback, abort);
            return;
        }
        // Reads all records before the provider is called, and lives on this stack, so a provider
        // must not keep the source after returning.
        v5_as_v3_source older(*source, tracks);
        enumerate_older(provider, tracks, &older, callback, abort);
        return;
    }
    if (newest) {
        track_property_provider_v5_info_source_impl records(tracks, abort);
        v5->enumerate_properties_v5(tracks, records, callback, abort);
        return;
    }
    enumerate_older(provider, tracks, nullptr, callback, abort);
}

void enumerateTrackProperties_(track_property_callback_impl& callback,
                               const std::function<metadb_handle_list_t()>& tracks,
                               const std::function<track_property_provider_v5_info_source*()>& source,
                               const std::function<tamberlyne_io::abort_callback&()>& abort) {
    // The caller's functions are called afresh for each provider here, and an exception from a
    // provider ends the whole enumeration, unlike in the jobs below.
    if (core_api::is_main_thread()) {
        service_enum_t<track_property_provider> providers;
        service_ptr_t<track_property_provider> provider;
        while (providers.next(provider)) track_property_enumerate_one(*provider, tracks(), source(), callback, abort());
        if (callback.is_group_wanted(track_property_other_group)) add_other_group(callback, tracks(), source());
        return;
    }

    // The jobs call the caller's functions, which may reach its stack. A
    // job that has not begun when the wait is aborted does nothing, and the
    // wait's end waits for the ones under way (they see the abort too), so
    // that none outlives this call.
    struct shared_state {
        // Starts at 1 on behalf of the enumerating thread. Otherwise a quick first job could bring
        // the count to 0 and signal completion while other providers are still being queued.
        std::atomic<int> pending{1};
        platform::event done;
        std::mutex lock;
        std::condition_variable idle;
        int running = 0;
        bool abandoned = false;
        void finish_one() {
            // fetch_sub returns the value before the subtraction, so 1 marks the last one to
            // finish.
            if (pending.fetch_sub(1) == 1) done.set();
        }
        bool begin() {
            // The same lock guards abandon, so a job is either counted as running before the flag
            // is set, or sees the flag and stays out.
            std::lock_guard<std::mutex> guard(lock);
            if (abandoned) return false;
            ++running;
            return true;
        }
        void end() {
            {
                std::lock_guard<std::mutex> guard(lock);
                --running;
            }
            idle.notify_all();
        }
        void abandon() {
            std::unique_lock<std::mutex> guard(lock);
            abandoned = true;
            idle.wait(guard, [this] { return running == 0; });
        }
    };
    // Jobs share ownership because one still queued after an abandoned wait runs later, when this
    // call has returned, and still uses the lock and the counter.
    const auto state = std::make_shared<shared_state>();
    std::vector<std::shared_ptr<track_property_callback_impl>> parts;
    service_enum_t<track_property_provider> providers;
    service_ptr_t<track_property_provider> provider;
    while (providers.next(provider)) {
        state->pending.fetch_add(1);
        auto part = std::make_shared<track_property_callback_impl>();
        part->groups = callback.groups;
        part->cutMultiline = callback.cutMultiline;
        // Parts may consult their copies of the filter on several threads at once, so whatever the
        // filter refers to must allow that.
        part->groupFilter = callback.groupFilter;
        parts.push_back(part);
        auto job = [provider, part, state, tracks, source, abort] {
            if (state->begin()) {
                // Nothing may escape from here: skipping end() would leave abandon waiting
                // forever, and skipping finish_one() would mean the event is never set.
                try {
                    track_property_enumerate_one(*provider, tracks(), source(), *part, abort());
                } catch (...) {
                    // A failing provider contributes nothing.
                }
                state->end();
            }
            state->finish_one();
        };
        service_ptr_t<track_property_provider_v4> v4;
        // Version 4 is the first that may be called from any thread, so it decides between the
        // pool and the main thread. The main thread must stay free to run posted jobs; if it
        // blocks on this call, the wait below cannot complete.
        if (provider->service_query_t(v4))
            cpuThreadPoolRunSingle(job);
        else
            tlyn::postToMainThread(job);
    }
    // Gives up the starting count. With no providers at all this sets the event at once, so the
    // wait still ends.
    state->finish_one();
    try {
        // Runs on this thread while the jobs work. It can write to the caller's callback because
        // the jobs write only to their own parts.
        if (callback.is_group_wanted(track_property_other_group)) add_other_group(callback, tracks(), source());
        tamberlyne_io::abort_wait_for_event(abort(), state->done, -1);
    } catch (...) {
        // Reached when either the Other group or the wait throws. No part is merged then, though
        // Other rows already written stay in the callback.
        state->abandon();
        throw;
    }
    // All jobs have finished, so the parts no longer change. Merging in registry order makes the
    // later provider win a shared row, whichever job ended first.
    for (const auto& part : parts) callback.merge(*part);
}
