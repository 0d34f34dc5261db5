/*
 * Runs the DSP configuration manager against a temporary folder holding config.tlyn-dsp for the
 * active chain and dsp-presets for one file per preset. Tests change state through the manager, or
 * write files behind its back, then compare its answers with the files on disk, the announced
 * changes and the console lines. Chains from chain_of share one owner, so the data string is what
 * tells them apart. Save failures are provoked by putting a folder where a file should go.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "player/playback/dsp/dsp_chain_file.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

const GUID owner = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

dsp_chain_config_impl chain_of(const std::string& data, const char* name = nullptr) {
    dsp_chain_config_impl chain;
    chain.add_item(dsp_preset(owner, data.data(), data.size()), name);
    return chain;
}

// Keeps the item count of each announced chain, not its contents.
class recording_callback : public dsp_config_callback {
public:
    void on_chain_changed(const dsp_chain_config& chain) override { seen.push_back(chain.get_count()); }
    std::vector<std::size_t> seen;
};

class DspManager : public ::testing::Test {
protected:
    // Members are built before this body runs, so the manager already exists when the preset
    // folder is created.
    DspManager() { std::filesystem::create_directories(env.folder + "/dsp-presets"); }
    // Runs before env and manager are destroyed, so registered services are reset while both still
    // exist.
    ~DspManager() override { core().reset(); }

    // Gives the names in the manager's own index order; tests that care only about which presets
    // exist sort the result first.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < manager.get_preset_count(); ++i) {
            zcl::stringLite name;
            manager.get_preset_name(i, name);
            out.emplace_back(name.c_str());
        }
        return out;
    }
    void write_preset(const std::string& file, const dsp_chain_config& chain) {
        tlyn::exportDSP((env.folder + "/dsp-presets/" + file).c_str(), chain);
    }

    // env must stay declared before manager: the manager's initializer reads env.folder, and
    // reverse destruction keeps the folder's owner alive until the manager is gone.
    scope env;
    service_impl_single_t<tlyn::dsp_config_manager_impl> manager{env.folder};
};

TEST_F(DspManager, FirstStartHasAnEmptyChainAndSavingCreatesTheFile) {
    // Starts with one item, so the zero below shows that get_chain replaces the contents rather
    // than adding to them.
    dsp_chain_config_impl chain = chain_of("x");
    manager.get_chain(chain);
    EXPECT_EQ(chain.get_count(), 0u);
    manager.set_chain(chain_of("abc", "Gain"));
    const auto stored =
        tlyn::importDSP((env.folder + "/config.tlyn-dsp").c_str(), tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(stored.equals(chain_of("abc")));
}

TEST_F(DspManager, ChangesAreAnnouncedToEveryCallback) {
    service_ptr_t<recording_callback> callback = new service_impl_t<recording_callback>();
    core().add<dsp_config_callback>(callback);
    manager.set_chain(chain_of("a"));
    manager.set_chain(dsp_chain_config_impl());
    // Read straight after the calls, so the announcement must happen inside set_chain. The empty
    // chain is announced too, as 0.
    EXPECT_EQ(callback->seen, (std::vector<std::size_t>{1, 0}));
}

TEST_F(DspManager, NamesOfDspsNotInstalledSurviveAChainHandedBackWithoutNames) {
    manager.set_chain(chain_of("a", "Remembered name"));
    EXPECT_TRUE(manager.set_chain_as_is(chain_of("a", "Remembered name")));
    // Same owner, new data and no name. The stored file must still carry the earlier name, so a
    // missing name does not erase a known one.
    manager.set_chain(chain_of("b"));
    const auto stored =
        tlyn::importDSP((env.folder + "/config.tlyn-dsp").c_str(), tamberlyne_io::g_abort_dummy);
    EXPECT_STREQ(stored.get_name(0), "Remembered name");
}

TEST_F(DspManager, PresetExtensionIsComparedIgnoringCase) {
    write_preset("Bass.TLYN-DSP", chain_of("b"));
    // Ends in .bak, so it must not be listed; if it were, a third name would turn up beside Bass
    // and Treble.
    write_preset("Bass.tlyn-dsp.bak", chain_of("b"));
    write_preset("Treble.tlyn-dsp", chain_of("t"));
    auto listed = names();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Bass", "Treble"}));
}

TEST_F(DspManager, SavingUnderANameWithASlashUsesTheLookAlikeCharacter) {
    // A slash cannot be part of a file name, so U+2215 stands in for it. The second save maps to
    // the same file, which is why it counts as overwritten and the list stays at one entry.
    EXPECT_EQ(manager.save_preset("a/b", chain_of("1")), tlyn::dsp_preset_save::added);
    EXPECT_TRUE(std::filesystem::exists(env.folder + "/dsp-presets/a\u2215b.tlyn-dsp"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a\u2215b"}));
    EXPECT_EQ(manager.save_preset("a/b", chain_of("2")), tlyn::dsp_preset_save::overwritten);
    EXPECT_EQ(names().size(), 1u);
    EXPECT_TRUE(manager.load_preset(0).equals(chain_of("2")));
}

TEST_F(DspManager, AFailedPresetSaveIsReportedAsSuchWithAConsoleLine) {
    // A folder where the file should go: the rewrite cannot replace it.
    std::filesystem::create_directories(env.folder + "/dsp-presets/Blocked.tlyn-dsp/inside");
    EXPECT_EQ(manager.save_preset("Blocked", chain_of("1")), tlyn::dsp_preset_save::failed);
    // Asserted rather than expected, because the next line indexes the first console line.
    ASSERT_EQ(env.console_lines.size(), 1u);
    EXPECT_NE(env.console_lines[0].find("Could not save the DSP preset"), std::string::npos);
}

TEST_F(DspManager, AFailedChainSaveIsReportedButTheChainIsActive) {
    std::filesystem::create_directories(env.folder + "/config.tlyn-dsp/inside");
    // False means the file was not written; the chain is in use all the same, as get_chain shows
    // below.
    EXPECT_FALSE(manager.set_chain_as_is(chain_of("a")));
    ASSERT_EQ(env.console_lines.size(), 1u);
    EXPECT_NE(env.console_lines[0].find("Could not save the DSP chain"), std::string::npos);
    dsp_chain_config_impl active;
    manager.get_chain(active);
    EXPECT_TRUE(active.equals(chain_of("a")));
}

TEST_F(DspManager, SelectedPresetPrefersTheRememberedIndexThenTheName) {
    // Both presets hold equal chains, so comparing contents would stop at index 0. An answer of 1
    // can come only from what select_preset remembered.
    manager.save_preset("First", chain_of("same"));
    manager.save_preset("Second", chain_of("same"));
    manager.select_preset(1);
    EXPECT_EQ(manager.get_selected_preset(), 1) << "the remembered index wins over list order";

    // The list changes under the remembered index: the name still finds it.
    manager.save_preset("Other", chain_of("other"));
    EXPECT_TRUE(manager.delete_preset("First"));
    // Now index 1 holds "Other", which differs; "Second" moved to index 0.
    EXPECT_EQ(manager.get_selected_preset(), 0);
    zcl::stringLite name;
    manager.get_preset_name(0, name);
    EXPECT_STREQ(name.c_str(), "Second");
}

TEST_F(DspManager, SelectedPresetFallsBackToTheFirstEqualOne) {
    manager.save_preset("First", chain_of("same"));
    manager.save_preset("Second", chain_of("same"));
    // Sets the chain directly instead of selecting a preset, so the contents decide: both presets
    // match and the lower index, 0, is returned. With no match the result is -1.
    manager.set_chain(chain_of("same"));
    EXPECT_EQ(manager.get_selected_preset(), 0);
    manager.set_chain(chain_of("none of them"));
    EXPECT_EQ(manager.get_selected_preset(), -1);
}

TEST_F(DspManager, SelectingPastTheLastPresetActivatesAnEmptyChain) {
    manager.save_preset("Only", chain_of("x"));
    manager.select_preset(0);
    // The index equals the count, here 1, one past the last preset. It is accepted and means an
    // empty chain, which matches no preset.
    manager.select_preset(manager.get_preset_count());
    dsp_chain_config_impl active;
    manager.get_chain(active);
    EXPECT_EQ(active.get_count(), 0u);
    EXPECT_EQ(manager.get_selected_preset(), -1);
}

TEST_F(DspManager, SelectByNameIsExactAndCaseSensitive) {
    manager.save_preset("Loud", chain_of("loud"));
    EXPECT_FALSE(manager.select_preset_by_name("loud"));
    EXPECT_TRUE(manager.select_preset_by_name("Loud"));
    dsp_chain_config_impl active;
    manager.get_chain(active);
    EXPECT_TRUE(active.equals(chain_of("loud")));
}

TEST_F(DspManager, LiveDspCountsWhileHeld) {
    EXPECT_FALSE(manager.is_live_dsp_active());
    {
        // Each handle adds to a count. Releasing the first leaves one holder, so the state stays
        // active until second goes out of scope at the end of the block.
        service_ptr first = manager.acquire_live_dsp();
        service_ptr second = manager.acquire_live_dsp();
        EXPECT_TRUE(manager.is_live_dsp_active());
        first.release();
        EXPECT_TRUE(manager.is_live_dsp_active());
    }
    EXPECT_FALSE(manager.is_live_dsp_active());
}

TEST_F(DspManager, LegacyPresetListKeepsEntriesBeforeACutShortRecord) {
    class bytes : public tamberlyne_io::stream_reader {
    public:
        explicit bytes(std::string data) : m_data(std::move(data)) {}
        // Returns fewer bytes than asked near the end and 0 once used up; that short read is how a
        // cut-off record shows itself. m_pos never passes the data size, so the subtraction cannot
        // wrap.
        std::size_t read(void* buffer, std::size_t n, tamberlyne_io::abort_callback&) override {
            n = std::min(n, m_data.size() - m_pos);
            std::memcpy(buffer, m_data.data() + m_pos, n);
            m_pos += n;
            return n;
        }
        std::string m_data;
        std::size_t m_pos = 0;
    };
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string guid(reinterpret_cast<const char*>(&owner), 16);
    const std::string record = u32(1) + guid + u32(1) + "z";
    // Entry C has its name and GUID but promises 9 data bytes with none behind them. A and B are
    // complete by then and must already be saved as presets.
    bytes stream(u32(3) + u32(1) + "A" + record + u32(1) + "B" + record + u32(1) + "C" + u32(1) + guid +
                 u32(9));
    EXPECT_THROW(manager.import_legacy_presets(stream, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io);
    auto listed = names();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"A", "B"}));
}

} // namespace
