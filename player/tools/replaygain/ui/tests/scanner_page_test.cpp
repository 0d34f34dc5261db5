// The ReplayGain Scanner page inside the Preferences dialog, driven as a
// user drives it, over a real configuration store and a test resampler
// whose configuration popup the test scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/dialogs.h"
#include "player/tools/replaygain/meters/loudness_meter.h"
#include "player/tools/replaygain/scan_commands.h"
#include "player/tools/replaygain/ui/scanner_page.h"
#include "sdk/playback/dsp.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/test_core_api.h"

namespace {

namespace r = tlyn_shell::res;

// Serves as both the entry's identity in get_guid() and the owner stamped on its presets by
// create_preset(), so the two must stay the same value for a stored preset to be matched to this
// entry.
constexpr GUID smooth_guid = {0x5A5A0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// A resampler whose presets carry the target rate; its popup doubles the
// first byte when accepted.
class smooth_resampler : public resampler_entry {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Smooth resampler"); }
    // The default preset carries rate 1, which no test expects, so it cannot be mistaken for a
    // preset built for a real rate such as 44100.
    bool get_default_preset(dsp_preset& out) override { return create_preset(out, 1, 0.0f); }
    // These tests never process audio; the entry supplies only a name, presets and a popup.
    bool instantiate(service_ptr_t<dsp>&, const dsp_preset&) override { return false; }
    GUID get_guid() override { return smooth_guid; }
    bool have_config_popup() override { return true; }
    // Counts every call, refused ones included. A refusal returns before the preset is touched; an
    // accepted call writes back twice the rate, so 96000 becomes 192000.
    bool show_config_popup(dsp_preset& preset, const core_window_handle&) override {
        ++popups;
        if (!accept) return false;
        const uint32_t rate = rate_of(preset) * 2;
        preset.set_data(&rate, sizeof rate);
        return true;
    }
    bool is_conversion_supported(unsigned, unsigned) override { return true; }
    // The preset data is just the four raw bytes of the destination rate, which rate_of() reads
    // back. The last argument has no effect.
    bool create_preset(dsp_preset& out, unsigned destination, float) override {
        out.set_owner(smooth_guid);
        const uint32_t rate = destination;
        out.set_data(&rate, sizeof rate);
        return true;
    }
    float get_priority() override { return 1.0f; }

    // Returns 0 unless the data is exactly four bytes long, so a preset of another layout fails a
    // rate comparison instead of being read out of bounds.
    static uint32_t rate_of(const dsp_preset& p) {
        uint32_t rate = 0;
        if (p.get_data_size() == sizeof rate) std::memcpy(&rate, p.get_data(), sizeof rate);
        return rate;
    }
    // Tests set this to false before clicking Configure to play a user who cancels the popup.
    bool accept = true;
    int popups = 0;
};

// Agrees to a restart and does nothing for the other requests, so applying options neither waits
// for an answer nor touches playback or a library.
class no_restart_program final : public tlyn_shell::preferences_program {
public:
    bool confirm_restart(ui::HWND) override { return true; }
    void acquire_transaction() override {}
    void release_transaction() override {}
    bool is_exiting() override { return false; }
    void restart_playback() override {}
    void save_configuration() override {}
    void refresh_library() override {}
};

// Builds a fresh store, page and preferences tree for each test and installs them through
// process-wide hooks, which the destructor must put back. Tests store their starting options
// first, then call open(), then drive the controls through drv.
class ReplayGainScannerPage : public ::testing::Test {
protected:
    ReplayGainScannerPage() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tam_rg_page_XXXXXX";
        folder = ::mkdtemp(pattern);
        config_store_impl::options opts;
        opts.folder = folder;
        // Runs posted work at once on the calling thread, so nothing from the store is left
        // waiting for a loop to deliver it.
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        core.add<console_sink>(service_ptr_t<console_sink>(&console));
        core.add<preferences_page>(service_ptr_t<preferences_page>(&page));
        core.add<preferences_branch>(service_ptr_t<preferences_branch>(&tools));
        core.add<dsp_entry>(service_ptr_t<dsp_entry>(&smooth));
        // The services are registered before the swap, and the option setters below run after it,
        // so they work with the test core in place.
        saved = g_core_api;
        g_core_api = &core;
        // Each test starts from the defaults, whatever the last one stored.
        rg_quiet_set(false);
        rg_album_pattern_set(rg_album_pattern_default);
        rg_meter_settings defaults;
        rg_meter_options_write(defaults);
        tlyn_shell::set_preferences_program(&program);
        // Has the driver create the dialog, which lets drv find its controls. The lambda captures
        // this, so the destructor must clear it before the fixture goes.
        tlyn_shell::set_preferences_dialog_creator(
            [this](ui::HINSTANCE module, int id, ui::HWND owner, ui::DLGPROC proc, ui::LPARAM param) {
                return drv.window({.dialog = id, .module = module, .owner = owner, .proc = proc, .param = param});
            });
    }
    ~ReplayGainScannerPage() override {
        // The window goes first, while the page, program and core it may still call exist; the
        // hooks and the global core are undone only after the pump.
        if (ui::HWND open = tlyn_shell::preferences_dialog_window()) ui::DestroyWindow(open);
        drv.pump();
        tlyn_shell::set_preferences_dialog_creator(nullptr);
        tlyn_shell::set_preferences_program(nullptr);
        g_core_api = saved;
        // With an error code remove_all reports failure without throwing, which would end the
        // process from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test's body carries on after a failure here.
    void open() {
        tlyn_shell::preferences_dialog_open(rg_scanner_page_guid);
        ASSERT_TRUE(tlyn_shell::preferences_dialog_window());
        drv.pump();
    }

    // Reads the current settings and changes two fields, so the write leaves the other meter
    // options as they were.
    static void store_true_peak(int64_t factor, std::vector<dsp_preset> chain) {
        rg_meter_settings o = rg_meter_settings_read();
        o.true_peak_factor = factor;
        o.true_peak_chain = std::move(chain);
        rg_meter_options_write(o);
    }

    std::string folder;
    service_ptr_t<config_store_impl> store;
    service_impl_single_t<tam_testing::captured_console> console;
    service_impl_single_t<rg_scanner_page_service> page;
    // Supplies the branch the page hangs under, placed directly below the preferences root.
    service_impl_single_t<preferences_branch_impl> tools{rg_scanner_page_parent, preferences_root_guid, "Tools"};
    service_impl_single_t<smooth_resampler> smooth;
    no_restart_program program;
    ui::test::Driver drv;
    // Declared after the services registered with it, so it is destroyed before them.
    tam_testing::test_core_api core;
    core_api_interface* saved = nullptr;
};

TEST_F(ReplayGainScannerPage, OpensUnderToolsWithTheStoredOptions) {
    rg_quiet_set(true);
    store_true_peak(8, {});
    open();
    EXPECT_EQ(drv.tree(r::preferences_tree).selected(), "ReplayGain Scanner");
    EXPECT_TRUE(drv.checked(rg_page_quiet));
    EXPECT_TRUE(drv.checked(rg_page_ebu_r128));
    EXPECT_FALSE(drv.checked(rg_page_classic));
    EXPECT_TRUE(drv.checked(rg_page_downsample));
    EXPECT_FALSE(drv.checked(rg_page_true_peak));
    // Automatic choices come first, followed by the registered resampler; the driver selects rows
    // by these exact texts.
    EXPECT_EQ(drv.rows(rg_page_downsample_dsp),
              (std::vector<std::string>{"Automatic selection", "Smooth resampler"}));
    EXPECT_EQ(drv.rows(rg_page_true_peak_dsp),
              (std::vector<std::string>{"Automatic 2x oversampling", "Automatic 4x oversampling",
                                        "Automatic 8x oversampling", "Smooth resampler"}));
    EXPECT_EQ(drv.text(rg_page_true_peak_dsp), "Automatic 8x oversampling");
    // Both lists stand on an automatic choice, which has no preset to configure.
    EXPECT_FALSE(drv.enabled(rg_page_true_peak_configure));
    EXPECT_FALSE(drv.enabled(rg_page_downsample_configure));
    EXPECT_EQ(drv.text(rg_page_album_pattern), "%album artist% | %date% | %album%");
    // Filling the controls from the store must not count as a change by the user.
    EXPECT_FALSE(drv.enabled(r::preferences_apply));
    drv.lint_layout();
}

TEST_F(ReplayGainScannerPage, ApplyStoresEveryOption) {
    open();
    drv.check(rg_page_quiet, true);
    EXPECT_TRUE(drv.checked(rg_page_quiet));
    drv.pump();
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.click(rg_page_classic);
    drv.check(rg_page_downsample, false);
    drv.check(rg_page_true_peak, true);
    drv.select(rg_page_downsample_dsp, "Smooth resampler");
    EXPECT_TRUE(drv.enabled(rg_page_downsample_configure));
    drv.select(rg_page_true_peak_dsp, "Smooth resampler");
    // The popup doubles the rate once, so the 192000 expected below means the page handed it a
    // preset built for 96000. The downsample preset is never configured and keeps its 44100.
    drv.click(rg_page_true_peak_configure);
    EXPECT_EQ(smooth.popups, 1);
    // The field opens with the default pattern, so it is emptied to make the typed text the whole
    // value.
    ui::SetWindowText(drv.item(rg_page_album_pattern), "");
    drv.type(rg_page_album_pattern, "%album%");
    drv.click(r::preferences_apply);
    EXPECT_FALSE(drv.enabled(r::preferences_apply));

    EXPECT_TRUE(rg_quiet_get());
    EXPECT_EQ(rg_album_pattern_get(), "%album%");
    const rg_meter_settings o = rg_meter_settings_read();
    EXPECT_TRUE(o.classic_mode);
    EXPECT_FALSE(o.downsample);
    EXPECT_TRUE(o.true_peak);
    // The size is asserted fatally because the next line indexes the chain.
    ASSERT_EQ(o.downsample_chain.size(), 1u);
    EXPECT_EQ(smooth_resampler::rate_of(o.downsample_chain[0]), 44100u);
    ASSERT_EQ(o.true_peak_chain.size(), 1u);
    EXPECT_EQ(o.true_peak_chain[0].get_owner(), smooth_guid);
    EXPECT_EQ(smooth_resampler::rate_of(o.true_peak_chain[0]), 192000u) << "the configured preset";
}

TEST_F(ReplayGainScannerPage, AStoredResamplerIsShownAndAnAutomaticChoiceStoresItsFactor) {
    dsp_preset stored;
    smooth.create_preset(stored, 96000, 0.0f);
    // A factor and a chain are both stored; the list must show the chain's resampler and not the
    // 2x entry.
    store_true_peak(2, {stored});
    open();
    EXPECT_EQ(drv.text(rg_page_true_peak_dsp), "Smooth resampler");
    EXPECT_TRUE(drv.enabled(rg_page_true_peak_configure));
    smooth.accept = false;
    drv.click(rg_page_true_peak_configure);
    EXPECT_FALSE(drv.enabled(r::preferences_apply)) << "a refused popup changes nothing";
    // Going back to an automatic choice must do two things on Apply: store its factor, 4, and
    // empty the chain that held the resampler.
    drv.select(rg_page_true_peak_dsp, "Automatic 4x oversampling");
    EXPECT_FALSE(drv.enabled(rg_page_true_peak_configure));
    drv.click(r::preferences_apply);
    const rg_meter_settings o = rg_meter_settings_read();
    EXPECT_EQ(o.true_peak_factor, 4);
    EXPECT_TRUE(o.true_peak_chain.empty());
}

TEST_F(ReplayGainScannerPage, ResetThenApplyStoresFactorTwoAndEmptyChains) {
    dsp_preset stored;
    smooth.create_preset(stored, 44100, 0.0f);
    rg_meter_settings o = rg_meter_settings_read();
    o.downsample_chain = {stored};
    o.classic_mode = true;
    rg_meter_options_write(o);
    rg_quiet_set(true);
    rg_album_pattern_set("%artist%");
    open();
    // Leaves an unapplied choice on the page as well, so the reset has to discard both this and
    // the stored values.
    drv.select(rg_page_true_peak_dsp, "Smooth resampler");
    drv.click(r::preferences_reset_page);
    drv.pump();
    EXPECT_EQ(drv.text(rg_page_true_peak_dsp), "Automatic 2x oversampling");
    EXPECT_EQ(drv.text(rg_page_downsample_dsp), "Automatic selection");
    EXPECT_FALSE(drv.enabled(rg_page_true_peak_configure));
    // The reset changes only the controls, which now differ from the stored options; the store
    // follows on Apply.
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.click(r::preferences_apply);
    o = rg_meter_settings_read();
    EXPECT_EQ(o.true_peak_factor, 2);
    EXPECT_TRUE(o.true_peak_chain.empty());
    EXPECT_TRUE(o.downsample_chain.empty());
    EXPECT_FALSE(o.classic_mode);
    EXPECT_TRUE(o.downsample);
    EXPECT_FALSE(o.true_peak);
    EXPECT_FALSE(rg_quiet_get());
    EXPECT_EQ(rg_album_pattern_get(), "%album artist% | %date% | %album%");
}

} // namespace
