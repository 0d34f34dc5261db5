/*
 * Pushes lists of audio chunks through a chain of DSP instances and swaps that chain when the
 * configuration changes. set_config only stores a copy and raises m_config_changed; the next run
 * builds the new nodes, gives the old chain its last pass and then moves the new nodes into
 * m_chain. An instance whose preset is unchanged can be carried over, so for a moment both chains
 * refer to the same object. If the old chain is empty, the new one processes the current list at
 * once.
 */
#include "sdk/playback/dsp_chain.h"

#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "sdk/service/abort_callback.h"

namespace {

// No vector index reaches this value. It must be ruled out before testing i < mark, since that
// test alone would then hold for every node and flush the whole chain.
constexpr std::size_t no_mark = SIZE_MAX;

// Accepts the same two kinds of entry that build_incoming instantiates from, so a preset with
// neither is dropped there instead of ending in the fatal check.
bool entry_exists(const GUID& owner) {
    service_ptr_t<dsp_entry> entry;
    if (dsp_entry_find(entry, owner)) return true;
    service_ptr_t<dsp_entry_hidden> hidden;
    return dsp_entry_hidden_find(hidden, owner);
}

} // namespace

void dsp_manager::set_config(const dsp_chain_config& config) {
    m_config.copy_from(config);
    m_config_changed = true;
}

std::vector<dsp_manager::node> dsp_manager::build_incoming() {
    std::vector<node> incoming;
    for (std::size_t i = 0, n = m_config.get_count(); i < n; ++i) {
        const dsp_preset& preset = m_config.get_item(i);
        // Presets of components that are gone drop out without a word.
        if (entry_exists(preset.get_owner())) incoming.push_back(node{nullptr, preset, false});
    }
    for (node& n : m_chain)
        n.recycle = false;

    // Recycling keeps the instances (and the audio they hold) across a change
    // of one DSP's settings; any structural change starts afresh.
    if (incoming.size() == m_chain.size()) {
        // With A, B, C where only B has new settings, the counts are 0 and 1: A and C keep their
        // instances and B gets a new one. New settings for both A and B give 2, and all three are
        // created afresh.
        std::size_t owner_mismatch = 0, data_mismatch = 0;
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            if (incoming[i].preset.get_owner() != m_chain[i].preset.get_owner())
                ++owner_mismatch;
            else if (!(incoming[i].preset == m_chain[i].preset))
                ++data_mismatch;
        }
        if (owner_mismatch == 0 && data_mismatch <= 1) {
            for (std::size_t i = 0; i < incoming.size(); ++i) {
                if (incoming[i].preset == m_chain[i].preset) {
                    m_chain[i].recycle = true;
                    incoming[i].instance = m_chain[i].instance;
                }
            }
        }
    }

    for (node& n : incoming) {
        if (n.instance.is_valid()) continue;
        // The hidden entry is tried only when the ordinary one reports failure.
        if (!dsp_entry_instantiate(n.instance, n.preset, m_creation_flags) &&
            !dsp_entry_hidden_instantiate(n.instance, n.preset))
            uBugCheck("dsp_manager: DSP entry created no instance");
        if (n.instance.is_empty()) uBugCheck("dsp_manager: DSP entry created no instance");
    }
    return incoming;
}

double dsp_manager::run_node(node& n, dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                             tamberlyne_io::abort_callback& abort) {
    list->remove_bad_chunks();
    {
        uCallStackTracker label("dsp::run");
        dsp_run_abortable(*n.instance, list, track, flags, abort);
    }
    uCallStackTracker label("dsp::get_latency");
    return n.instance->get_latency();
}

double dsp_manager::run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                        tamberlyne_io::abort_callback& abort) {
    uCallStackTracker label("dsp_manager::run");
    try {
        // The last DSP that wants to see the track boundary unflushed; every
        // DSP before it is flushed so that its tail reaches the boundary.
        std::size_t mark = no_mark;
        // If nodes 0 and 2 of four want the mark, mark ends as 2: nodes 0 and 1 are flushed, 2 and
        // 3 get the flags unchanged.
        if ((flags & dsp::END_OF_TRACK) && !(flags & dsp::FLUSH)) {
            for (std::size_t i = 0; i < m_chain.size(); ++i)
                if (m_chain[i].instance->need_track_change_mark()) mark = i;
        }

        double latency = 0;
        bool ran = false;
        if (m_config_changed) {
            // Must precede the old chain's last pass, because it sets the recycle flags that
            // decide which old nodes are flushed.
            std::vector<node> incoming = build_incoming();
            if (!m_chain.empty()) {
                // The outgoing chain's last run; the incoming chain starts with
                // the next list.
                for (std::size_t i = 0; i < m_chain.size(); ++i) {
                    uint32_t node_flags = flags;
                    if (mark != no_mark && i < mark)
                        node_flags |= dsp::FLUSH;
                    else if (!m_chain[i].recycle)
                        node_flags |= dsp::FLUSH;
                    latency += run_node(m_chain[i], list, track, node_flags, abort);
                }
                ran = true;
            }
            // Reached only when the last pass did not throw; until then the old chain and the
            // raised flag stay in place.
            m_chain = std::move(incoming);
            m_config_changed = false;
        }
        if (!ran) {
            for (std::size_t i = 0; i < m_chain.size(); ++i) {
                const uint32_t node_flags = (mark != no_mark && i < mark) ? flags | dsp::FLUSH : flags;
                latency += run_node(m_chain[i], list, track, node_flags, abort);
            }
        }
        list->remove_bad_chunks();
        return latency;
    } catch (...) {
        // Half-processed audio must not reach the output; the caller sees the
        // failure itself.
        list->remove_all();
        throw;
    }
}

void dsp_manager::flush() {
    for (node& n : m_chain) {
        uCallStackTracker label("dsp::flush");
        n.instance->flush();
    }
}
