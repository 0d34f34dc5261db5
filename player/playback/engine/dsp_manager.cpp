#include "player/playback/engine/dsp_manager.h"

#include <algorithm>
#include <limits>

#include "platform/shared/crash_info.h"
#include "sdk/service/abort_callback.h"

namespace tlyn {

namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Stands in for a DSP that exists but could not be made, so that the chain
// keeps one node per known preset.
class pass_through_dsp : public dsp {
public:
    void run(dsp_chunk_list*, const metadb_handle_ptr&, uint32_t) override {}
    void flush() override {}
    double get_latency() override { return 0; }
    bool need_track_change_mark() override { return false; }
};

bool entry_known(const GUID& owner) {
    service_ptr_t<dsp_entry> entry;
    if (dsp_entry_find(entry, owner)) return true;
    service_ptr_t<dsp_entry_hidden> hidden;
    return dsp_entry_hidden_find(hidden, owner);
}

service_ptr_t<dsp> instantiate(const dsp_preset& preset) {
    service_ptr_t<dsp> out;
    try {
        if (dsp_entry_instantiate(out, preset) && out.is_valid()) return out;
        out.release();
        if (dsp_entry_hidden_instantiate(out, preset) && out.is_valid()) return out;
    } catch (const std::exception&) {
        // A DSP that throws while being made counts as one that cannot be.
    }
    return new service_impl_t<pass_through_dsp>();
}

} // namespace

void dsp_manager::set_config(const dsp_chain_config& config) {
    m_config.copy_from(config);
    m_rebuild = true;
}

bool dsp_manager::make_node(const dsp_preset& preset, node& out) {
    // Presets of DSPs that are not installed drop out of the live chain.
    if (!entry_known(preset.get_owner())) return false;
    out.instance = instantiate(preset);
    out.preset = preset;
    return true;
}

void dsp_manager::build_nodes() {
    std::vector<node> nodes;
    for (std::size_t i = 0, n = m_config.get_count(); i < n; ++i) {
        node made;
        if (make_node(m_config.get_item(i), made)) nodes.push_back(std::move(made));
    }
    // The durations of the chains before this one stay counted, so that the
    // position the engine maps back keeps moving forward across a rebuild.
    m_input_base += m_input.seconds();
    m_output_base += m_output.seconds();
    m_input.reset();
    m_output.reset();
    m_nodes = std::move(nodes);
    m_rebuild = false;
}

double dsp_manager::run(dsp_chunk_list& list, const metadb_handle_ptr& track, uint32_t flags,
                        tamberlyne_io::abort_callback& abort) {
    uCallStackTracker label(".dsp_manager::run");
    try {
        std::size_t changed = none;
        if (m_rebuild) {
            if (m_nodes.empty()) {
                build_nodes();
            } else if (m_nodes.size() == m_config.get_count()) {
                std::size_t differing = 0;
                for (std::size_t i = 0; i < m_nodes.size(); ++i) {
                    if (!(m_nodes[i].preset == m_config.get_item(i))) {
                        ++differing;
                        changed = i;
                    }
                }
                // One changed DSP may be updated or replaced alone; anything
                // else drains the whole chain before it is made anew.
                if (differing != 1) {
                    changed = none;
                    flags |= dsp::FLUSH;
                }
            } else {
                flags |= dsp::FLUSH;
            }
        }

        // At the end of a track every DSP before the last one that wants the
        // boundary unflushed is flushed, so that its tail reaches that DSP.
        std::size_t mark = none;
        if ((flags & (dsp::END_OF_TRACK | dsp::FLUSH)) == dsp::END_OF_TRACK) {
            for (std::size_t i = 0; i < m_nodes.size(); ++i)
                if (m_nodes[i].instance->need_track_change_mark()) mark = i;
        }

        m_input.add(list);
        double latency = 0;
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            node& n = m_nodes[i];
            if (i == changed && m_config.get_item(i).get_owner() == n.preset.get_owner()) {
                service_ptr_t<dsp_v3> live;
                if (n.instance->service_query_t(live) && live->apply_preset(m_config.get_item(i))) {
                    n.preset = m_config.get_item(i);
                    changed = none;
                    m_rebuild = false;
                }
            }
            uint32_t node_flags = flags;
            // The old instance of a changed DSP is drained before it goes.
            if ((mark != none && i < mark) || i == changed) node_flags |= dsp::FLUSH;

            list.remove_bad_chunks();
            n.input.add(list);
            {
                uCallStackTracker run_label("dsp::run");
                dsp_run_abortable(*n.instance, &list, track, node_flags, abort);
            }
            const double node_latency = n.instance->get_latency();
            n.output.add(list);
            n.time_map[n.output.seconds()] = std::max(0.0, n.input.seconds() - node_latency);
            latency += node_latency;
        }
        m_output.add(list);
        list.remove_bad_chunks();

        if (changed != none) {
            node replacement;
            replacement.instance = instantiate(m_config.get_item(changed));
            replacement.preset = m_config.get_item(changed);
            m_nodes[changed] = std::move(replacement);
            m_rebuild = false;
        }
        if (m_rebuild) destroy_nodes();
        return latency;
    } catch (...) {
        // Half-processed audio must not reach the output.
        list.remove_all();
        throw;
    }
}

void dsp_manager::flush() {
    for (node& n : m_nodes) {
        uCallStackTracker label("dsp::flush");
        n.instance->flush();
    }
    reset_counters();
}

void dsp_manager::reset_counters() {
    m_input.reset();
    m_output.reset();
    m_input_base = m_output_base = 0;
    for (node& n : m_nodes) {
        n.input.reset();
        n.output.reset();
        n.time_map.clear();
        n.last_mapped = 0;
    }
}

void dsp_manager::destroy_nodes() {
    m_nodes.clear();
    m_rebuild = true;
}

double dsp_time_map_back(std::map<double, double>& map, double& last_mapped, double x) {
    auto it = map.upper_bound(x);
    if (it != map.begin()) {
        --it;
        x = x - it->first + it->second;
        // Positions only move forward, so older entries are of no more use.
        map.erase(map.begin(), it);
    }
    if (x >= last_mapped) {
        last_mapped = x;
        return x;
    }
    return last_mapped;
}

double dsp_manager::map_to_input(double x) {
    // Audio of earlier chains is counted in the bases; the nodes know only
    // their own.
    double y = x - m_output_base;
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend() && y >= 0; ++it)
        y = dsp_time_map_back(it->time_map, it->last_mapped, y);
    return std::max(0.0, y + m_input_base);
}

} // namespace tlyn
