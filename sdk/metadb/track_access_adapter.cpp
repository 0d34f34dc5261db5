/*
 * Carries tracks and files across the line between the comparison code's string maps and streams
 * and the player's own types. A location travels as a map, is parsed back when a track is opened,
 * and the opened file comes back wrapped in a stream. File access runs through one wrapper that
 * turns the player's cancellation exception into the library's, so the caller sees a single kind
 * of abort. The stream and the host keep references to the abort callback, which must outlive
 * both.
 */
#include "sdk/metadb/track_access_adapter.h"

#include "foundation/kv/exceptions.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/fileReadAhead.h"

#include <charconv>
#include <vector>

void location_to_map(const playable_location& location, location_map& out) {
    out["location"] = location.get_path();
    // Subsong 0 leaves no entry, and location_from_map reads a missing entry as 0, so both
    // directions agree. An entry already in the map is not removed, so pass in an empty map, as
    // the host does.
    if (location.get_subsong() != 0) out["subsong"] = std::to_string(location.get_subsong());
}

playable_location location_from_map(const location_map& map) {
    const auto path = map.find("location");
    if (path == map.end()) throw KV::invalid_input();
    uint32_t subsong = 0;
    if (const auto number = map.find("subsong"); number != map.end()) {
        const std::string& text = number->second;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), subsong);
        // from_chars stops quietly at the first character that is no digit, so the end check is
        // what rejects "12a". "-1" and "" fail as no number, 4294967296 as out of range for 32
        // bits.
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) throw KV::invalid_input();
    }
    return playable_location(path->second.c_str(), subsong);
}

std::string location_text(const location_map& map) {
    const playable_location location = location_from_map(map);
    return console_location_text(location.get_path(), location.get_subsong()).c_str();
}

namespace {

// Only the cancellation exception is translated; other exceptions pass through unchanged.
template <typename Fn> auto as_library_call(Fn&& fn) {
    try {
        return fn();
    } catch (const tamberlyne_io::exception_aborted&) {
        throw KV::user_abort("user abort");
    }
}

} // namespace

track_stream_adapter::track_stream_adapter(tamberlyne_io::file_ptr file, tamberlyne_io::abort_callback& abort)
    : m_file(std::move(file)), m_abort(abort) {}

std::size_t track_stream_adapter::read(void* buffer, std::size_t n) {
    return as_library_call([&] { return m_file->read(buffer, n, m_abort); });
}

void track_stream_adapter::seek(uint64_t position) {
    as_library_call([&] {
        if (m_file->can_seek()) {
            m_file->seek(position, m_abort);
            return 0;
        }
        uint64_t at = m_file->get_position(m_abort);
        // Reading can only move forward, so an earlier target means starting again from 0. From
        // 100000 to 70000, the file is reopened, then 65536 and 4464 bytes are read and dropped.
        if (position < at) {
            m_file->reopen(m_abort);
            at = 0;
        }
        std::vector<uint8_t> scratch(64 * 1024);
        while (at < position) {
            const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(scratch.size(), position - at));
            const std::size_t got = m_file->read(scratch.data(), step, m_abort);
            // A read of 0 bytes means the file ended before the target; without this check the
            // loop would never finish.
            if (got == 0) throw KV::invalid_input();
            at += got;
        }
        return 0;
    });
}

uint64_t track_stream_adapter::tell() {
    return as_library_call([&] { return m_file->get_position(m_abort); });
}

uint64_t track_stream_adapter::size() {
    return as_library_call([&] {
        const uint64_t size = m_file->get_size(m_abort);
        return size == tamberlyne_io::filesize_invalid ? unknownSize : size;
    });
}

unsigned bitcompare_progress_kind(unsigned driver_kind) {
    return driver_kind == 1 ? 2 : driver_kind == 2 ? 3 : 1;
}

location_map bitcompare_host::location_a(std::size_t n) {
    location_map out;
    location_to_map(m_owner.location_a(n), out);
    return out;
}

location_map bitcompare_host::location_b(std::size_t n) {
    location_map out;
    location_to_map(m_owner.location_b(n), out);
    return out;
}

bitcompare_host::track bitcompare_host::open_track(const location_map& location) {
    const playable_location where = location_from_map(location);
    // Opening and creating the read-ahead both happen inside the wrapper, so a cancellation during
    // either one also arrives as KV::user_abort.
    return as_library_call([&] {
        bitcompare_owner::opened opened = m_owner.open_for_decoding(where, m_owner.option ? 11u : 3u, m_abort);
        track out;
        out.stream = std::make_unique<track_stream_adapter>(
            tamberlyne_io::fileReadAhead::create(opened.file, 0x80000, m_abort), m_abort);
        out.length = opened.length;
        out.format = opened.format;
        return out;
    });
}
