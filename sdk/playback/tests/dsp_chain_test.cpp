/*
 * Exercises how dsp_manager builds, runs, rebuilds and flushes a chain, using fake DSPs that
 * record what happens to them. A configuration names presets; on a run the manager finds the
 * registered gain_entry for a preset's owner, gets a gain_dsp from it and passes the chunk list
 * through the chain. The first configuration is built and used at once, but after a later change
 * the outgoing chain runs once more, so tests call run() twice to see the new one. The fakes write
 * to a call_log they share, and instance ids, flags and summed latency show which objects ran and
 * how.
 */
#include "sdk/playback/dsp_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/test_core_api.h"

namespace {

const GUID gain_owner = {0x6A1E0001, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID marker_owner = {0x6A1E0002, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};
// The fixture registers no entry for this owner, so a preset that carries it cannot be
// instantiated.
const GUID missing_owner = {0x6A1E0003, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};

// What every instance did, in call order.
struct call_log {
    struct run_call {
        int instance;
        uint32_t flags;
    };
    std::vector<run_call> runs;
    // Filled by direct flush() calls only; a flush requested through the run flags shows up in
    // runs instead.
    std::vector<int> flushes;
    int created = 0;
    bool abort_seen = false;
};

// Multiplies by the preset's factor; the "marker" kind wants track
// boundaries. Reports a latency of id / 1000 seconds. Takes the abort token.
class gain_dsp : public dsp_v2 {
public:
    gain_dsp(call_log& log, int id, double factor, bool marker)
        : m_log(log), m_id(id), m_factor(factor), m_marker(marker) {}

    void run(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags) override {
        process(list, flags);
    }
    void run_abortable(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags,
                       tamberlyne_io::abort_callback& abort) override {
        // Set before the throw, so a test can tell that the token reached a DSP. The throw comes
        // before process(), so an aborted call adds nothing to runs and scales no samples.
        if (abort.is_aborting()) m_log.abort_seen = true;
        tamberlyne_io::throw_exception_aborted(abort);
        process(list, flags);
    }
    void flush() override { m_log.flushes.push_back(m_id); }
    // The sum identifies the chain: instances 1, 4 and 3 give 0.001 + 0.004 + 0.003 = 0.008.
    double get_latency() override { return m_id / 1000.0; }
    bool need_track_change_mark() override { return m_marker; }

private:
    void process(dsp_chunk_list* list, uint32_t flags) {
        m_log.runs.push_back({m_id, flags});
        for (std::size_t i = 0; i < list->get_count(); ++i) {
            audio_chunk* c = list->get_item(i);
            for (std::size_t s = 0; s < c->get_sample_count() * c->get_channels(); ++s)
                c->get_data()[s] *= m_factor;
        }
    }
    call_log& m_log;
    int m_id;
    double m_factor;
    bool m_marker;
};

class gain_entry : public dsp_entry {
public:
    gain_entry(call_log& log, const GUID& owner, bool marker)
        : m_log(log), m_owner(owner), m_marker(marker) {}
    void get_name(zcl::string_base& out) override { out.set_bounded("Gain"); }
    bool get_default_preset(dsp_preset&) override { return false; }
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override {
        // The first preset byte is the factor. An empty preset, such as the one from marker(),
        // gives 1.0 and leaves the samples as they are.
        const double factor = preset.get_data_size() ? preset.bytes()[0] : 1.0;
        // The counter is raised before use, so ids start at 1 and do not repeat within a log: a
        // recycled DSP keeps its id, a rebuilt one gets the next.
        out = new service_impl_t<gain_dsp>(m_log, ++m_log.created, factor, m_marker);
        return true;
    }
    GUID get_guid() override { return m_owner; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }

private:
    call_log& m_log;
    GUID m_owner;
    bool m_marker;
};

dsp_preset gain(uint8_t factor) {
    return dsp_preset(gain_owner, &factor, 1);
}
dsp_preset marker() {
    return dsp_preset(marker_owner, nullptr, 0);
}

class DspManager : public testing::Test {
protected:
    DspManager() {
        registry.add<dsp_entry>(new service_impl_t<gain_entry>(log, gain_owner, false));
        registry.add<dsp_entry>(new service_impl_t<gain_entry>(log, marker_owner, true));
    }

    void configure(std::initializer_list<dsp_preset> presets) {
        dsp_chain_config_impl config;
        for (const auto& p : presets)
            config.add_item(p, "x");
        manager.set_config(config);
    }

    // Adds a chunk of one stereo frame only if the list is empty, so samples left from an earlier
    // run are scaled again. Clearing runs first makes the two helpers below describe the latest
    // run alone, while log.created keeps counting.
    double run(uint32_t flags = 0) {
        if (list.get_count() == 0) {
            audio_chunk_impl chunk;
            const double samples[] = {0.5, -0.25};
            audio_chunk_set_data(chunk, samples, 1, {44100, 2, 3});
            list.add_chunk(chunk);
        }
        log.runs.clear();
        return manager.run(&list, nullptr, flags, abort);
    }

    // The result is in call order, not indexed by id: when instances 1, 4 and 3 ran, the second
    // element belongs to instance 4.
    std::vector<uint32_t> flags_by_instance() const {
        std::vector<uint32_t> out;
        for (const auto& r : log.runs)
            out.push_back(r.flags);
        return out;
    }
    std::vector<int> instances_run() const {
        std::vector<int> out;
        for (const auto& r : log.runs)
            out.push_back(r.instance);
        return out;
    }

    tam_testing::scoped_test_core_api registry;
    // Must stay above manager: members are destroyed in reverse order, and the DSPs in the
    // manager's chain hold a reference to this log.
    call_log log;
    dsp_manager manager;
    dsp_chunk_list_impl list;
    tamberlyne_io::abort_callback_impl abort;
};

constexpr uint32_t END = dsp::END_OF_TRACK, FLUSH = dsp::FLUSH;

TEST_F(DspManager, EmptyConfigurationOnlyPurgesInvalidChunks) {
    configure({});
    audio_chunk_impl bad;
    audio_chunk_set_data(bad, nullptr, 4, {500, 2, 3});
    list.add_chunk(bad);
    EXPECT_EQ(manager.run(&list, nullptr, 0, abort), 0.0);
    EXPECT_EQ(list.get_count(), 0u);
    EXPECT_EQ(manager.chain_size(), 0u);
}

TEST_F(DspManager, FirstRunBuildsAndRunsTheNewChainAtOnce) {
    configure({gain(2), gain(3)});
    EXPECT_DOUBLE_EQ(run(), 0.003); // instances 1 and 2
    EXPECT_EQ(instances_run(), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.get_item(0)->get_data()[0], 0.5 * 2 * 3);
    EXPECT_FALSE(manager.config_changed());
}

TEST_F(DspManager, ChangingOnePresetKeepsTheOthersAndFlushesThatOne) {
    configure({gain(1), gain(2), gain(3)});
    run();
    configure({gain(1), gain(5), gain(3)});
    // The outgoing chain runs once more: only the changed DSP gets the flush.
    EXPECT_DOUBLE_EQ(run(), 0.006);
    EXPECT_EQ(instances_run(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(flags_by_instance(), (std::vector<uint32_t>{0, FLUSH, 0}));
    // Instances 1 and 3 survive; only one new one was made.
    EXPECT_DOUBLE_EQ(run(), 0.001 + 0.004 + 0.003);
    EXPECT_EQ(instances_run(), (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(log.created, 4);
}

TEST_F(DspManager, StructuralChangesRecycleNothing) {
    struct {
        const char* what;
        std::vector<dsp_preset> next;
    } cases[] = {
        {"reorder", {gain(2), gain(1)}},
        {"two presets changed", {gain(3), gain(4)}},
        {"insertion", {gain(1), gain(2), gain(3)}},
        {"removal", {gain(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        call_log fresh;
        // A registry and log for each case restart the ids at 1 and keep the fixture's entries out
        // of the counts.
        tam_testing::scoped_test_core_api local;
        local.add<dsp_entry>(new service_impl_t<gain_entry>(fresh, gain_owner, false));
        dsp_manager m;
        dsp_chain_config_impl config;
        config.add_item(gain(1), "a");
        config.add_item(gain(2), "b");
        m.set_config(config);
        // The list is empty throughout this test, yet the DSPs are still called, so runs can be
        // counted without audio.
        m.run(&list, nullptr, 0, abort);
        config.remove_all();
        for (const auto& p : c.next)
            config.add_item(p, "x");
        m.set_config(config);
        fresh.runs.clear();
        m.run(&list, nullptr, 0, abort);
        ASSERT_EQ(fresh.runs.size(), 2u);
        for (const auto& r : fresh.runs)
            EXPECT_EQ(r.flags, FLUSH);
        // Two from the first chain plus the full length of the next one: insertion gives 2 + 3 =
        // 5. Even removal, where gain(1) itself is unchanged, makes a new instance, 2 + 1 = 3.
        EXPECT_EQ(fresh.created, 2 + int(c.next.size()));
    }
}

TEST_F(DspManager, EndOfTrackFlushesTheNodesBeforeTheLastMark) {
    configure({gain(1), gain(1), marker(), gain(1), gain(1)});
    run();
    run(END);
    EXPECT_EQ(flags_by_instance(), (std::vector<uint32_t>{END | FLUSH, END | FLUSH, END, END, END}));

    // With marks at positions 1 and 3 the last one decides, so the first marker is flushed along
    // with the gains around it.
    configure({gain(1), marker(), gain(1), marker(), gain(1)});
    run(); // applies the new chain
    run(END);
    EXPECT_EQ(flags_by_instance(), (std::vector<uint32_t>{END | FLUSH, END | FLUSH, END | FLUSH, END, END}));
}

TEST_F(DspManager, EndOfTrackWithFlushSetsNoMark) {
    configure({gain(1), marker(), gain(1)});
    run();
    // An explicit flush covers the whole chain, marker included; the plain END that follows splits
    // it at the marker again.
    run(END | FLUSH);
    EXPECT_EQ(flags_by_instance(), (std::vector<uint32_t>(3, END | FLUSH)));
    run(END);
    EXPECT_EQ(flags_by_instance(), (std::vector<uint32_t>{END | FLUSH, END, END}));
}

TEST_F(DspManager, LastRunOfTheOutgoingChainHonoursTheMark) {
    configure({gain(1), marker(), gain(1)});
    run();
    configure({gain(1), marker(), gain(2)}); // one change: recycling applies
    run(END);
    // Before the mark: flushed; from the mark: recycled unchanged, changed one flushed.
    EXPECT_EQ(flags_by_instance(), (std::vector<uint32_t>{END | FLUSH, END, END | FLUSH}));
}

TEST_F(DspManager, PresetsWithoutAnEntryAreDroppedSilently) {
    configure({gain(2), dsp_preset(missing_owner, nullptr, 0), gain(3)});
    run();
    EXPECT_EQ(manager.chain_size(), 2u);
}

TEST_F(DspManager, AbortEmptiesTheListAndAHalfRebuildIsRedone) {
    configure({gain(1), gain(2)});
    run();
    configure({gain(3), gain(4)});
    abort.abort();
    EXPECT_THROW(run(), tamberlyne_io::exception_aborted);
    EXPECT_TRUE(log.abort_seen);
    EXPECT_EQ(list.get_count(), 0u);
    // The change stays pending after the abort, so a later run has to take it up again.
    EXPECT_TRUE(manager.config_changed());
}

TEST_F(DspManager, FlushReachesEveryDspInOrder) {
    configure({gain(1), gain(1), gain(1)});
    run();
    manager.flush();
    EXPECT_EQ(log.flushes, (std::vector<int>{1, 2, 3}));
}

} // namespace
