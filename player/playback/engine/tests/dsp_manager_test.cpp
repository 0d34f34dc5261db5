// The engine's DSP chain: live updates, single replacements, rebuilds, track
// marks, unknown and failing DSPs, and the time mapping back to the input.
#include "player/playback/engine/dsp_manager.h"

#include <gtest/gtest.h>

#include "sdk/service/abort_callback.h"
#include "sdk/testing/test_core_api.h"
#include "support/test_dsps.h"

using namespace engine_test;

namespace {

class EngineDspChain : public ::testing::Test {
protected:
    service_ptr_t<test_dsp_entry> add_entry(uint32_t n, dsp_traits traits = {}) {
        service_ptr_t<test_dsp_entry> entry =
            new service_impl_t<test_dsp_entry>(journal, dsp_guid(n), traits);
        core.add<dsp_entry>(service_ptr_t<dsp_entry>(entry.get_ptr()));
        entries[n] = entry;
        return entry;
    }
    dsp_preset preset(uint32_t n, uint8_t gain = 100) { return dsp_preset(dsp_guid(n), &gain, 1); }
    void configure(const std::vector<dsp_preset>& presets) {
        dsp_chain_config_impl config;
        for (const auto& p : presets)
            config.insert_item(p, "", config.get_count());
        chain.set_config(config);
    }
    // One stereo chunk of the samples given at 44100 Hz into the list, then a run.
    double run(uint32_t flags = 0, std::size_t samples = 441) {
        list.remove_all();
        audio_chunk_impl chunk;
        std::vector<audio_sample> data(samples * 2, 1.0);
        audio_chunk_set_data(chunk, data.data(), samples, {44100, 2, 3});
        list.add_chunk(chunk);
        journal->events.clear();
        return chain.run(list, nullptr, flags, abort);
    }
    std::vector<int> serials() {
        std::vector<int> out;
        for (std::size_t i = 0; i < chain.node_count(); ++i)
            out.push_back(serial_of(chain.instance(i).get_ptr()));
        return out;
    }
    // The flags of each DSP's runs in the last run, in chain order.
    std::vector<uint32_t> run_flags() {
        std::vector<uint32_t> out;
        for (const auto& e : journal->events)
            if (e.what == "run") out.push_back(e.flags);
        return out;
    }
    std::size_t count(const std::string& what) {
        std::size_t n = 0;
        for (const auto& e : journal->events)
            n += e.what == what;
        return n;
    }

    tam_testing::scoped_test_core_api core;
    std::shared_ptr<dsp_journal> journal = std::make_shared<dsp_journal>();
    std::map<uint32_t, service_ptr_t<test_dsp_entry>> entries;
    tlyn::dsp_manager chain;
    dsp_chunk_list_impl list;
    tamberlyne_io::abort_callback_impl abort;
};

TEST_F(EngineDspChain, LiveUpdateKeepsEveryInstanceAndFlushesNothing) {
    add_entry(1);
    add_entry(2, {.live = true});
    add_entry(3);
    configure({preset(1), preset(2), preset(3)});
    run();
    const auto before = serials();
    ASSERT_EQ(before.size(), 3u);

    configure({preset(1), preset(2, 50), preset(3)});
    run();
    EXPECT_EQ(serials(), before);
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(count("flush"), 0u);
    EXPECT_EQ(count("apply"), 1u);
    // The new gain is in use from this run on: 1.0 x 0.5.
    EXPECT_DOUBLE_EQ(list.get_item(0)->get_data()[0], 0.5);
    EXPECT_FALSE(chain.rebuild_pending());
}

TEST_F(EngineDspChain, ChangedDspWithoutLiveUpdateIsDrainedAndReplacedAlone) {
    add_entry(1);
    add_entry(2);
    add_entry(3);
    configure({preset(1), preset(2), preset(3)});
    run();
    const auto before = serials();

    configure({preset(1), preset(2, 50), preset(3)});
    run();
    // The old second DSP ran its last run with the flush flag, then went.
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{0, dsp::FLUSH, 0}));
    const auto after = serials();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);

    run();
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_DOUBLE_EQ(list.get_item(0)->get_data()[0], 0.5);
}

TEST_F(EngineDspChain, AddingADspDrainsTheChainRebuildsItAndKeepsTimeMovingForward) {
    add_entry(1, {.latency = 0.002});
    add_entry(2);
    add_entry(3);
    configure({preset(1), preset(2)});
    for (int i = 0; i < 10; ++i)
        run(); // 0.1 s through a chain with 2 ms latency
    const double before = chain.map_to_input(0.1);
    const auto old = serials();

    configure({preset(1), preset(2), preset(3)});
    run();
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{dsp::FLUSH, dsp::FLUSH}));
    EXPECT_EQ(chain.node_count(), 0u);
    EXPECT_TRUE(chain.rebuild_pending());

    run();
    ASSERT_EQ(chain.node_count(), 3u);
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{0, 0, 0}));
    for (int s : serials())
        EXPECT_TRUE(std::find(old.begin(), old.end(), s) == old.end());
    // 0.12 s have left the chains in all; the position heard is past the one
    // mapped before the change.
    EXPECT_GE(chain.map_to_input(0.12), before);
    EXPECT_GT(chain.map_to_input(0.12), 0.1);
}

TEST_F(EngineDspChain, EndOfTrackFlushesTheDspsBeforeTheLastOneThatWantsTheMark) {
    add_entry(1);
    add_entry(2);
    add_entry(3, {.mark = true});
    add_entry(4);
    configure({preset(1), preset(2), preset(3), preset(4)});
    run();
    run(dsp::END_OF_TRACK);
    const uint32_t both = dsp::END_OF_TRACK | dsp::FLUSH;
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{both, both, dsp::END_OF_TRACK, dsp::END_OF_TRACK}));
    // The end of the stream flushes everything alike.
    run(dsp::FLUSH);
    EXPECT_EQ(run_flags(), (std::vector<uint32_t>{dsp::FLUSH, dsp::FLUSH, dsp::FLUSH, dsp::FLUSH}));
}

TEST_F(EngineDspChain, UnknownDspIsLeftOutAndOneThatCannotBeMadePassesAudioThrough) {
    add_entry(1, {});
    add_entry(2, {.refuse = true});
    configure({preset(1, 50), preset(9), preset(2)});
    run();
    ASSERT_EQ(chain.node_count(), 2u);
    EXPECT_EQ(run_flags().size(), 1u); // the placeholder records nothing
    EXPECT_DOUBLE_EQ(list.get_item(0)->get_data()[0], 0.5);
}

TEST_F(EngineDspChain, FailingDspEmptiesTheListAndPassesTheErrorOn) {
    add_entry(1, {.throws = true});
    configure({preset(1)});
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(list.get_count(), 0u);
}

TEST(DspTimeMap, MapsThroughTheLastEntryAndNeverGoesBack) {
    std::map<double, double> map{{10.0, 9.8}, {20.0, 19.8}};
    double last = 0;
    EXPECT_DOUBLE_EQ(tlyn::dsp_time_map_back(map, last, 15.0), 14.8);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_DOUBLE_EQ(tlyn::dsp_time_map_back(map, last, 25.0), 24.8);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, 20.0);
    EXPECT_DOUBLE_EQ(tlyn::dsp_time_map_back(map, last, 24.0), 24.8);
    // Before any entry the time passes unchanged (but still not backwards).
    std::map<double, double> fresh{{10.0, 9.8}};
    double fresh_last = 0;
    EXPECT_DOUBLE_EQ(tlyn::dsp_time_map_back(fresh, fresh_last, 5.0), 5.0);
}

} // namespace
