// The setup objects of the file-dialog service: the settings every kind
// shares, the modal run on a nested main loop, and the three kinds that run
// in the dialog helper program. Main thread, except where a function says
// otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/system/main_loop.h"
#include "sdk/ui/file_dialog.h"

namespace tlyn_core {

// The settings and the modal run; a kind adds run(). Counted by itself
// (made with new, gone with the last release), since its query answers the
// older class too.
class file_dialog_setup_impl : public tlyn::fileDialogSetup {
public:
    // The owner starts as the main window.
    file_dialog_setup_impl();
    virtual ~file_dialog_setup_impl() = default;

    int add_ref() noexcept override { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int release() noexcept override;
    bool service_query(service_ptr& out, const GUID& guid) override;

    void setTitle(const char* title) override { m_title = title ? title : ""; }
    void setMultiSelect(int multi) override { m_multi = multi; }
    void setFileTypes(const char* types) override { m_types = types ? types : ""; }
    void setDefaultType(int index) override { m_default_type = index; }
    void setDefaultExtension(const char* extension) override { m_extension = extension ? extension : ""; }
    void setDirectory(const char* folder) override { m_directory = folder ? folder : ""; }
    void setFileName(const char* name) override { m_file_name = name ? name : ""; }
    void setParent(platform::window_handle parent) override;
    void reserved() override {}
    bool query() override { return false; }
    // Runs run() with a notify of its own and the main loop until it hears
    // the end; the result, or null after a cancel. Never inside a
    // no_modal_ops_scope (the fatal check).
    tlyn::array::ptr runSync() override;

    platform::window_handle parent() const { return m_parent; }
    const std::string& title() const { return m_title; }
    const std::string& file_name() const { return m_file_name; }

protected:
    std::atomic<int32_t> m_count{0};
    int m_multi = 0;
    platform::window_handle m_parent;
    std::string m_title;
    std::string m_types;
    std::string m_extension;
    std::string m_directory;
    std::string m_file_name;
    int m_default_type = -1;
};

// The pop-up window that holds the window (itself when it is one); the
// handle as it is when it names no window of the layer.
platform::window_handle owning_popup(platform::window_handle window);

// What the helper program is asked: a command and its parameters.
using dialog_request_parameters = std::unordered_map<std::string, std::string>;

// The three kinds the dialog helper runs.
enum class helper_dialog_kind { open, save, folder };

class out_of_proc_dialog final : public file_dialog_setup_impl {
public:
    explicit out_of_proc_dialog(helper_dialog_kind kind) : m_kind(kind) {}
    // Sends the request and returns at once; the notify hears the answer on
    // the main thread, unless the program shuts down first.
    void run(const tlyn::fileDialogNotify::ptr& notify) override;

    // The command and parameters run() sends. A dialog given no folder
    // starts in the user's Music folder, else the home folder: left to the
    // chooser, it would open on its recent files, and a save chooser in the
    // program's folder, where the player runs.
    const char* command() const;
    dialog_request_parameters parameters() const;

private:
    helper_dialog_kind m_kind;
};

// The request as the helper reads it: the command, one line per parameter
// ("key=value", or the key alone for an empty value), and an empty line,
// every line ended by CR LF.
std::string format_dialog_request(const char* command, const dialog_request_parameters& parameters);

// The helper program: tamHelper in the program's own folder.
std::string dialog_helper_path();

// Sends the request to a new helper process on a pool thread and delivers
// its answer to notify on the main thread. The owner is enabled again after
// a failure when it was enabled now. Main thread.
void run_out_of_proc(platform::window_handle owner, const char* command,
                     const dialog_request_parameters& parameters, const tlyn::fileDialogNotify::ptr& notify);

} // namespace tlyn_core
