// Formatting of the playing track with live values: whether it plays or is
// paused, the elapsed, total and remaining time, and the dynamic information
// of streams over the track's own.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/metadb/titleformat_chain_hook.h"
#include "player/metadb/titleformat_track_fields.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "player/playback/control/playback_control_impl.h"
#include "sdk/service/core_api.h"
#include "sdk/titleformat/titleformat.h"

namespace tlyn {

namespace {

// The name comes with a length and is compared by it, ignoring ASCII case, so it need not end in a
// zero.
bool name_is(const char* name, std::size_t length, const char* wanted) {
    return zcl::equals_nocase_ascii_counted(name, length, wanted, std::strlen(wanted));
}

// The playback fields of one formatting run, up to the level asked for.
class playback_fields_hook final : public titleformat_hook {
public:
    // The length is rounded to whole seconds, so the total and remaining times are computed from
    // integers: 200.6 becomes 201, and 0.4 becomes 0, which counts as having no total.
    playback_fields_hook(int level, bool paused, int64_t elapsed, double length)
        : m_level(level), m_paused(paused), m_elapsed(elapsed), m_total(std::llround(length)) {}

    // The level widens the set of fields: below 1 none is answered, 1 and 2 give only the playing
    // and paused state, and 3 adds the times. Returning false with found unset means this hook did
    // not supply the field.
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        found = false;
        if (m_level < 1) return false;
        auto any = [&](std::initializer_list<const char*> names) {
            for (const char* n : names)
                if (name_is(name, length, n)) return true;
            return false;
        };
        if (any({"_isplaying", "isplaying"})) return write(out, found, "1");
        // While not paused the field is left unanswered instead of written as "0", so a script can
        // test for its presence.
        if (any({"_ispaused", "ispaused"})) return m_paused && write(out, found, "1");
        if (m_level < 3) return false;
        const bool has_total = m_total >= 1;
        // Remaining time disappears once the elapsed time passes the total. With a total of 200,
        // elapsed 200 still gives 0 remaining, but 201 gives no field at all, so the subtractions
        // below cannot go negative.
        const bool has_remaining = has_total && m_total >= m_elapsed;
        if (any({"_time_elapsed", "playback_time"})) return write(out, found, time_text(m_elapsed));
        if (any({"_time_elapsed_seconds", "playback_time_seconds"}))
            return write(out, found, std::to_string(m_elapsed));
        if (any({"_time_total"})) return has_total && write(out, found, time_text(m_total));
        if (any({"_time_total_seconds"})) return has_total && write(out, found, std::to_string(m_total));
        if (any({"_time_remaining", "playback_time_remaining"}))
            return has_remaining && write(out, found, time_text(m_total - m_elapsed));
        if (any({"_time_remaining_seconds", "playback_time_remaining_seconds"}))
            return has_remaining && write(out, found, std::to_string(m_total - m_elapsed));
        return false;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool& found) override {
        found = false;
        return false;
    }

private:
    // Negative values are clamped to 0 before the cast, since -1 as an unsigned number would
    // become an enormous time.
    static std::string time_text(int64_t seconds) {
        return zcl::format_time_span(static_cast<uint64_t>(std::max<int64_t>(seconds, 0))).c_str();
    }
    // Always returns true, so callers can put a condition in front with && and get false, with
    // nothing written, when it fails.
    static bool write(titleformat_text_out* out, bool& found, const std::string& text) {
        out->write(titleformat_inputtypes::unknown, text.c_str(), text.size());
        found = true;
        return true;
    }

    int m_level;
    bool m_paused;
    int64_t m_elapsed;
    int64_t m_total;
};

} // namespace

// Formats the current track through a chain of hooks built for this one call. Without a current
// track, out is emptied and the result is false; otherwise it is true, whatever text the script
// produced. Main thread only.
bool playback_control_impl::playback_format_title(titleformat_hook* hook, zcl::string_base& out,
                                                  const service_ptr_t<titleformat_object>& script,
                                                  titleformat_output_filter* filter, int level) {
    core_api::ensure_main_thread();
    if (!m_handle.is_valid()) {
        out.set_bounded("", 0);
        return false;
    }
    const play_callback_manager_impl& status = play_callback_manager_impl::instance();
    // Without an engine the track counts as not paused.
    const bool paused = m_engine && m_engine->is_paused();
    playback_fields_hook fields(level, paused, m_last_second, m_length);
    titleformat_chain_hook chain;
    chain.add(&fields);
    // Added after the playback fields and before any dynamic information; keep this order when
    // adding hooks, as it is the order in which the chain receives them.
    chain.add(hook);
    // The decoder's information overrides the track's stored fields.
    const playable_location& location = m_handle->get_location();
    // Level 2 takes only the dynamic track information. Level 3 prefers the dynamic information
    // and falls back to the dynamic track information when there is none. At other levels, or with
    // neither valid, this stays null and no override is added.
    const file_info* dynamic = nullptr;
    if (level == 2 && status.dynamic_track_info_valid())
        dynamic = &status.dynamic_track_info_record();
    else if (level == 3)
        dynamic = status.dynamic_info_valid()         ? &status.dynamic_info_record()
                  : status.dynamic_track_info_valid() ? &status.dynamic_track_info_record()
                                                      : nullptr;
    // Declared outside the if block because the chain is given a pointer to the hook, which must
    // still exist when the title is formatted below.
    std::optional<track_field_hook> dynamic_fields;
    if (dynamic) {
        dynamic_fields.emplace(location, *dynamic);
        chain.add(&*dynamic_fields);
    }
    // All hooks in the chain are locals of this function or belong to the caller, so formatting
    // has to finish within this call.
    metadb_handle_full(m_handle)->format_title_record(m_record, chain.single_or_self(), out, script.get_ptr(),
                                                      filter);
    return true;
}

} // namespace tlyn
