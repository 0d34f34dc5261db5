// The resampler choice, conversion chains and the automatic resampler DSP,
// with resampler entries of the test's own beside the libsoxr one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/playback/dsp/auto_resampler.h"
#include "player/playback/dsp/resampler_soxr.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

// The number sits in Data1 alone, so owners() gets it back by subtracting the same base.
GUID guid_of(uint32_t n) {
    return {0xA5A50000 + n, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

// Changes the rate of every chunk to its preset's rate (the samples stay);
// records the flags of each run.
// Also writes down "<instance>:<input rate>" for each chunk it sees.
std::vector<std::string> g_seen;
int g_instances = 0;

class relabel_dsp : public dsp {
public:
    // Ids count up from 1 after a test resets g_instances, which tells an old chain's DSP from its
    // successor in g_seen.
    relabel_dsp(uint32_t rate, std::vector<uint32_t>* flags) : m_rate(rate), m_flags(flags), m_id(++g_instances) {}
    void run(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags) override {
        if (m_flags) m_flags->push_back(flags);
        for (std::size_t i = 0; i < list->get_count(); ++i) {
            // Noted before the rate is overwritten, since the check is on what came in.
            g_seen.push_back(std::to_string(m_id) + ":" + std::to_string(list->get_item(i)->get_sample_rate()));
            list->get_item(i)->set_sample_rate(m_rate);
        }
    }
    void flush() override {}
    double get_latency() override { return 0; }
    bool need_track_change_mark() override { return false; }

private:
    uint32_t m_rate;
    std::vector<uint32_t>* m_flags;
    int m_id;
};

// A resampler entry with adjustable name, priority and reach. Its preset is just the four bytes of
// the destination rate in memory order; the quality is dropped. An only_destination of 0 accepts
// any destination, and the source rate is not looked at.
class named_resampler : public resampler_entry {
public:
    named_resampler(std::string name, uint32_t n, float priority, unsigned only_destination = 0)
        : m_name(std::move(name)), m_guid(guid_of(n)), m_priority(priority), m_only(only_destination) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    bool get_default_preset(dsp_preset&) override { return false; }
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override {
        if (preset.get_owner() != m_guid || preset.get_data_size() != 4) return false;
        uint32_t rate;
        std::memcpy(&rate, preset.get_data(), 4);
        // flags is read at this moment, so a test has to set it before the chain is built.
        out = new service_impl_t<relabel_dsp>(rate, flags);
        return true;
    }
    GUID get_guid() override { return m_guid; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
    bool is_conversion_supported(unsigned, unsigned destination) override {
        return m_only == 0 || destination == m_only;
    }
    bool create_preset(dsp_preset& out, unsigned destination, float) override {
        out = dsp_preset(m_guid, &destination, 4);
        return true;
    }
    float get_priority() override { return m_priority; }
    std::vector<uint32_t>* flags = nullptr;

private:
    std::string m_name;
    GUID m_guid;
    float m_priority;
    unsigned m_only;
};

// Each test gets its own service and registers it anew; the destructor resets the core so that
// resamplers added by one test cannot win a choice in the next.
class AutoResampler : public ::testing::Test {
protected:
    AutoResampler() {
        core().add<auto_resampler_service>(service.get_ptr());
        core().add<dsp_entry_hidden>(new service_impl_t<auto_resampler_entry>());
    }
    ~AutoResampler() override { core().reset(); }

    service_ptr_t<named_resampler> add(const char* name, uint32_t n, float priority, unsigned only = 0) {
        service_ptr_t<named_resampler> entry = new service_impl_t<named_resampler>(name, n, priority, only);
        core().add<dsp_entry>(service_ptr_t<dsp_entry>(entry.get_ptr()));
        return entry;
    }
    void prefer(const char* names) { env.store->setConfigString("core.resamplerPreference", names); }
    std::string chosen(unsigned source, unsigned destination) {
        service_ptr_t<resampler_entry> entry;
        if (!service->get_resampler(entry, source, destination)) return "-";
        zcl::stringLite name;
        entry->get_name(name);
        return name.c_str();
    }
    // The owners of a chain's presets: resampler numbers, "mixer".
    static std::vector<std::string> owners(const dsp_chain_config& chain) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < chain.get_count(); ++i) {
            const GUID& owner = chain.get_item(i).get_owner();
            out.push_back(owner == channel_mixer_dsp_guid ? "mixer" : std::to_string(owner.Data1 - 0xA5A50000));
        }
        return out;
    }

    scope env;
    service_ptr_t<auto_resampler_service_impl> service = new service_impl_t<auto_resampler_service_impl>();
};

TEST_F(AutoResampler, PreferenceNamesIgnoreCaseAndTrailingSpacesButNotLeadingOnes) {
    add("Alpha", 1, 5);
    add("Beta", 2, 1);
    add("Gamma", 3, 1);
    // Alpha alone has priority 5, so it is the answer whenever no listed name matches; Beta and
    // Gamma can win only by preference.
    struct choiceCase {
        const char* preference;
        const char* expected;
    } cases[] = {
        {"", "Alpha"},                   // no preference: the highest priority
        {"beta", "Beta"},                // case never matters
        {"BETA  ;gamma", "Beta"},        // trailing spaces before ";" are ignored
        {"nothing; beta", "Alpha"},      // " beta" keeps its leading space
        {"nothing;;GAMMA", "Gamma"},     // empty names are skipped
    };
    for (const choiceCase& c : cases) {
        prefer(c.preference);
        EXPECT_EQ(chosen(44100, 48000), c.expected) << "'" << c.preference << "'";
    }
    // The entries here accept any destination, so the refusal of 0 comes from the service itself.
    EXPECT_EQ(chosen(44100, 0), "-");
    // "A " becomes "a", " b  " keeps its leading space, and the empty and the blank name are
    // dropped.
    EXPECT_EQ(auto_resampler::preference_list("A ; b  ;;  "), (std::vector<std::string>{"a", " b"}));
}

TEST_F(AutoResampler, TheHighestPriorityThatConvertsWinsAndTheFirstOnATie) {
    add("Only96", 1, 9, 96000);
    add("First", 2, 3);
    add("Second", 3, 3);
    // Only96 has the highest priority but cannot convert to 48000; First and Second tie at 3, and
    // the order of registration decides.
    EXPECT_EQ(chosen(44100, 48000), "First");
    EXPECT_EQ(chosen(44100, 96000), "Only96");
    prefer("only96");
    EXPECT_EQ(chosen(44100, 48000), "First"); // preferred, but it cannot convert to 48000
}

TEST_F(AutoResampler, AnUnknownSourceRateMayTakeTwoResamplers) {
    // Despite its name, Any accepts only 96000, and To48 only 48000. A single lookup for 48000
    // would find just To48, so both in the chain show that a second choice was made.
    add("Any", 1, 9, 96000);
    add("To48", 2, 1, 48000);
    dsp_chain_config_impl chain;
    service->make_chain(chain, 0, 48000, 0.5f);
    EXPECT_EQ(owners(chain), (std::vector<std::string>{"1", "2"}));
    // make_chain has to replace what the chain held; if it appended, the earlier two presets would
    // still be there.
    service->make_chain(chain, 0, 96000, 0.5f);
    EXPECT_EQ(owners(chain), (std::vector<std::string>{"1"})); // the same DSP once
}

TEST_F(AutoResampler, TheMixerGoesFirstWhenChannelsAreDroppedAndLastWhenAdded) {
    add("R", 1, 1);
    dsp_chain_config_impl chain;
    // 0x3F has six channel bits, 0x3 has two. Dropping channels first leaves the resampler two to
    // convert instead of six, and adding them last keeps it at two as well.
    auto_resampler::build_chain(chain, 96000, 48000, 0.5f, 0x3F, 0x3);
    EXPECT_EQ(owners(chain), (std::vector<std::string>{"mixer", "1"}));
    auto_resampler::build_chain(chain, 44100, 48000, 0.5f, 0x3, 0x3F);
    EXPECT_EQ(owners(chain), (std::vector<std::string>{"1", "mixer"}));
    auto_resampler::build_chain(chain, 48000, 48000, 0.5f, 0x3F, 0x3);
    EXPECT_EQ(owners(chain), (std::vector<std::string>{"mixer"}));
    // The mixer's preset is the target mask in four bytes, lowest first.
    const uint8_t mask[4] = {0x3, 0, 0, 0};
    EXPECT_EQ(chain.get_item(0), dsp_preset(channel_mixer_dsp_guid, mask, 4));
}

TEST_F(AutoResampler, NoResamplerForTheConversionIsAnError) {
    add("Only96", 1, 1, 96000);
    dsp_chain_config_impl chain;
    // If make_chain returns, FAIL ends the test; if it throws, only a part of the text is checked,
    // so the message may say more around it.
    try {
        service->make_chain(chain, 44100, 48000, 0.5f);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No resampler accepts the conversion"), std::string::npos) << e.what();
    }
}

TEST_F(AutoResampler, TheChoiceIsLoggedOncePerChange) {
    add("Alpha", 1, 1);
    add("Beta", 2, 0);
    // Clears earlier lines so that the comparison covers just these three choices. The second
    // repeats Alpha and logs nothing; the third changes to Beta, which could not win on its lower
    // priority without the preference.
    env.console_lines.clear();
    chosen(44100, 48000);
    chosen(44100, 48000);
    prefer("beta");
    chosen(44100, 48000);
    EXPECT_EQ(env.console_lines,
              (std::vector<std::string>{"Auto-resampling using: Alpha", "Auto-resampling using: Beta"}));
}

TEST_F(AutoResampler, PresetsHoldTwelveBytesAndOnlyTheirOwnGuidInstantiates) {
    const auto_resampler::preset_values values{48000, 0x3, 0.25f};
    const dsp_preset preset = auto_resampler::make_preset(values);
    ASSERT_EQ(preset.get_data_size(), 12u);
    const auto back = auto_resampler::parse_preset(preset);
    EXPECT_EQ(back.rate, 48000u);
    EXPECT_EQ(back.mask, 0x3u);
    EXPECT_EQ(back.quality, 0.25f);
    // Data of the wrong size gives a zero rate and quality instead of an error.
    const auto zeros = auto_resampler::parse_preset(dsp_preset(auto_resampler_dsp_guid, "abc", 3));
    EXPECT_EQ(zeros.rate, 0u);
    EXPECT_EQ(zeros.quality, 0.0f);
    service_ptr_t<auto_resampler_entry> entry = new service_impl_t<auto_resampler_entry>();
    service_ptr_t<dsp> made;
    EXPECT_TRUE(entry->instantiate(made, preset));
    // The data is the valid twelve bytes, so only the foreign owner can cause the refusal.
    EXPECT_FALSE(entry->instantiate(made, dsp_preset(guid_of(9), preset.get_data(), 12)));
}

// Stereo, so frames * 2 samples, all of one value that identifies the chunk after processing.
audio_chunk_impl chunk_at(uint32_t rate, std::size_t frames, double value) {
    audio_chunk_impl chunk;
    chunk.set_sample_rate(rate);
    chunk.set_channels(2, 0x3);
    chunk.set_data_size(frames * 2);
    for (std::size_t i = 0; i < frames * 2; ++i) chunk.get_data()[i] = value;
    chunk.set_sample_count(frames);
    return chunk;
}

TEST_F(AutoResampler, ARateChangeInTheMiddleDrainsTheOldChainAndBuildsANewOne) {
    std::vector<uint32_t> flags;
    // Both globals outlive a test, so they are reset for the ids to start at 1.
    g_seen.clear();
    g_instances = 0;
    service_ptr_t<named_resampler> entry = add("R", 1, 1);
    entry->flags = &flags;
    service_ptr_t<dsp> instance;
    service_ptr_t<auto_resampler_entry> maker = new service_impl_t<auto_resampler_entry>();
    ASSERT_TRUE(maker->instantiate(instance, auto_resampler::make_preset({48000, 0, 0.5f})));
    dsp_chunk_list_impl list;
    list.add_chunk(chunk_at(44100, 10, 0.1));
    list.add_chunk(chunk_at(44100, 10, 0.2));
    list.add_chunk(chunk_at(22050, 10, 0.3));
    list.add_chunk(chunk_at(22050, 10, 0.4));
    // One list with two formats makes the rebuild happen inside a single run; END_OF_TRACK is
    // passed to see that the chains do not get it.
    instance->run(&list, metadb_handle_ptr(), dsp::END_OF_TRACK);
    ASSERT_EQ(list.get_count(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list.get_item(i)->get_sample_rate(), 48000u) << i;
        // relabel_dsp leaves the samples alone, so the values 0.1 to 0.4 prove the order. 0.1 * 3
        // is not exactly 0.3 in binary, a difference EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(list.get_item(i)->get_data()[0], 0.1 * (i + 1)) << i;
    }
    // One run per chain: the first drained before its rebuild, the end of
    // track never passed on.
    EXPECT_EQ(flags, (std::vector<uint32_t>{uint32_t(dsp::FLUSH), 0u}));
    // The old chain never sees audio of the new format.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"1:44100", "1:44100", "2:22050", "2:22050"}));
    // A list in the current format goes through in one run.
    list.remove_all();
    list.add_chunk(chunk_at(22050, 10, 0.5));
    instance->run(&list, metadb_handle_ptr(), 0);
    // Two runs from before plus this one; a rebuild would have added a FLUSH run as well.
    EXPECT_EQ(flags.size(), 3u);
}

} // namespace
