// The playback engine's DSP chain: one live instance per configured DSP,
// rebuilt when the configuration changes (or updated in place when a single
// DSP takes its new settings live), flushed in the right places at track
// ends, and counting how output time relates to input time in every DSP so
// that the engine can tell which input position is being heard.
//
// Owned by the output stage and used on the playback thread only; the stage
// hands in a new configuration under its own lock. The plain chain runner of
// the SDK (sdk/playback/dsp_chain.h) serves everybody else.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "player/playback/engine/duration_counter.h"
#include "sdk/playback/dsp.h"
#include "sdk/playback/dsp_chain_config.h"
#include "sdk/metadb/metadb_handle.h"

namespace tamberlyne_io {
class abort_callback;
}

namespace tlyn {

// One step of the time mapping: the input seconds for output seconds x of a
// DSP whose map holds output seconds -> input seconds less its latency. The
// last entry not after x applies and the entries before it are erased; the
// result never falls below last_mapped, which it updates.
double dsp_time_map_back(std::map<double, double>& map, double& last_mapped, double x);

class dsp_manager {
public:
    // Run flags: 0 a chunk, dsp::END_OF_TRACK (more tracks follow),
    // dsp::FLUSH (end of the stream or a flush).
    dsp_manager() = default;
    dsp_manager(const dsp_manager&) = delete;
    dsp_manager& operator=(const dsp_manager&) = delete;

    // Takes the configuration; the chain follows it at the next run.
    void set_config(const dsp_chain_config& config);
    const dsp_chain_config& get_config() const { return m_config; }
    bool rebuild_pending() const { return m_rebuild; }
    // Asks for the chain to be checked against the configuration at the next
    // run, as after set_config.
    void mark_rebuild() { m_rebuild = true; }

    // Runs the list through the chain; returns the sum of the DSP latencies
    // in seconds. Any exception (a DSP's own, exception_aborted) empties the
    // list and passes on.
    double run(dsp_chunk_list& list, const metadb_handle_ptr& track, uint32_t flags,
               tamberlyne_io::abort_callback& abort);

    // Flushes every DSP in chain order, then starts the time counting afresh.
    void flush();
    // Drops every instance; the next run builds the chain anew.
    void destroy_nodes();
    // Starts the time counting afresh without touching the DSPs.
    void reset_counters();

    // The input position (seconds since the counters were reset) of the audio
    // that left the chain at output seconds x. Results never go backwards
    // between resets.
    double map_to_input(double x);

    std::size_t node_count() const { return m_nodes.size(); }
    // The instance at a chain position, for the owner's checks.
    const service_ptr_t<dsp>& instance(std::size_t index) const { return m_nodes[index].instance; }

private:
    struct node {
        service_ptr_t<dsp> instance;
        dsp_preset preset;
        duration_counter input, output;
        // Output seconds of this DSP -> its input seconds less its latency.
        std::map<double, double> time_map;
        double last_mapped = 0;
    };

    // The node for a preset; false when no DSP entry knows its GUID.
    static bool make_node(const dsp_preset& preset, node& out);
    void build_nodes();

    std::vector<node> m_nodes;
    dsp_chain_config_impl m_config;
    bool m_rebuild = true;
    duration_counter m_input, m_output;
    double m_input_base = 0, m_output_base = 0;
};

} // namespace tlyn
