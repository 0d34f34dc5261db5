// The DSP manager: the user's active DSP chain, kept in "config.tlyn-dsp" in
// the profile folder, and the named chain presets in its "dsp-presets"
// folder; every change of the active chain is announced to the
// dsp_config_callback services.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "sdk/playback/dsp_config_manager.h"

namespace tamberlyne_io {
class stream_reader;
class abort_callback;
} // namespace tamberlyne_io

namespace tlyn {

// What saving a chain as a preset came to.
enum class dsp_preset_save {
    added,       // a new preset
    overwritten, // the name was a preset already; its file now holds the chain
    failed,      // nothing was written; a console line says why
};

// Main thread only (the service operations check it), except the live-DSP
// counter, which any thread may read. Nothing here locks: the chain, the
// preset list and the remembered selection belong to the main thread.
class dsp_config_manager_impl : public dsp_config_manager_v3 {
public:
    // profile_folder empty: the core's profile folder, read at first use.
    explicit dsp_config_manager_impl(std::string profile_folder = {});

    void get_chain(dsp_chain_config& out) override;
    void set_chain(const dsp_chain_config& chain) override;
    // The editor windows come from the user interface (dsp_chain_editor_ui);
    // without it configure_popup returns false and the embedded forms throw
    // zcl::exception_not_implemented.
    bool configure_popup(dsp_chain_config& chain, const platform::window_handle& parent,
                         const char* title) override;
    platform::window_handle configure_embedded(const dsp_chain_config& chain,
                                               const platform::window_handle& parent, int id,
                                               bool from_modal) override;
    void retrieve_embedded(const platform::window_handle& editor, dsp_chain_config& out) override;
    void change_embedded(const platform::window_handle& editor, const dsp_chain_config& chain) override;
    std::size_t get_preset_count() override;
    void get_preset_name(std::size_t index, zcl::string_base& out) override;
    void get_preset_data(std::size_t index, dsp_chain_config& out) override;
    void select_preset(std::size_t index) override;
    std::ptrdiff_t get_selected_preset() override;
    service_ptr acquire_live_dsp() override;
    bool is_live_dsp_active() override;

    // ---- For the preferences page, the output manager and the editor ----

    // Makes the chain active as it is (names included), saves and announces
    // it. False when the file could not be written (the chain is active all
    // the same; a console line says why).
    bool set_chain_as_is(const dsp_chain_config& chain);
    // Activates the preset of that exact name; false when there is none. The
    // remembered selection stays.
    bool select_preset_by_name(const char* name);
    // Index of the preset of that exact name, or -1.
    std::ptrdiff_t find_preset(const char* name);
    // The preset's chain; empty when its file cannot be read.
    dsp_chain_config_impl load_preset(std::size_t index);
    dsp_preset_save save_preset(const char* name, const dsp_chain_config& chain);
    // False when there is no such preset or its file cannot be removed.
    bool delete_preset(const char* name);
    // Tells the listeners of "core.dsp.presets" that the list changed.
    void announce_presets_changed();
    // The name a preset of that text is saved under.
    static zcl::stringLite safe_preset_name(const char* name);

    // Older configurations: the binary chain record and preset-list record.
    // Errors of the records throw; presets saved before stay.
    void import_legacy_chain(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort);
    void import_legacy_presets(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort);

    // Where things are kept.
    std::string chain_path();
    std::string presets_folder();
    std::string preset_path(const char* name);

private:
    void ensure_chain_loaded();
    void ensure_presets_listed();
    bool save_chain();
    void announce_chain();
    void make_active(dsp_chain_config_impl chain);
    void remember(std::ptrdiff_t index);
    std::string profile_folder();

    std::string m_profile_folder;
    dsp_chain_config_impl m_chain;
    bool m_chain_loaded = false;
    std::vector<std::string> m_presets;
    bool m_presets_listed = false;
    std::ptrdiff_t m_selected = -1;
    std::string m_selected_name;
    std::atomic<int> m_live{0};
};

// The chain editor windows, registered by the user-interface part of the
// module so that the manager itself needs no window system. Main thread.
struct dsp_chain_editor_ui {
    bool (*popup)(dsp_config_manager_impl& manager, dsp_chain_config& chain,
                  const platform::window_handle& parent, const char* title);
    platform::window_handle (*create)(dsp_config_manager_impl& manager, const dsp_chain_config& chain,
                                      const platform::window_handle& parent, int id, bool from_modal);
    void (*retrieve)(const platform::window_handle& editor, dsp_chain_config& out);
    void (*change)(const platform::window_handle& editor, const dsp_chain_config& chain);
};
// Kept, not copied; null takes the editor away.
void dsp_chain_editor_register(const dsp_chain_editor_ui* ui);

// The program's DSP manager (the registered service object).
dsp_config_manager_impl& dsp_config_manager_get_impl();

} // namespace tlyn
