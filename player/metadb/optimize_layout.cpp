#include "player/metadb/optimize_layout.h"

#include <exception>

#include "foundation/zcl/paths.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/metadb/metadb_io.h"

namespace tlyn_metadb {

namespace {

service_factory_single_t<optimize_layout_commands, contextmenu_item> g_optimize_layout_commands;

void check_abort(tamberlyne_io::abort_callback& abort) {
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
}

uint64_t size_of(const std::string& path, bool& writable, tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::t_filestats stats;
    tamberlyne_io::filesystem::g_get_stats(path.c_str(), stats, writable, abort);
    return stats.m_size;
}

} // namespace

void optimize_layout_job::process(const std::string& path, tamberlyne_io::abort_callback& abort) {
    bool writable = false;
    const uint64_t old_size = size_of(path, writable, abort);
    if (!writable) throw std::runtime_error("File is read-only");
    uint64_t new_size = old_size;
    bool handled = false;
    service_enum_t<file_optimizer> optimizers;
    service_ptr_t<file_optimizer> optimizer;
    while (optimizers.next(optimizer)) {
        check_abort(abort);
        if (!optimizer->optimize(path.c_str(), m_minimize, abort)) continue;
        handled = true;
        ++m_processed;
        try {
            // The track database learns the file's new state.
            service_ptr_t<input_info_reader> reader;
            input_entry::g_open_for_info_read(reader, tamberlyne_io::file_ptr(), path.c_str(), abort);
            if (reader.is_valid() && m_hints.is_valid()) m_hints->add_hint_reader(path.c_str(), reader.get_ptr(), abort);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (...) {
        }
        new_size = size_of(path, writable, abort);
        if (new_size > old_size) {
            m_report += "Suspicious behavior: the file became larger instead of smaller.\n";
            m_report += path + "\n";
            m_report += "Old size: " + std::to_string(old_size) + " bytes, new size: " + std::to_string(new_size) +
                        " bytes\n\n";
        }
        break;
    }
    if (!handled) m_unsupported.push_back(path);
    m_total_old += old_size;
    m_total_new += new_size;
}

void optimize_layout_job::run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
    m_hints = metadb_io::get()->create_hint_list();
    const std::size_t n = m_paths.size();
    for (std::size_t d = 0; d < n; ++d) {
        check_abort(abort);
        const std::string& path = m_paths[d];
        status.show_item_path(path.c_str());
        status.report_progress(static_cast<uint32_t>(d * threaded_process_status::progress_max / n));
        try {
            process(path, abort);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const std::exception& e) {
            zcl::stringLite display;
            tamberlyne_io::filesystem::g_get_display_path(path.c_str(), display);
            m_report += "Could not process file:\n";
            m_report += display.c_str();
            m_report += "\nResult:\n";
            m_report += e.what();
            m_report += "\n\n";
        }
    }
    if (m_processed > 0) {
        m_report += m_processed == 1 ? std::string("1 file processed.") : std::to_string(m_processed) + " files processed.";
        m_report += "\n\n";
    }
    if (!m_unsupported.empty()) {
        m_report += "The following files are in unsupported formats or were not changed:\n";
        for (const std::string& path : m_unsupported)
            m_report += path + "\n";
        m_report += "\n";
    }
    if (m_total_old != 0 && m_total_new != 0) {
        if (m_total_new < m_total_old)
            m_report += "Total file size decreased by " + std::to_string(m_total_old - m_total_new) + " bytes.";
        else if (m_total_new > m_total_old)
            m_report += "Total file size increased by " + std::to_string(m_total_new - m_total_old) + " bytes.";
        else
            m_report += "Total file size did not change.";
        m_report += "\n\n";
    }
}

void optimize_layout_job::on_finish(platform::window_handle, bool aborted) {
    if (m_hints.is_valid()) m_hints->on_done();
    if (!aborted && !m_report.empty()) popup_message_show(m_report.c_str(), "Information", 0);
}

GUID optimize_layout_commands::item_guid(uint32_t index) {
    switch (index) {
    case 0: return command_plain;
    case 1: return command_minimize;
    default: tlyn_bug_check("optimize_layout_commands: no such command");
    }
}

void optimize_layout_commands::item_name(uint32_t index, zcl::string_base& out) {
    switch (index) {
    case 0: out.set_bounded("Optimize file layout"); return;
    case 1: out.set_bounded("Optimize file layout + minimize file size"); return;
    default: tlyn_bug_check("optimize_layout_commands: no such command");
    }
}

bool optimize_layout_commands::item_description(uint32_t index, zcl::string_base& out) {
    switch (index) {
    case 0:
        out.set_bounded("Optimizes file layout: removes excess padding and, if possible, moves the tags in front of "
                        "other content.");
        return true;
    case 1:
        out.set_bounded("Optimizes file layout: removes all padding and, if possible, moves the tags in front of "
                        "other content.");
        return true;
    default: tlyn_bug_check("optimize_layout_commands: no such command");
    }
}

bool optimize_layout_commands::any_optimizable(const metadb_handle_list_t& tracks) {
    std::vector<service_ptr_t<file_optimizer>> all;
    {
        service_enum_t<file_optimizer> optimizers;
        service_ptr_t<file_optimizer> optimizer;
        while (optimizers.next(optimizer))
            all.push_back(optimizer);
    }
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        const char* path = tracks[i]->get_location().get_path();
        const zcl::stringLite extension = zcl::file_path_ext(path);
        for (const auto& optimizer : all)
            if (optimizer->can_optimize(path, extension.c_str())) return true;
    }
    return false;
}

bool optimize_layout_commands::context_get_display(uint32_t, const metadb_handle_list_t& tracks, zcl::string_base&,
                                                   uint32_t& flags, const GUID&) {
    if (tracks.get_count() <= check_limit && !any_optimizable(tracks))
        flags |= contextmenu_display_flags::disabled_grayed;
    return true;
}

void optimize_layout_commands::context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID&) {
    if (index > 1) tlyn_bug_check("optimize_layout_commands: no such command");
    std::vector<std::string> paths;
    paths.reserve(tracks.get_count());
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        paths.emplace_back(tracks[i]->get_location().get_path());
    service_ptr_t<optimize_layout_job> job = new service_impl_t<optimize_layout_job>(std::move(paths), index == 1);
    threaded_process::g_run_modeless(job,
                                     threaded_process::flag_allow_abort | threaded_process::flag_progress_bar |
                                         threaded_process::flag_item_line,
                                     core_api::get_main_window(), "Optimizing files...");
}

} // namespace tlyn_metadb
