// The bit-compare command inside the player: the context-menu item, the
// question about chapters of whole files, and the job that feeds the pairs
// of the selection to the comparison, times it and shows the report.
//
// Threads: the command, the question and its answer run on the main thread;
// the job's run and every pair-source call on the threaded process's worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/kv/stream.h"
#include "player/tools/bitcompare/pair_compare.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/contextmenu.h"

namespace bitcompare {

// The decoded audio of one track as interleaved 64-bit floats. The format
// is that of the first block; a later block in another format is a read
// error. A seek backwards starts the decoder again from the track's start.
class decoded_track_stream final : public KV::streamInSeekable {
public:
    // Starts decoding (simple decode: no seeking, no looping) and reads the
    // first block. A cancel comes out as KV::user_abort.
    decoded_track_stream(service_ptr_t<input_decoder> decoder, uint32_t subsong,
                         tamberlyne_io::abort_callback& abort);
    const audioFormat& format() const { return m_format; }

    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t readSome(void* buffer, std::size_t n) override { return read(buffer, n); }
    bool canSeek() override { return true; }
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_position; }
    uint64_t size() override { return unknownSize; }

private:
    void restart();
    // False at the end of the track.
    bool nextBlock();

    service_ptr_t<input_decoder> m_decoder;
    uint32_t m_subsong;
    tamberlyne_io::abort_callback& m_abort;
    audioFormat m_format;
    std::vector<double> m_block;
    std::size_t m_blockUsed = 0; // bytes of m_block already read
    uint64_t m_position = 0;
    bool m_ended = false;
};

// The pair source and the threaded_process job of one comparison: track i
// of the first half against track i of the second.
class bitcompare_job : public threaded_process_callback, public bitcompare_host {
public:
    bitcompare_job(metadb_handle_list_t a, metadb_handle_list_t b);

    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override;

    std::size_t pairCount() override { return m_a.get_count(); }
    double pairLength(std::size_t i) override;
    void trackA(trackSpec& out, std::size_t i) override;
    void trackB(trackSpec& out, std::size_t i) override;
    void beginPair(std::size_t) override {}
    void addComparedSeconds(double seconds) override { m_processedSeconds += seconds; }
    void describeTrack(std::string& out, const trackSpec& track) override;
    void reportOffset(std::size_t, int32_t) override {}
    opened openTrack(const trackSpec& track, decodeProblemLog& problems) override;
    void setProgress(double fraction) override;

    double processedSeconds() const { return m_processedSeconds; }

private:
    metadb_handle_list_t m_a, m_b;
    double m_processedSeconds = 0;
    threaded_process_status* m_status = nullptr; // only while running
    tamberlyne_io::abort_callback* m_abort = nullptr;
};

// The report's closing lines: the audio compared and, when the run took
// measurable time, the time it took and the speed against real time.
std::string bitcompare_timing_lines(double processedSeconds, double elapsedSeconds);

// Runs the comparison of the first half of tracks with the second half as a
// modeless threaded process owned by the main window.
void start_bitcompare(const metadb_handle_list_t& tracks);

// The context-menu command "Bit-compare tracks...".
class contextmenu_bitcompare : public contextmenu_item_v2 {
public:
    static constexpr GUID item_id = {
        0x3873AAD8, 0xB132, 0x478B, {0xA8, 0x2D, 0x53, 0x19, 0x35, 0x44, 0xC6, 0x06}};

    uint32_t item_count() override { return 1; }
    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    GUID item_guid(uint32_t) override { return item_id; }
    void item_name(uint32_t, zcl::string_base& out) override;
    void item_default_path(uint32_t, zcl::string_base& out) override;
    bool item_description(uint32_t, zcl::string_base& out) override;
    uint32_t item_state(uint32_t) override { return state_default_on; }
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    double sort_priority() override { return 0; }
    GUID parent_group() override { return contextmenu_groups::utilities; }

    bool shown(uint32_t index, const metadb_handle_list_t& tracks);
    void command(uint32_t index, const metadb_handle_list_t& tracks);

    // True when the selection looks like chapters of multi-chapter files:
    // the user has then been asked whether to compare the whole files, and
    // the answer goes on with the comparison.
    static bool detect_chapters(const metadb_handle_list_t& tracks);
};

} // namespace bitcompare
