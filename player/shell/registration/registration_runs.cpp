// Registration runs: the start-up job, the run the preferences ask for, the
// question after a refusal and "/exportshelldata".
#include "player/shell/registration/registration_runs.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/system_error.h"
#include "platform/shared/text.h"
#include "platform/system/file_replace.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/registration/registration_data.h"
#include "player/shell/registration/registry_utils.h"
#include "player/shell/registration/shell_data_file.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/ui/popup_message.h"

// Brings the registry in line with the registration plan, from a pool job at start-up or from a
// direct call. Both paths meet in run_associations_updater, which holds one lock while it builds
// the data, compares it with the registry and, on a difference, passes a temporary file to the
// launcher. Failures travel as exceptions: a refusal at start-up becomes a question on the main
// thread, other errors become a console line. The command-line export stands apart from these runs
// and takes no lock here.
extern char** environ;

// {317C4691-2C17-459F-B040-99A8EAFC7992}
config_bool_value cfg_register_types_on_startup(
    {0x317C4691, 0x2C17, 0x459F, {0xB0, 0x40, 0x99, 0xA8, 0xEA, 0xFC, 0x79, 0x92}}, true);

namespace {

constexpr const char* failure_label = "Unable to register as the default program";

class spawning_launcher final : public associations_updater_launcher {
public:
    void run(const std::string& updater, const std::string& data_file, core_window_handle) override {
        // argv takes pointers to writable characters, so the constant arguments are copied into
        // strings that live until the updater has ended.
        std::string program = updater, argument = data_file;
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns its error number instead of setting errno, so the returned value is
        // the one to translate.
        if (int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ))
            throw exception_win32(uWin32ErrorFromErrno(error));
        int status = 0;
        // The caller deletes the data file as soon as run returns, so an interrupted wait must be
        // resumed or the updater could lose its input.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
};

spawning_launcher g_spawning_launcher;
// Atomic because runs load it on pool threads. The pointer is not owned: a launcher that is set
// here must outlive every run that may use it.
std::atomic<associations_updater_launcher*> g_launcher{&g_spawning_launcher};

// Runs are one at a time: two updaters writing the same hive would only
// repeat each other's work.
std::mutex g_run_lock;

// The folder for the temporary data file: the user's private runtime folder,
// else the temporary folder.
std::string temporary_folder() {
    // Relative values are passed over, so the file's place never depends on the current folder.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* value = std::getenv(name); value && *value == '/') return value;
    return "/tmp";
}

// A new file only its owner can read or write (mkstemp makes it 0600),
// removed when this goes.
class temporary_data_file {
public:
    explicit temporary_data_file(const std::string& bytes) {
        path = temporary_folder() + "/haxXXXXXX";
        // mkstemp replaces the six X characters in place, so from here on path holds the real name
        // that the updater receives.
        const int fd = ::mkstemp(path.data());
        if (fd < 0) throw exception_win32(uWin32ErrorFromErrno(errno));
        int error = platform::write_all(fd, bytes.data(), bytes.size());
        // An error from close counts too, since some write failures show only there, but it does
        // not hide an earlier error from writing.
        if (::close(fd) != 0 && !error) error = errno;
        // The destructor does not run for an object whose constructor throws, so the file has to
        // be removed here.
        if (error) {
            ::unlink(path.c_str());
            throw exception_win32(uWin32ErrorFromErrno(error));
        }
    }
    ~temporary_data_file() { ::unlink(path.c_str()); }
    temporary_data_file(const temporary_data_file&) = delete;
    temporary_data_file& operator=(const temporary_data_file&) = delete;

    std::string path;
};

// Yes/No box without an icon; the answer 6 is Yes.
constexpr unsigned message_box_yes_no = 4;
constexpr int answer_yes = 6;

void report_failure(const std::exception& e) {
    console_broadcast((std::string(failure_label) + ": " + e.what()).c_str());
}

class initquit_defaultprograms : public initquit {
public:
    void on_init() override { register_file_types_on_startup(); }
};

service_factory_single_t<initquit_defaultprograms> g_initquit_defaultprograms;

// Claims its switch in any letter case and asks for the file arguments that go with it; each path
// received is exported to separately.
class exportshelldata_handler : public commandline_handler {
public:
    result on_token(const char* token) override {
        return stricmp_utf8(token, "/exportshelldata") == 0 ? collect_files : not_handled;
    }
    void add_file_argument(const char* path) override { export_shell_data(path); }
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};

service_factory_single_t<exportshelldata_handler> g_exportshelldata_handler;

} // namespace

void associations_updater_launcher_set(associations_updater_launcher* launcher) {
    g_launcher = launcher ? launcher : &g_spawning_launcher;
}

bool run_associations_updater(core_window_handle owner, const std::string& program_path) {
    // The lock covers the comparison as well as the updater. A run that had to wait therefore sees
    // the registry as the previous run left it, and can often return without starting a second
    // updater.
    std::lock_guard<std::mutex> one_at_a_time(g_run_lock);
    const shell_registration_data data = shell_registration_data::build(program_path);
    const platform::registry_hives hives = shell_registry_hives();
    // Both must hold to skip the updater: a correct plan is not enough if the shell extension is
    // registered from another folder.
    if (shell_extension_registered_here(hives, platform::registry_root::local_machine, program_path) &&
        registry_plan_verify(data, hives))
        return true;
    const std::string bytes = shell_data_file_build(data);
    // Created after the lock and so destroyed before it is released; the file is also gone when
    // the launcher throws.
    temporary_data_file file(bytes);
    if (!owner) owner = core_api::get_main_window();
    g_launcher.load()->run(shell_path_folder(program_path) + associations_updater_name, file.path, owner);
    // True means that no step threw. It does not say that the registry now matches the plan, since
    // the updater's exit status is not examined.
    return true;
}

bool run_associations_updater(core_window_handle owner) {
    return run_associations_updater(owner, shell_registration_data::build_program_path());
}

bool register_file_types_reporting(core_window_handle owner, const std::string& program_path) {
    try {
        return run_associations_updater(owner, program_path);
    } catch (const std::exception& e) {
        report_failure(e);
        return false;
    }
}

bool register_file_types_reporting(core_window_handle owner) {
    return register_file_types_reporting(owner, shell_registration_data::build_program_path());
}

void RegisterDefaultPrograms_Aborted() {
    // Checked again because this runs as a posted call, some time after the refusal; the program
    // may be closing or the setting may have been turned off by then.
    if (core_api::is_shutting_down() || !cfg_register_types_on_startup.get() ||
        tlyn_core::g_startup_state().install_mode)
        return;
    popup_message_v3::messageBoxAsync(
        core_api::get_main_window(),
        "Do you want to stop tamberlyne from trying to register the supported file types at "
        "start-up?\nYou can still register them with Manage file types under Shell Integration "
        "in the preferences.",
        "tamberlyne: file type registration", message_box_yes_no, [](int answer) {
            // The answer arrives after this function has returned, so the callback captures
            // nothing. Any answer but Yes leaves the setting on, and the next start tries again.
            if (answer == answer_yes) cfg_register_types_on_startup.set(false);
        });
}

void register_file_types_on_startup() {
    const tlyn_core::startup_state& state = tlyn_core::g_startup_state();
    if (core_api::is_portable_mode() || state.safe_mode || core_api::is_quiet_mode()) return;
    // Install mode overrides a setting that is off, but not the portable, safe and quiet modes
    // tested before it.
    if (!cfg_register_types_on_startup.get() && !state.install_mode) return;
    // The window is fetched here on the main thread and copied into the job, which outlives this
    // call.
    const core_window_handle owner = core_api::get_main_window();
    cpuThreadPoolRunSingle([owner] {
        try {
            run_associations_updater(owner);
        } catch (const tamberlyne_io::exception_aborted&) {
            // The refusal is caught on a pool thread, while the question belongs to the main
            // thread, so it is posted there rather than called.
            tlyn::postToMainThread(RegisterDefaultPrograms_Aborted);
        } catch (const std::exception& e) {
            report_failure(e);
        }
    });
}
