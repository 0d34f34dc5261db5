// The bit-compare command, its question and its job.
#include "player/tools/bitcompare/bitcompare_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/kv/exceptions.h"
#include "foundation/zcl/format.h"
#include "player/tools/bitcompare/bitcompare_command.h"
#include "player/tools/bitcompare/bitcompare_run.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/track_access_adapter.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/popup_message.h"

namespace bitcompare {

// ---- Decoded audio ----

decoded_track_stream::decoded_track_stream(service_ptr_t<input_decoder> decoder, uint32_t subsong,
                                           tamberlyne_io::abort_callback& abort)
    : m_decoder(std::move(decoder)), m_subsong(subsong), m_abort(abort) {
    // The first block is read here because openTrack asks for format() right after construction,
    // before any read.
    restart();
}

void decoded_track_stream::restart() {
    try {
        m_decoder->initialize(m_subsong, input_flag_simpledecode, m_abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        // The comparison knows a cancel as KV::user_abort; bitcompare_driver ends its pair loop on
        // it instead of counting a failed pair.
        throw KV::user_abort();
    }
    // All read state goes back to the start except m_format, which stays, so the audio decoded
    // after a restart is still held to the format of the first pass.
    m_block.clear();
    m_blockUsed = 0;
    m_position = 0;
    m_ended = false;
    nextBlock();
}

// On true, m_block holds the next samples with none of them used; on false it is empty and m_ended
// is set, which keeps later calls from running the decoder past its end.
bool decoded_track_stream::nextBlock() {
    m_block.clear();
    m_blockUsed = 0;
    if (m_ended) return false;
    audio_chunk_impl chunk;
    try {
        for (;;) {
            if (!m_decoder->run(chunk, m_abort)) {
                m_ended = true;
                return false;
            }
            // A chunk without samples is not the end of the track; only a false result from run
            // is, so empty chunks are passed over.
            if (chunk.get_sample_count() > 0) break;
        }
    } catch (const tamberlyne_io::exception_aborted&) {
        throw KV::user_abort();
    }
    const audioFormat format{chunk.get_sample_rate(), chunk.get_channel_config(), chunk.get_channels()};
    // A channel count of 0 means that no format has been recorded yet.
    if (m_format.channels == 0)
        m_format = format;
    else if (!(format == m_format))
        throw std::runtime_error("The audio format changed during decoding");
    // The sample count is per channel, so 1000 stereo samples make 2000 doubles, or 16000 bytes
    // for read.
    const std::size_t count = chunk.get_sample_count() * chunk.get_channels();
    m_block.assign(chunk.get_data(), chunk.get_data() + count);
    return true;
}

// Copies across block borders until n bytes are delivered or the track ends, so a short count
// means the end. Offsets are in bytes, not samples: a read may stop inside a double, and
// m_blockUsed lets the next one go on from there.
std::size_t decoded_track_stream::read(void* buffer, std::size_t n) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t available = m_block.size() * sizeof(double) - m_blockUsed;
        if (available == 0) {
            if (!nextBlock()) break;
            continue;
        }
        const std::size_t take = std::min(available, n - done);
        std::memcpy(out + done, reinterpret_cast<const char*>(m_block.data()) + m_blockUsed, take);
        m_blockUsed += take;
        done += take;
    }
    m_position += done;
    return done;
}

void decoded_track_stream::seek(uint64_t position) {
    // Decoding only goes forward, so an earlier position means starting again and decoding up to
    // it. The cost of a backward seek thus grows with the target position.
    if (position < m_position) restart();
    std::vector<char> scratch(1 << 16);
    while (m_position < position) {
        // The skipped audio is decoded and thrown away in pieces of at most 65536 bytes; skipping
        // 200000 bytes takes three full reads and one of 3392. read itself advances m_position,
        // which ends the loop.
        const std::size_t want = std::size_t(std::min<uint64_t>(scratch.size(), position - m_position));
        if (read(scratch.data(), want) != want) throw KV::invalid_input("Seek beyond the end of the track");
    }
}

// ---- The job ----

namespace {

// The caller keeps from + count within the list; nothing is clipped here.
metadb_handle_list_t part_of(const metadb_handle_list_t& tracks, std::size_t from, std::size_t count) {
    metadb_handle_list_t out;
    for (std::size_t i = 0; i < count; ++i)
        out.add_item(tracks[from + i]);
    return out;
}

double length_of(const metadb_handle_ptr& track) {
    file_info_impl info;
    // An empty handle or a track without info counts as 0 seconds. If the pair's other track has a
    // length, pairLength still returns that one.
    if (track.is_empty() || !track->get_info(info)) return 0;
    return info.get_duration();
}

std::string display_path(const char* path) {
    zcl::stringLite out;
    tamberlyne_io::filesystem::g_get_display_path(path, out);
    return out.c_str();
}

} // namespace

bitcompare_job::bitcompare_job(metadb_handle_list_t a, metadb_handle_list_t b)
    : m_a(std::move(a)), m_b(std::move(b)) {}

double bitcompare_job::pairLength(std::size_t i) {
    return bitcompare_pair_duration(length_of(m_a[i]), length_of(m_b[i]));
}

void bitcompare_job::trackA(trackSpec& out, std::size_t i) {
    // The location travels as a trackSpec map, which openTrack turns back into a
    // playable_location.
    location_to_map(m_a[i]->get_location(), out);
}

void bitcompare_job::trackB(trackSpec& out, std::size_t i) {
    location_to_map(m_b[i]->get_location(), out);
}

void bitcompare_job::describeTrack(std::string& out, const trackSpec& track) {
    // Works on a copy because only the shown text gets the display path; the caller's spec must
    // keep the real one for opening the track.
    trackSpec shown = track;
    if (auto path = shown.find("location"); path != shown.end()) path->second = display_path(path->second.c_str());
    out = describeTrackSpec(shown);
}

namespace {

// Hands a decoder's messages to the pair's problem log, which outlives the
// decoder: status lines as information, then warnings and errors.
class problem_logger : public event_logger {
public:
    explicit problem_logger(decodeProblemLog& log) : m_log(log) {}
    void log_entry(const char* line, unsigned severity) override {
        // Shifts the severity by one and caps it: 0 becomes 1, 1 becomes 2, and 2 or more becomes
        // 3. A null line is logged as an empty one.
        m_log.log(std::min(severity, 2u) + 1, line ? line : "");
    }

private:
    decodeProblemLog& m_log;
};

} // namespace

bitcompare_host::opened bitcompare_job::openTrack(const trackSpec& track, decodeProblemLog& problems) {
    const playable_location where = location_from_map(track);
    opened out;
    try {
        service_ptr_t<input_decoder> decoder;
        input_entry::g_open_for_decoding(decoder, nullptr, where.get_path(), *m_abort);
        // An opener that returns without a decoder is reported like an unsupported format, so the
        // code below can rely on having one.
        if (decoder.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
        service_ptr_t<input_decoder_v2> logging;
        // Logging is optional: decoders without the v2 interface are used without it. The logger
        // has to be set before the stream is made, since the stream's constructor already
        // initializes the decoder and reads a block.
        if (decoder->service_query_t(logging)) logging->set_logger(new service_impl_t<problem_logger>(problems));
        auto stream = std::make_unique<decoded_track_stream>(decoder, where.get_subsong(), *m_abort);
        out.format = stream->format();
        // With no channels there was no audio to take a format from, so the remaining fields are
        // set to 0 as well.
        if (out.format.channels == 0) out.format = {0, 0, 0};
        out.stream = std::move(stream);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw KV::user_abort();
    }
    return out;
}

void bitcompare_job::setProgress(double fraction) {
    // m_status is set only for the duration of run; a call outside it does nothing.
    if (m_status) m_status->report_progress(bitcompare_progress_value(fraction));
}

std::string bitcompare_timing_lines(double processedSeconds, double elapsedSeconds) {
    std::string out = "\n\nTotal duration processed: ";
    out += zcl::format_time_span_fraction(processedSeconds, 3).c_str();
    // Leaves out the speed when no time was measured, which also avoids dividing by zero. 600
    // seconds of audio in 4 seconds gives "150.00x realtime".
    if (elapsedSeconds > 0) {
        char speed[64];
        std::snprintf(speed, sizeof speed, "%.2f", processedSeconds / elapsedSeconds);
        out += "\nTime elapsed: ";
        out += zcl::format_time_span_fraction(elapsedSeconds, 3).c_str();
        out += " - " + std::string(speed) + "x realtime";
    }
    return out;
}

void bitcompare_job::run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
    m_status = &status;
    m_abort = &abort;
    // Both pointers refer to arguments of this call. The destructor clears them on every way out,
    // the early returns included, so none is left dangling in the job.
    struct forget {
        bitcompare_job& job;
        ~forget() {
            job.m_status = nullptr;
            job.m_abort = nullptr;
        }
    } forgetLater{*this};
    const auto start = std::chrono::steady_clock::now();
    std::string report;
    try {
        // The job is its own pair source: bitcompare_run calls back into trackA, openTrack,
        // setProgress and the others on this thread. The text is copied in the callback because
        // the buffer belongs to bitcompare_run.
        bitcompare_run(
            *this, [&](const char* text, std::size_t length) { report.assign(text, length); }, abort);
    } catch (const std::exception&) {
        // An abort, or a failure of the run as a whole: no report.
        return;
    }
    // Catches a cancel that arrives after bitcompare_run made its own last check.
    if (abort.is_aborting()) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // m_processedSeconds was summed up by addComparedSeconds during the run, so the timing can
    // only be added once the run is over.
    report += bitcompare_timing_lines(m_processedSeconds, elapsed);
    popup_message_show(report.c_str(), "Bit-compare results", popup_icon::none);
}

void start_bitcompare(const metadb_handle_list_t& tracks) {
    // The order of the list decides the pairs: A, B, C, D compares A with C and B with D.
    const std::size_t half = tracks.get_count() / 2;
    service_ptr_t<threaded_process_callback> job =
        new service_impl_t<bitcompare_job>(part_of(tracks, 0, half), part_of(tracks, half, half));
    threaded_process::g_run_modeless(job, threaded_process::flag_allow_abort | threaded_process::flag_progress_bar,
                                     core_api::get_main_window(), "Comparing files...");
}

// ---- The command ----

namespace {

std::vector<playable_location> locations_of(const metadb_handle_list_t& tracks) {
    std::vector<playable_location> out;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        out.push_back(tracks[i].is_valid() ? tracks[i]->get_location() : playable_location("", 0));
    return out;
}

std::string location_display(const playable_location& location) {
    if (*location.get_path() == 0) return "[invalid location]";
    trackSpec spec;
    // Goes through the same spec and description as describeTrack, so the message names a track
    // the way the report does.
    location_to_map(playable_location(display_path(location.get_path()).c_str(), location.get_subsong()), spec);
    return describeTrackSpec(spec);
}

// The menu item as a single command without children. It keeps only its index and passes each
// question and the execution to the owner.
class bitcompare_node final : public contextmenu_item_node_root {
public:
    bitcompare_node(contextmenu_bitcompare& owner, uint32_t index) : m_owner(owner), m_index(index) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID&) override {
        // The label is filled in even when the result says that the item is not shown.
        m_owner.item_name(m_index, label);
        flags = 0;
        return m_owner.shown(m_index, tracks);
    }
    uint32_t node_type() override { return type_command; }
    void execute(const metadb_handle_list_t& tracks, const GUID&) override { m_owner.command(m_index, tracks); }
    std::size_t child_count() override { return 0; }
    contextmenu_item_node* child(std::size_t) override { return nullptr; }
    bool node_description(zcl::string_base& out) override { return m_owner.item_description(m_index, out); }
    GUID node_guid() override { return GUID{}; }
    bool shortcut_assignable() override { return true; }

private:
    contextmenu_bitcompare& m_owner; // a registered service, alive for the program's run
    uint32_t m_index;
};

} // namespace

std::unique_ptr<contextmenu_item_node_root>
contextmenu_bitcompare::instantiate_item(uint32_t index, const metadb_handle_list_t&, const GUID&) {
    return std::make_unique<bitcompare_node>(*this, index);
}

void contextmenu_bitcompare::item_name(uint32_t, zcl::string_base& out) {
    out.set_bounded("Bit-compare tracks...");
}

void contextmenu_bitcompare::item_default_path(uint32_t, zcl::string_base& out) {
    out.set_bounded("Tools");
}

bool contextmenu_bitcompare::item_description(uint32_t, zcl::string_base& out) {
    out.set_bounded("Performs a binary comparison between two or more tracks and reports differences.");
    return true;
}

void contextmenu_bitcompare::execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                                             const GUID&) {
    if (node == GUID{}) command(index, tracks);
}

bool contextmenu_bitcompare::shown(uint32_t index, const metadb_handle_list_t& tracks) {
    return bitcompare_item_shown(index, tracks.get_count());
}

void contextmenu_bitcompare::command(uint32_t index, const metadb_handle_list_t& tracks) {
    const std::size_t n = tracks.get_count();
    // Checked again because execute_by_guid gets here without query_display. It also guarantees an
    // even count, so the two halves below have equal length.
    if (!bitcompare_item_shown(index, n)) return;
    const std::vector<playable_location> all = locations_of(tracks);
    const std::vector<playable_location> a(all.begin(), all.begin() + std::ptrdiff_t(n / 2));
    const std::vector<playable_location> b(all.begin() + std::ptrdiff_t(n / 2), all.end());
    // One track paired with itself is enough to stop the whole command, before the chapter
    // question is considered.
    const std::string same = self_compare_message(a, b, location_display);
    if (!same.empty()) {
        popup_message_show(same.c_str(), "Information", popup_icon::none);
        return;
    }
    // True means the question is on its way and its answer will start the job; going on here would
    // start a second comparison.
    if (detect_chapters(tracks)) return;
    start_bitcompare(tracks);
}

bool contextmenu_bitcompare::detect_chapters(const metadb_handle_list_t& tracks) {
    // The namespace is needed: the bare name would find this member function, not the free
    // function that does the detection.
    const auto lists = bitcompare::detect_chapters(locations_of(tracks));
    if (!lists) return false;
    metadb_handle_list_t whole;
    auto database = metadb::get();
    // All files of the first half go in before those of the second. Both lists have the same
    // length, so start_bitcompare splits the joined list exactly between them.
    for (const auto* side : {&lists->a, &lists->b})
        for (const playable_location& location : *side)
            whole.add_item(database->handle_create(location));
    metadb_handle_list_t selection = tracks;
    popup_message_v3::query q;
    q.title = "Binary comparator";
    q.message = "You appear to be trying to compare multi-chapter files.\n"
                "Do you want to compare whole files instead of individual chapters?";
    q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo | popup_message_v3::buttonCancel;
    q.defaultButton = popup_message_v3::buttonYes;
    q.icon = popup_icon::none;
    // The answer may come after this function has returned, so the callback holds its own copies
    // of both lists instead of referring to tracks. The button is taken from the low 16 bits of
    // the answer. Yes compares the whole files, No the original selection, and any other answer
    // starts nothing.
    q.reply = tlyn::callback_from_function([whole, selection](uint32_t answer) {
        if ((answer & 0xFFFF) == popup_message_v3::buttonYes)
            start_bitcompare(whole);
        else if ((answer & 0xFFFF) == popup_message_v3::buttonNo)
            start_bitcompare(selection);
    });
    service_get_checked<popup_message_v3>()->show_query_async(q);
    return true;
}

namespace {
// The one instance of the command; the nodes from instantiate_item keep a reference to it.
service_factory_single_t<contextmenu_bitcompare, contextmenu_item> g_contextmenu_bitcompare;
} // namespace

} // namespace bitcompare
