// Running a chain of DSPs built from a chain configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/playback/dsp.h"
#include "sdk/playback/dsp_chain_config.h"

// One private DSP chain. Belongs to one owner and is run from that owner's
// thread; nothing here locks. A new configuration takes effect at the next
// run, on the thread that runs the audio.
class dsp_manager {
public:
    explicit dsp_manager(uint32_t creation_flags = 0) : m_creation_flags(creation_flags) {}
    dsp_manager(const dsp_manager&) = delete;
    dsp_manager& operator=(const dsp_manager&) = delete;

    // Copies the configuration in; the chain is rebuilt at the next run.
    void set_config(const dsp_chain_config& config);
    void set_creation_flags(uint32_t flags) { m_creation_flags = flags; }

    // Runs the chunks through the chain (rebuilding it first when the
    // configuration changed) and returns the summed latency of the DSPs that
    // ran. Chunks that are not valid audio are dropped before every DSP and at
    // the end. Any exception (a DSP's own, exception_aborted) empties the list
    // and propagates; a rebuild cut short is redone by the next run. A preset
    // whose entry exists but makes no instance is the fatal check.
    double run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
               tamberlyne_io::abort_callback& abort);

    // Flushes every DSP of the chain, first to last.
    void flush();

    // Number of DSPs in the current chain.
    std::size_t chain_size() const { return m_chain.size(); }
    bool config_changed() const { return m_config_changed; }

private:
    struct node {
        service_ptr_t<dsp> instance;
        dsp_preset preset;
        // Set on an outgoing node whose instance the incoming chain took over.
        bool recycle = false;
    };

    std::vector<node> build_incoming();
    double run_node(node& n, dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                    tamberlyne_io::abort_callback& abort);

    uint32_t m_creation_flags;
    std::vector<node> m_chain;
    dsp_chain_config_impl m_config;
    bool m_config_changed = false;
};
