// The replaygain_scanner_entry service, its scan instances and results.
#include "player/tools/replaygain/scanner_service.h"

#include <stdexcept>

#include "player/tools/replaygain/meters/peak_meter.h"
#include "sdk/playback/audio_chunk.h"

namespace {
// Feeds checked audio chunks to an optional peak meter and an optional loudness meter, then packs
// what they measured into an immutable result. The entry service reads the meter settings afresh
// for each instance, and the flags decide which meters exist; one left out stays null and is
// skipped. Results share their loudness by pointer, so a merge builds a new result and leaves both
// inputs as they were.
class scan_result_impl : public replaygain_scan_result {
public:
    scan_result_impl(std::shared_ptr<const rg_loudness_result> loudness, float peak)
        : m_loudness(std::move(loudness)), m_peak(peak) {}
    float get_gain() override { return m_loudness ? m_loudness->get_gain() : rg_gain_unset; }
    float get_peak() override { return m_peak; }
    ptr merge(const ptr& other) override {
        if (other.is_empty()) return this;
        auto* that = dynamic_cast<scan_result_impl*>(other.get_ptr());
        std::shared_ptr<const rg_loudness_result> both;
        // Needs loudness on both sides and another result of this class. Otherwise the merged gain
        // is unset, while the peak still merges through the public interface.
        if (that && m_loudness && that->m_loudness) both = m_loudness->merge(*that->m_loudness);
        const float peak = std::max(m_peak, other->get_peak());
        return rg_scan_result_create(std::move(both), peak);
    }

private:
    const std::shared_ptr<const rg_loudness_result> m_loudness;
    const float m_peak;
};

class scan_instance_impl : public replaygain_scan_instance {
public:
    scan_instance_impl(const rg_meter_settings& settings, uint32_t flags) {
        if (flags & flag_peak) m_peak = rg_peak_meter_create(settings);
        if (flags & flag_gain) m_loudness = rg_loudness_meter_create(settings);
    }
    void process_chunk(const audio_chunk& chunk) override {
        // Checked before either meter runs, so a refused chunk leaves both measurements as they
        // were.
        if (!audio_chunk_is_valid(chunk)) throw std::runtime_error("Malformed audio chunk");
        if (m_peak) m_peak->process_chunk(chunk);
        if (m_loudness) m_loudness->process_chunk(chunk);
    }
    replaygain_scan_result::ptr finalize() override {
        float peak = 0;
        if (m_peak) {
            peak = m_peak->get_peak();
            // Without this reset, the peak of a finished track would carry over into the next one
            // scanned by the same instance.
            m_peak->reset();
        }
        std::shared_ptr<const rg_loudness_result> loudness;
        if (m_loudness) loudness = m_loudness->finalize();
        return rg_scan_result_create(std::move(loudness), peak);
    }

private:
    std::unique_ptr<rg_peak_meter> m_peak;
    std::unique_ptr<rg_loudness_meter> m_loudness;
};

class scanner_entry_impl : public replaygain_scanner_entry_v2 {
public:
    // Both flag_peak and flag_gain, so callers of the older interface get gain and peak.
    replaygain_scan_instance::ptr instantiate() override { return instantiate(3); }
    replaygain_scan_instance::ptr instantiate(uint32_t flags) override {
        return rg_scan_instance_create(rg_meter_settings_read(), flags);
    }
};

// Registered under the service class; the v2 interface is reached by a query.
service_factory_single_t<scanner_entry_impl, replaygain_scanner_entry> g_scanner_entry;
} // namespace

replaygain_scan_instance::ptr rg_scan_instance_create(const rg_meter_settings& settings, uint32_t flags) {
    return new service_impl_t<scan_instance_impl>(settings, flags);
}

replaygain_scan_result::ptr rg_scan_result_create(std::shared_ptr<const rg_loudness_result> loudness,
                                                  float peak) {
    return new service_impl_t<scan_result_impl>(std::move(loudness), peak);
}
