// The ReplayGain popup's lossless gain commands: apply gain to files and the
// Opus header gain, each with a variant that runs with the last saved
// options without asking. Main thread.
#include <string>

#include "platform/ui/core/state.h"
#include "player/tools/gain/gain_job_program.h"
#include "player/tools/gain/gain_options_dialog.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/contextmenu.h"

namespace lossless_gain {
namespace {

struct command_text {
    GUID guid;
    const char* name;
    const char* description;
};

class gain_commands : public contextmenu_item_simple {
public:
    gain_commands(gain_form form, command_text prompt, command_text saved)
        : m_form(form), m_items{prompt, saved} {}

    uint32_t item_count() override { return 2; }
    GUID item_guid(uint32_t index) override { return m_items[index & 1].guid; }
    void item_name(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(m_items[index & 1].name);
    }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded("ReplayGain"); }
    bool item_description(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(m_items[index & 1].description);
        return true;
    }
    uint32_t item_state(uint32_t index) override { return index == 0 ? state_default_on : state_default_off; }

    bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base&, uint32_t&,
                             const GUID&) override {
        if (!eligible(tracks)) return false;
        return index == 0 || gain_settings_saved(m_form);
    }
    void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID&) override {
        if (!eligible(tracks)) return;
        if (index == 1 && gain_settings_saved(m_form)) {
            const apply_gain_settings saved = gain_settings_load(m_form);
            if (m_form == gain_form::opus)
                start_opus_gain_job(tracks, saved);
            else
                start_apply_gain_job(tracks, saved);
            return;
        }
        open_gain_options_dialog(m_form, ui::detail::to_hwnd(core_api::get_main_window()),
                                 gain_dialog_env_for(m_form, tracks));
    }

private:
    bool eligible(const metadb_handle_list_t& tracks) {
        return m_form == gain_form::opus ? opus_gain_eligible(tracks) : apply_gain_eligible(tracks);
    }
    gain_form m_form;
    command_text m_items[2];
};

class apply_gain_commands : public gain_commands {
public:
    apply_gain_commands()
        : gain_commands(
              gain_form::apply_gain,
              {{0x2D12FCF4, 0x1C83, 0x4839, {0xA9, 0x79, 0x28, 0x71, 0x0E, 0x7A, 0xD5, 0xD5}},
               "Apply ReplayGain to files...",
               "Applies ReplayGain to the selected files by changing their audio data. Only some formats are "
               "supported. This alters the files and cannot be undone."},
              {{0x237468B5, 0x0D7B, 0x45DF, {0xA3, 0x27, 0x37, 0xDF, 0xD9, 0x14, 0x39, 0x79}},
               "Apply ReplayGain to files (no prompt, using last settings)",
               "Applies ReplayGain to the selected files by changing their audio data, using the last "
               "settings "
               "without asking. This alters the files and cannot be undone."}) {}
};

class opus_gain_commands : public gain_commands {
public:
    opus_gain_commands()
        : gain_commands(
              gain_form::opus,
              {{0x4F37C88B, 0x76C0, 0x417D, {0xBB, 0x33, 0xB0, 0x08, 0x04, 0xDE, 0x19, 0x69}},
               "Control Opus header gain...",
               "Sets the gain in the Opus header, which makes the sound louder or quieter. Only the Opus "
               "format is supported."},
              {{0x80B60B5A, 0x6155, 0x4811, {0xA4, 0x0A, 0xEA, 0xA1, 0x48, 0x0A, 0x2E, 0xA7}},
               "Control Opus header gain (no prompt, using last settings)",
               "Sets the gain in the Opus header using the last settings without asking."}) {}
};

service_factory_single_t<apply_gain_commands, contextmenu_item> g_apply_gain_commands;
service_factory_single_t<opus_gain_commands, contextmenu_item> g_opus_gain_commands;

} // namespace
} // namespace lossless_gain
