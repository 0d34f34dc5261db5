// The "Optimize file layout" context-menu commands: the selected tracks'
// files are handed to the format optimizers (file_optimizer services) on a
// worker behind a progress window, and a report of what changed is shown at
// the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/ui/contextmenu.h"
#include "sdk/metadb/metadb.h"
#include "sdk/threads/threaded_process.h"

namespace tlyn_metadb {

// One run over a list of paths (one entry per selected track, in order).
class optimize_layout_job : public threaded_process_callback {
public:
    optimize_layout_job(std::vector<std::string> paths, bool minimize)
        : m_paths(std::move(paths)), m_minimize(minimize) {}

    // Worker thread. Each path in turn: the first optimizer that handles it
    // counts it as processed and the track database reads its info again;
    // one that none handles is listed as unsupported; a failure adds its own
    // block to the report. exception_aborted ends the run.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override;
    // Main thread. Commits what the track database was told and, unless the
    // user aborted, shows the report.
    void on_finish(platform::window_handle window, bool aborted) override;

    // The report so far (UTF-8). Read after the run.
    const std::string& report() const { return m_report; }

private:
    void process(const std::string& path, tamberlyne_io::abort_callback& abort);

    std::vector<std::string> m_paths;
    bool m_minimize;
    std::string m_report;
    service_ptr_t<metadb_hint_list> m_hints;
    std::size_t m_processed = 0;
    uint64_t m_total_old = 0;
    uint64_t m_total_new = 0;
    std::vector<std::string> m_unsupported;
};

// Two commands under Utilities: plain (index 0) removes excess padding,
// minimize (index 1) all of it.
class optimize_layout_commands : public contextmenu_item_simple {
public:
    static constexpr GUID command_plain = {
        0x5F44341B, 0xC486, 0x4A41, {0xAB, 0x9E, 0xED, 0xB1, 0x3D, 0x20, 0x6A, 0x16}};
    static constexpr GUID command_minimize = {
        0x393001C0, 0xD599, 0x4BF7, {0x83, 0x7E, 0x5E, 0x0D, 0xBB, 0x93, 0xDE, 0x28}};
    // Up to this many tracks the command is greyed when no optimizer takes
    // any of them; above it nothing is checked.
    static constexpr std::size_t check_limit = 100;

    uint32_t item_count() override { return 2; }
    GUID item_guid(uint32_t index) override;
    void item_name(uint32_t index, zcl::string_base& out) override;
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded("Utilities"); }
    bool item_description(uint32_t index, zcl::string_base& out) override;
    bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label,
                             uint32_t& flags, const GUID& caller) override;
    // Starts the job behind a modeless progress window.
    void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;

    // Whether any optimizer may take any of the tracks' files.
    static bool any_optimizable(const metadb_handle_list_t& tracks);
};

} // namespace tlyn_metadb
