// DSPs for the engine's tests: each instance records the flags of every run
// and its flushes into a shared journal, so that a test can tell instances
// apart and see which ran how. The preset's first data byte is a gain
// (percent) the DSP applies; an owner with "live" takes new presets while
// running, one with "mark" wants track boundaries unflushed, one with
// "refuse" cannot be instantiated, one with "latency" reports that latency.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/playback/dsp.h"
#include "sdk/service/service.h"

namespace engine_test {

struct dsp_event {
    int instance; // serial number of the instance, from 1
    GUID owner;
    std::string what;   // "run", "flush", "apply"
    uint32_t flags = 0; // of a run
    uint8_t gain = 0;   // of a run: the gain in use
};

struct dsp_journal {
    std::vector<dsp_event> events;
    int made = 0;

    std::vector<dsp_event> of(const GUID& owner) const {
        std::vector<dsp_event> out;
        for (const auto& e : events)
            if (e.owner == owner) out.push_back(e);
        return out;
    }
};

struct dsp_traits {
    bool live = false;
    bool mark = false;
    bool refuse = false;
    double latency = 0;
    bool throws = false;
};

// Base is dsp_v2 for a DSP without live updates, dsp_v3 for one with them.
template <typename Base> class test_dsp_t : public Base {
public:
    test_dsp_t(std::shared_ptr<dsp_journal> journal, GUID owner, dsp_traits traits, uint8_t gain)
        : m_journal(std::move(journal)), m_owner(owner), m_traits(traits), m_gain(gain),
          m_serial(++m_journal->made) {}

    void run(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags) override {
        m_journal->events.push_back({m_serial, m_owner, "run", flags, m_gain});
        if (m_traits.throws) throw std::runtime_error("DSP failed");
        for (std::size_t i = 0; i < list->get_count(); ++i) {
            audio_chunk* c = list->get_item(i);
            audio_sample* data = c->get_data();
            for (std::size_t k = 0, n = c->get_sample_count() * c->get_channels(); k < n; ++k)
                data[k] *= m_gain / 100.0;
        }
    }
    void flush() override { m_journal->events.push_back({m_serial, m_owner, "flush", 0, m_gain}); }
    double get_latency() override { return m_traits.latency; }
    bool need_track_change_mark() override { return m_traits.mark; }
    void run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                       tamberlyne_io::abort_callback&) override {
        run(list, track, flags);
    }

    int serial_number() const { return m_serial; }

protected:
    std::shared_ptr<dsp_journal> m_journal;
    GUID m_owner;
    dsp_traits m_traits;
    uint8_t m_gain;
    int m_serial;
};

using test_dsp = test_dsp_t<dsp_v2>;

class test_live_dsp : public test_dsp_t<dsp_v3> {
public:
    using test_dsp_t::test_dsp_t;
    bool apply_preset(const dsp_preset& preset) override {
        m_journal->events.push_back({m_serial, m_owner, "apply", 0, m_gain});
        m_gain = preset.get_data_size() ? static_cast<const uint8_t*>(preset.get_data())[0] : 100;
        return true;
    }
};

class test_dsp_entry : public dsp_entry {
public:
    test_dsp_entry(std::shared_ptr<dsp_journal> journal, GUID owner, dsp_traits traits)
        : m_journal(std::move(journal)), m_owner(owner), m_traits(traits) {}

    void get_name(zcl::string_base& out) override { out.set_bounded("test DSP"); }
    bool get_default_preset(dsp_preset& out) override {
        out = preset(100);
        return true;
    }
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& p) override {
        if (m_traits.refuse) return false;
        const uint8_t gain = p.get_data_size() ? static_cast<const uint8_t*>(p.get_data())[0] : 100;
        if (m_traits.live)
            out = new service_impl_t<test_live_dsp>(m_journal, m_owner, m_traits, gain);
        else
            out = new service_impl_t<test_dsp>(m_journal, m_owner, m_traits, gain);
        return true;
    }
    GUID get_guid() override { return m_owner; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }

    dsp_preset preset(uint8_t gain) const { return dsp_preset(m_owner, &gain, 1); }

private:
    std::shared_ptr<dsp_journal> m_journal;
    GUID m_owner;
    dsp_traits m_traits;
};

// The serial number of a test DSP; 0 for any other DSP.
inline int serial_of(dsp* instance) {
    if (auto* plain = dynamic_cast<test_dsp*>(instance)) return plain->serial_number();
    if (auto* live = dynamic_cast<test_live_dsp*>(instance)) return live->serial_number();
    return 0;
}

inline GUID dsp_guid(uint32_t n) {
    return {0xD5900000 + n, 0x1111, 0x2222, {3, 3, 4, 4, 5, 5, 6, 6}};
}

} // namespace engine_test
