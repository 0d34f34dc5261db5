// Crash-report mode: the start after a crash completes the crash log with a
// description of the machine, asks the user whether to send it, sends it as
// a multipart form to the crash-report service and follows the service's
// reply (a help page to open, or a request to close).
//
// The dialog is a state object: its status text and buttons, pressed by its
// window on a desktop, by the tests, or by crash_report_main's question on
// standard input.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <thread>

#include "sdk/service/abort_callback.h"

namespace tlyn_core {

// The texts describing the machine, sent with a report. Filled at the start
// of crash-report mode; process-wide.
struct crash_system_info {
    std::string os;    // uname and /etc/os-release
    std::string cpu;   // describe_cpu()
    std::string audio; // output devices; may be empty
};
crash_system_info& crash_system_texts();
// Fills crash_system_texts() from this machine.
void fill_crash_system_texts();
// "<PRETTY_NAME of os_release>, <sysname> <release> <machine>": the OS text
// from the contents of /etc/os-release (may be empty).
std::string describe_os(const std::string& os_release);
// The output devices: "<output>: <device>" joined by "; ".
std::string describe_audio();

// The dialog's state. Owned by the thread that runs crash-report mode
// (the start-up thread); the upload thread touches only what is noted.
class crash_dialog {
public:
    crash_dialog(std::string report_path, std::string report_text, bool upload_allowed);
    ~crash_dialog();
    crash_dialog(const crash_dialog&) = delete;
    crash_dialog& operator=(const crash_dialog&) = delete;

    // The buttons. Send starts the upload only when uploads are allowed, the
    // report was not sent yet and no upload runs.
    void press_send();
    // Hands the report's folder to the desktop.
    void press_view();
    // Stops a running upload (and waits for it) and closes the dialog.
    void press_cancel();
    // Opens the help address.
    void press_help();
    // Waits for a running upload and handles its result as its finished
    // message would. Nothing happens when none runs.
    void wait_for_upload();
    // Called on the upload thread once an upload has its result, so that a
    // window can ask for wait_for_upload on its own thread. Not while an
    // upload runs.
    void set_upload_done(std::function<void()> fn) { m_upload_done = std::move(fn); }

    const std::string& status() const { return m_status; }
    bool send_enabled() const { return m_send_enabled; }
    const std::string& cancel_label() const { return m_cancel_label; }
    bool closed() const { return m_closed; }
    bool sent() const { return m_sent; }
    bool uploading() const { return m_thread.joinable(); }
    const std::string& help_address() const { return m_help_address; }
    const std::string& error_text() const { return m_error_text; }

    // The upload itself (the upload thread): 1 on success with reply_text
    // set, 0 on failure with error_text set.
    int upload_crash_report();

private:
    void finish_upload(int result);
    void run_reply_actions();
    void open_address(const std::string& address);

    std::function<void()> m_upload_done;
    const std::string m_report_path;
    const std::string m_report_text;
    const bool m_upload_allowed;
    bool m_sent = false;
    bool m_closed = false;
    bool m_send_enabled;
    std::string m_status;
    std::string m_cancel_label = "Cancel";
    std::string m_help_address;
    // Written by the upload thread before it ends, read after joining it.
    std::string m_error_text;
    std::string m_reply_text;
    std::thread m_thread;
    int m_result = 0; // the thread's exit code
    tamberlyne_io::abort_callback_impl m_abort;
};

// Runs crash-report mode for the report at report_path on the calling
// thread: appends the machine description to the report, reads it back and
// runs the dialog, whose question is asked on `in` / `out` (stdin and stdout
// in the program). Sending is always asked for; ask_first false only makes
// sending the suggested answer. Throws the I/O error when the description
// cannot be appended; returns quietly when the report cannot be read.
void crash_report_main(const std::string& report_path, bool ask_first, std::istream& in, std::ostream& out);

// Whether the core component still has its own name (the check start-up
// makes before crash-report mode).
bool core_name_unaltered();

} // namespace tlyn_core
