// The shared settings of the setup objects, their modal run, and the kinds
// that run in the dialog helper: the request text, the helper process on a
// pool thread, and the answer delivered on the main thread.
#include "player/core/file_dialogs/file_dialog_setup_impl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/worker_process.h"
#include "foundation/zcl/stringLite.h"
#include "platform/system/known_folders.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/services/main_loop.h"
#include "player/core/startup/app_state.h"
#include "player/core/startup/startup_state.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/ui/popup_message.h"

namespace tlyn_core {

namespace {

// The helper's reply lines are read through a buffer of this size, and no
// line may be longer.
constexpr std::size_t reply_line_limit = 65536;

// The answer runSync waits for.
class sync_notify : public tlyn::fileDialogNotify {
public:
    void dialogCancelled() override { finish({}); }
    void dialogDone(const tlyn::array::ptr& result) override { finish(result); }

    bool done = false;
    tlyn::array::ptr result;
    app_mainloop_state loop_state;

private:
    void finish(const tlyn::array::ptr& answer) {
        if (done) return;
        done = true;
        result = answer;
        loop_state.quit_requested = 1;
    }
};

std::string native_form(const std::string& path) {
    zcl::stringLite native;
    try {
        if (tamberlyne_io::filesystem::g_get_native_path(path.c_str(), native)) return native.c_str();
    } catch (const std::exception&) {
        // A path no file system claims is sent as it was given.
    }
    return path;
}

// The user's Music folder, else the home folder: the first of them that is
// there; empty when neither is.
std::string user_start_folder() {
    std::vector<std::string> folders = platform::music_folders();
    folders.push_back(platform::home_folder());
    for (const std::string& folder : folders) {
        struct stat info {};
        if (!folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return folder;
    }
    return {};
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string> split_bars(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

std::string hex_of(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

// The helper could not be started; what() says why, for the user.
class helper_start_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the helper at path did not start, in the user's words.
std::string start_failure_reason(const std::string& path, const std::exception& e) {
    if (::access(path.c_str(), F_OK) != 0) return "it is missing";
    if (::access(path.c_str(), X_OK) != 0) return "it is not executable";
    return e.what();
}

// Runs one request in a new helper; the items of its reply. Throws
// helper_start_failure when the helper does not start, and what writing and
// reading throw. Pool thread.
tlyn::array::ptr ask_helper(const std::string& request) {
    tamberlyne_io::abort_callback& shutdown = async_task_manager::get()->get_shutdown_abort();
    if (shutdown.is_aborting()) throw tamberlyne_io::exception_aborted();
    // The shut-down token ends the blocking pipe reads.
    KV::waitable token(shutdown.get_abort_event());
    KV::abortScope scope(token);

    KV::workerProcessSpec spec;
    spec.program = dialog_helper_path();
    spec.arguments = {spec.program};
    spec.stdinMode = 2;
    spec.stdoutMode = 2;
    std::optional<KV::workerProcess> started;
    try {
        started.emplace(spec, true);
    } catch (const KV::user_abort&) {
        throw;
    } catch (const std::exception& e) {
        throw helper_start_failure(start_failure_reason(spec.program, e));
    }
    KV::workerProcess& helper = *started;
    helper.stdinPipe.write(request.data(), request.size());
    KV::streamInCache reply(helper.stdoutPipe, reply_line_limit);
    std::vector<service_ptr> items;
    for (;;) {
        const std::string line = KV::readLine(reply, reply_line_limit);
        if (line.empty()) break;
        items.push_back(tlyn::makeString(("file://" + line).c_str()));
    }
    helper.close();
    return tlyn::makeArrayFixed(std::move(items));
}

// Tells the user that no file dialog can be shown, through the message box
// service (none in a program without a user interface). Main thread.
void report_start_failure(const std::string& reason, platform::window_handle owner) {
    const std::string text = "The file dialog cannot be shown: the dialog helper " + dialog_helper_path() +
                             " cannot be started (" + reason + ").";
    console_broadcast(text.c_str());
    service_ptr_t<popup_message_v3> box;
    if (!std_api_try_get(box)) return;
    popup_message_v3::query q;
    q.title = "File dialog";
    q.message = text.c_str();
    q.buttons = popup_message_v3::buttonOK;
    q.defaultButton = popup_message_v3::buttonOK;
    q.icon = popup_icon::error;
    q.parent = owner;
    box->show_query_async(q);
}

// start_failure, when not empty, is why the helper did not start.
void deliver(const tlyn::array::ptr& result, platform::window_handle reenable,
             const tlyn::fileDialogNotify::ptr& notify, platform::window_handle owner,
             const std::string& start_failure) {
    if (core_api::is_shutting_down()) return;
    tlyn::postToMainThread([result, reenable, notify, owner, start_failure] {
        if (core_api::is_shutting_down()) return;
        if (!start_failure.empty()) report_start_failure(start_failure, owner);
        // A helper that failed may have left its owner disabled.
        if (reenable && result.is_empty()) ui::EnableWindow(ui::detail::to_hwnd(reenable), ui::TRUE);
        if (result.is_valid() && result->count() > 0)
            notify->dialogDone(result);
        else
            notify->dialogCancelled();
    });
}

} // namespace

file_dialog_setup_impl::file_dialog_setup_impl() : m_parent(core_api::get_main_window()) {}

int file_dialog_setup_impl::release() noexcept {
    const int now = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete this;
    return now;
}

bool file_dialog_setup_impl::service_query(service_ptr& out, const GUID& guid) {
    if (guid == tlyn::fileDialogSetup::class_guid || guid == tlyn::fileDialogSetup::legacy_class_guid) {
        out = static_cast<service_base*>(this);
        return true;
    }
    return false;
}

void file_dialog_setup_impl::setParent(platform::window_handle parent) {
    m_parent = owning_popup(parent);
}

tlyn::array::ptr file_dialog_setup_impl::runSync() {
    service_ptr_t<sync_notify> waiter = new service_impl_t<sync_notify>();
    run(waiter);
    while (!waiter->done) {
        app_mainloop(waiter->loop_state);
        // The program is quitting: the answer will not come.
        if (waiter->loop_state.quit_message_received) break;
    }
    return waiter->result;
}

platform::window_handle owning_popup(platform::window_handle window) {
    ui::HWND hwnd = ui::detail::to_hwnd(window);
    if (!ui::IsWindow(hwnd)) return window;
    while (ui::GetWindowLongPtr(hwnd, ui::GWL_STYLE) & ui::WS_CHILD) {
        ui::HWND parent = ui::GetParent(hwnd);
        if (!parent) break;
        hwnd = parent;
    }
    return ui::detail::to_handle(hwnd);
}

const char* out_of_proc_dialog::command() const {
    switch (m_kind) {
    case helper_dialog_kind::open:
        return "GetOpenFileName";
    case helper_dialog_kind::save:
        return "GetSaveFileName";
    case helper_dialog_kind::folder:
        break;
    }
    return "BrowseForFolder";
}

dialog_request_parameters out_of_proc_dialog::parameters() const {
    std::string directory = m_directory.empty() ? user_start_folder() : native_form(m_directory);
    if (!directory.empty() && directory.back() != '/') directory += '/';
    const std::size_t first = m_extension.find_first_not_of('.');
    const std::string extension = first == std::string::npos ? std::string() : m_extension.substr(first);
    int default_type = m_default_type;
    if (default_type == -1) {
        default_type = 0;
        if (!extension.empty()) {
            const std::vector<std::string> parts = split_bars(m_types);
            for (std::size_t pair = 0; pair * 2 + 1 < parts.size(); ++pair) {
                if (equal_ascii_nocase(parts[pair * 2 + 1], "*." + extension)) {
                    default_type = static_cast<int>(pair);
                    break;
                }
            }
        }
    }
    const std::string file_name = m_file_name.empty() ? std::string() : native_form(m_file_name);

    dialog_request_parameters out;
    if (m_multi && m_kind != helper_dialog_kind::save) out["multi"] = "";
    // The helper makes its dialog transient for the owner's window on the
    // desktop, so it is sent the X11 id of that window: 0 when the owner is
    // not shown there (no desktop, no such window).
    out["parent"] = hex_of(ui::gtk::native_window(ui::detail::to_hwnd(m_parent)));
    if (!m_title.empty()) out["title"] = m_title;
    if (m_kind == helper_dialog_kind::folder) {
        const std::string& folder = file_name.empty() ? directory : file_name;
        if (!folder.empty()) out["directory"] = folder;
        return out;
    }
    if (!file_name.empty()) out["filename"] = file_name;
    if (!directory.empty()) out["directory"] = directory;
    if (!m_types.empty()) {
        out["types"] = m_types;
        out["defaultType"] = std::to_string(default_type);
    }
    if (!extension.empty()) out["defaultExtension"] = extension;
    return out;
}

void out_of_proc_dialog::run(const tlyn::fileDialogNotify::ptr& notify) {
    run_out_of_proc(m_parent, command(), parameters(), notify);
}

std::string format_dialog_request(const char* command, const dialog_request_parameters& parameters) {
    std::string text = std::string(command) + "\r\n";
    for (const auto& [key, value] : parameters) {
        text += key;
        if (!value.empty()) text += "=" + value;
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

std::string dialog_helper_path() {
    const std::string& folder = g_startup_state().program_folder;
    if (!folder.empty()) return folder + "/tamHelper";
    // Before start-up has named the folder (a test program): this program's.
    std::string program(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
    program.resize(length > 0 ? std::size_t(length) : 0);
    const std::size_t slash = program.rfind('/');
    return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + "tamHelper";
}

void run_out_of_proc(platform::window_handle owner, const char* command,
                     const dialog_request_parameters& parameters, const tlyn::fileDialogNotify::ptr& notify) {
    const std::string request = format_dialog_request(command, parameters);
    platform::window_handle reenable;
    if (owner && ui::IsWindowEnabled(ui::detail::to_hwnd(owner))) reenable = owner;
    try {
        cpuThreadPoolRunSingle([request, reenable, notify, owner] {
            tlyn::array::ptr result;
            std::string start_failure;
            try {
                result = ask_helper(request);
            } catch (const helper_start_failure& e) {
                start_failure = e.what();
            } catch (const std::exception&) {
                // A helper that failed, ended early or answered too long a
                // line: the caller hears a cancel, the owner is enabled again.
            }
            deliver(result, reenable, notify, owner, start_failure);
        });
    } catch (const tamberlyne_io::exception_aborted&) {
        // The program is shutting down: nothing reaches the notify.
    }
}

} // namespace tlyn_core
