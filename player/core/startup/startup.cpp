#include "player/core/startup/startup.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <istream>
#include <memory>
#include <ostream>

#include "foundation/kv/thread_pool.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_handler.h"
#include "platform/shared/crash_info.h"
#include "platform/shared/terminal_streams.h"
#include "platform/system/event.h"
#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "player/core/components/component_manager.h"
#include "player/core/components/core_identity.h"
#include "player/core/config/config_store.h"
#include "player/core/config/renamed_settings.h"
#include "player/core/services/async_task_manager.h"
#include "player/core/services/console_impl.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/app_state.h"
#include "player/core/startup/command_line.h"
#include "player/core/startup/exit_wait.h"
#include "player/core/startup/import_old_config.h"
#include "player/core/startup/instance.h"
#include "player/core/startup/profile.h"
#include "player/core/startup/startup_state.h"
#include "player/core/system/crash_report.h"
#include "player/core/system/media_controls.h"
#include "player/core/system/suspend_watch.h"
#include "player/core/ui/startup_dialogs.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/user_interface.h"
#include "uilib/separator.h"

extern char** environ;

namespace tlyn_core {

namespace {

// Taken while the program's globals are built, so that the start-up time
// covers the whole start.
const std::chrono::steady_clock::time_point g_start_time = std::chrono::steady_clock::now();

abnormal_shutdown_prompt* g_prompt = nullptr;

void crash_event(const std::string& text) {
    uPrintCrashInfo_OnEvent(text.c_str(), static_cast<std::ptrdiff_t>(text.size()));
}

void console_print(const std::string& line) {
    core_console().print(line.c_str(), line.size());
}

// A start-up step with something to undo: end runs at exit, in reverse order
// of the starts, between two crash-log events that name the scope.
void add_scope(const char* name, std::function<void()> end) {
    crash_event(std::string("Scope started: ") + name);
    add_exit_callback([name, end = std::move(end)] {
        crash_event(std::string("Scope ending: ") + name);
        if (end) end();
    });
}

// The folder the program was started in, against which its command line's
// relative names are read; taken before the program enters its own folder.
std::string& start_folder() {
    static std::string folder;
    return folder;
}

// Whether the program entered its own folder before its first thread.
bool g_in_program_folder = false;

std::string current_folder() {
    return start_folder();
}

// The working folder is process-wide: it is settled before the first thread
// (the desktop's, the preload's, GLib's), so that no thread ever reads a
// relative name against a folder that changes under it. From here on the
// program works in its own folder, and the command line keeps the folder it
// was given in.
void enter_program_folder() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) != nullptr) start_folder() = buffer;
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return;
    const std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    g_in_program_folder = ::chdir(folder.c_str()) == 0;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void find_program_path() {
    startup_state& state = g_startup_state();
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) uBugCheck("win_init_install_path");
    state.program_path.assign(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = state.program_path.rfind('/');
    const std::string name = state.program_path.substr(slash + 1);
    if (!zcl::stricmp_ascii_equal(name.c_str(), core_identity::program_name))
        throw exception_installdamaged(
            "The program file's name was changed; it must be \"tamberlyne\". Please "
            "reinstall tamberlyne to fix this problem.");
    state.program_folder = slash == 0 ? std::string("/") : state.program_path.substr(0, slash);
}

// The program's own components, opened on a thread of their own while the
// desktop toolkit starts (see component_preload); ended once the load has
// opened them again, or with app_main.
std::unique_ptr<component_preload>& component_preloading() {
    static std::unique_ptr<component_preload> preload;
    return preload;
}

// Starts the preload for a start that goes on to load the components as
// they are: not for the run after a crash, which loads none, nor for a hard
// reset, which may remove files first, nor when the program file's name
// stops the start.
void start_component_preload(const std::vector<std::string>& tokens) {
    const startup_switches switches(tokens);
    if (switches.has("crashed") || switches.has("hardreset")) return;
    try {
        find_program_path();
    } catch (const std::exception&) {
        return; // the start reports it
    }
    component_preloading() = std::make_unique<component_preload>(
        component_scan_folders{g_startup_state().program_folder, {}}, switches.has("safe"));
}

// Runs the main thread's messages until done is set: background tasks that
// end may need the main thread on their way out.
void pump_until(platform::event& done) {
    platform::message_loop* loop = platform::message_loop::current();
    if (loop == nullptr) {
        done.wait_for(-1);
        return;
    }
    while (!done.is_set()) {
        platform::message msg;
        while (loop->peek_message(msg, true)) {
            // The main loop has ended; its quit message may come round again.
            if (msg.id != platform::WM_QUIT) pretranslate_message(msg);
        }
        run_main_thread_callbacks(false);
        pollfd pfd{done.fd(), POLLIN, 0};
        ::poll(&pfd, 1, 20);
    }
}

// The quit question through the message box service.
class message_box_quit_prompt final : public quit_prompt {
public:
    bool can_create_modal() override { return true; }
    void poke_existing_modal() override {}
    unsigned ask(const quit_question& question) override {
        service_ptr_t<popup_message_v3> box;
        if (!std_api_try_get(box)) return 8;
        popup_message_v3::query q;
        q.title = question.title.c_str();
        q.message = question.text.c_str();
        q.buttons = question.buttons;
        q.defaultButton = question.default_button;
        q.icon = static_cast<uint32_t>(question.icon);
        q.parent = question.owner;
        return box->show_query(q);
    }
};

void relaunch_on_exit() {
    const startup_state& state = g_startup_state();
    if (!state.clean_exit) return;
    std::vector<std::string> arguments{state.program_path};
    switch (state.restart_mode.load()) {
    case 1:
        break;
    case 2:
        arguments.push_back("/hardreset");
        arguments.push_back("/keepcomponents");
        break;
    case 3:
        arguments.push_back("/hardreset");
        break;
    default:
        return;
    }
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, state.program_path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        crash_event("Relaunch failed");
}

// The windows of the main thread are shown on a desktop.
bool g_on_desktop = false;

void save_config_on_exit() {
    const startup_state& state = g_startup_state();
    if (!state.clean_exit) return;
    if (state.restart_mode == 2 || state.restart_mode == 3) return;
    crash_event("Saving configuration on exit");
    component_manager::save_configuration();
}

void initquit_on_init() {
    crash_event("initquit::init entry");
    uCallStackTracker label("initquit::on_init");
    service_enum_t<initquit> e;
    service_ptr_t<initquit> hook;
    while (e.next(hook))
        hook->on_init();
    crash_event("initquit::init exit");
}

void initquit_on_quit() {
    crash_event("initquit::quit entry");
    uCallStackTracker label("initquit::on_quit");
    service_enum_t<initquit> e;
    service_ptr_t<initquit> hook;
    while (e.next(hook))
        hook->on_quit();
    crash_event("initquit::quit exit");
}

// Settings that went back to their defaults because the file was damaged
// must not pass unnoticed: the user is told once where the damaged copy is.
void report_set_aside_configuration() {
    for (const std::string& path : config_store_instance().takeSetAsideCopies()) {
        const std::string line =
            "The configuration file was damaged; settings it held may be back to their defaults. The damaged "
            "copy is kept as " +
            path;
        console_print(line);
        if (!display_available()) {
            std::fprintf(stderr, "tamberlyne: %s\n", line.c_str());
            std::fflush(stderr);
        }
    }
}

std::string seconds_text(double seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6f", seconds);
    return text;
}

// Playback control's first level; its end also ends the watch over system
// sleep, which pauses playback through playback control.
void start_playback_level1(service_ptr_t<playback_control_internal>& playback) {
    startup_state& state = g_startup_state();
    std::shared_ptr<suspend_watch> watch;
    if (std_api_try_get(playback)) {
        playback->init();
        state.playback_level1_active = true;
        watch = suspend_watch_start();
    }
    add_scope("playback_control_init_level1_scope", [playback, watch]() mutable {
        watch.reset();
        if (!g_startup_state().playback_level1_active.exchange(false)) return;
        playback->shutdown();
    });
}

// The resume setting of the playback preferences: non-zero keeps the
// playback state across runs.
constexpr GUID cfg_resume_playback_guid = {
    0xF29A91D8, 0x702A, 0x4E14, {0x96, 0xAA, 0xF6, 0x34, 0x6E, 0x65, 0x05, 0x73}};

// The saved playback state may be resumed: not in safe or quiet mode, not
// with "noresume", and only when the user keeps the state across runs.
bool resume_wanted(const startup_switches& switches) {
    const startup_state& state = g_startup_state();
    if (state.safe_mode || state.quiet_mode || switches.has("noresume")) return false;
    return tlyn::configStore::get()->getConfigInt(cfg_var_store_key(cfg_resume_playback_guid).c_str(), 0) !=
           0;
}

// Playback control's second level; its end, the first of the exit, saves the
// playback state and stops playback.
void start_playback_level2(const service_ptr_t<playback_control_internal>& playback, bool resume) {
    if (g_startup_state().playback_level1_active) playback->resume(resume);
    add_scope("playback_control_init_level2_scope", [playback] {
        const startup_state& state = g_startup_state();
        if (!state.playback_level1_active) return;
        if (!state.quiet_mode) playback->save_state();
        core_api::ensure_main_thread();
        playback->stop_internal(playback_control::stop_reason_shutting_down);
    });
}

} // namespace

double seconds_since_start() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start_time).count();
}

void set_abnormal_shutdown_prompt(abnormal_shutdown_prompt* prompt) {
    g_prompt = prompt;
}

void write_version_dump(const std::string& path) {
    // The old text is written over and then cut to the new length, not
    // emptied first: the file system flushes a file that was emptied and
    // written again to the disk when it is closed (it guards replacements
    // made that way), and that flush alone took longer than the rest of
    // this run.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw tamberlyne_io::exception_io("Cannot write the version to " + path + ": " +
                                          std::strerror(errno));
    const std::string text = core_identity::version;
    const ssize_t n = ::write(fd, text.data(), text.size());
    int error = errno;
    bool written = n == static_cast<ssize_t>(text.size());
    // Only a regular file has a length to cut; a device or a pipe takes the
    // text as it is.
    struct stat info {};
    if (written && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        error = errno;
        written = false;
    }
    ::close(fd);
    if (!written)
        throw tamberlyne_io::exception_io("Cannot write the version to " + path + ": " +
                                          std::strerror(error));
}

bool request_exit_with_restart(int mode) {
    quit_blocker_registry_impl& blockers = quit_blocker_registry_impl::program();
    if (!display_available() && !blockers.is_forced_quit() && !blockers.blockers().empty()) {
        // Nobody could answer whether to drop the running tasks: they are
        // finished first, which loses nothing.
        begin_exit_wait(mode);
        return true;
    }
    message_box_quit_prompt prompt;
    if (!confirm_quit_with_pending_tasks(blockers, prompt)) return false;
    if (!quit_check::g_can_quit()) return false;
    g_startup_state().restart_mode = mode;
    request_exit();
    return true;
}

namespace {

// The options every Linux program answers on its own terminal: they print
// and end this start before anything else happens, so neither a new player
// starts nor a running one is disturbed. True when one was given.
bool answer_terminal_option(const std::vector<std::string>& tokens) {
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "--help" || token == "-h") {
            std::printf("Usage: %s [options] [files]\n%s\n", core_identity::program_name,
                        command_line_help_text());
            std::fflush(stdout);
            return true;
        }
        if (token == "--version") {
            std::printf("%s\n", core_identity::full_version);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

// With a "logging" folder in the profile, this run's crash-log events are
// also written to a file there named after the local start time; without
// one, nothing more is written to a run log.
void start_run_log(const std::string& profile) {
    const std::string folder = profile + "/logging";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        uPrintCrashInfo_StartLogging(nullptr);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[40];
    std::strftime(name, sizeof(name), "%Y-%m-%d_%H-%M-%S.txt", &local);
    const std::string path = folder + "/" + name;
    if (!uPrintCrashInfo_StartLogging(path.c_str())) console_print("Cannot start the run log " + path);
}

// The crash log in the profile, the crash handler's copy of it (unless
// crash_info is off) and the run log; each opened afresh, so that a call
// after the files were deleted makes new ones.
void open_profile_logs(const std::string& profile, bool crash_info) {
    start_run_log(profile);
    uPrintCrashInfo_SetDumpPath(profile.c_str());
    if (crash_info) crash_handler_set_log_path(uPrintCrashInfo_GetLogPath().c_str());
}

// The run after a crash: the profile's settings (where reports go) and the
// program's own services, no component, no lock; the question is asked on
// the terminal.
void run_crash_report_mode(const std::string& report_path) {
    startup_state& state = g_startup_state();
    state.portable_mode = file_exists(state.program_folder + "/" + marker_portable);
    select_profile_folder(!state.portable_mode);
    main_thread_callback_init_scope callbacks;
    component_manager::start_core_services_only();
    struct services_scope {
        ~services_scope() {
            // Pages the reply asked for are opened by the main thread's queue.
            run_main_thread_callbacks(true);
            component_manager::on_app_shutdown();
            config_store_instance().shutdown();
        }
    } services;
    try {
        crash_report_main(report_path, core_name_unaltered(), platform::terminal_in(),
                          platform::terminal_out());
    } catch (const tamberlyne_io::exception_io& e) {
        // A report that cannot be completed is reported, not a new crash.
        crash_event(std::string("Crash report mode failed: ") + e.what());
        platform::terminal_err() << "tamberlyne: " << e.what() << "\n" << std::flush;
    }
}

// The switches that are answered without starting anything: the terminal's
// options and the version dump. They use neither the desktop, the main loop
// nor the signal watch, so they come before all of these. True when one was
// given; throws what write_version_dump throws.
bool answer_without_starting(const std::vector<std::string>& tokens) {
    if (answer_terminal_option(tokens)) return true;
    std::string argument;
    if (!startup_switches(tokens).argument("dump-version", argument)) return false;
    write_version_dump(argument);
    return true;
}

void log_orderly_exit(const exception_shutdownrequest& e) {
    crash_event(std::string("Exiting (") + e.what() + ")");
}

// A failure nobody could handle: one line that names it, never an abort
// with a backtrace. Before the profile is known the crash log is standard
// error itself, which gets the line anyway.
int report_unhandled(const char* what) {
    if (!g_startup_state().profile_path.empty()) crash_event(std::string("Unhandled error: ") + what);
    std::fprintf(stderr, "tamberlyne: %s\n", what);
    std::fflush(stderr);
    return 1;
}

} // namespace

void app_startup(const std::vector<std::string>& tokens) {
    startup_state& state = g_startup_state();
    const startup_switches switches(tokens);

    std::string argument;
    state.quiet_mode = switches.has("quiet");
    add_exit_callback(relaunch_on_exit);
    find_program_path();

    if (switches.argument("crashed", argument)) {
        crash_event("Crash report mode: " + argument);
        if (!file_exists(state.program_folder + "/" + marker_disable_crash_report))
            run_crash_report_mode(argument);
        throw exception_shutdownrequest();
    }

    if (switches.has("nocrashinfo")) crash_handler_set_log_path(nullptr);

    state.no_gui = state.quiet_mode || switches.has("nogui");
    state.safe_mode = switches.has("safe");
    state.install_mode = switches.has("install");

    state.portable_mode = file_exists(state.program_folder + "/" + marker_portable);
    // Until the profile is known the crash log is standard error, where a
    // failure to find the profile is told in a line of its own.
    select_profile_folder(!state.portable_mode);
    crash_event(core_identity::full_version);
    crash_event("Profile: " + state.profile_path);
    const bool crash_info = !switches.has("nocrashinfo");
    open_profile_logs(state.profile_path, crash_info);

    {
        auto sync = std::make_unique<multiinstance_sync>(state.profile_path, join_command_line(tokens),
                                                         current_folder());
        if (!sync->start(state.install_mode)) throw exception_shutdownrequest();
        add_scope("multiinstance_sync", [raw = sync.release()] { delete raw; });
    }

    if (switches.has("hardreset")) {
        perform_hard_reset(switches.has("keepcomponents"));
        // The reset deleted the open logs: lines written on would reach no
        // file anybody can read.
        open_profile_logs(state.profile_path, crash_info);
    }

    // On a desktop the question is a dialog; otherwise the terminal asks it.
    acquire_profile_lock(g_prompt       ? *g_prompt
                         : g_on_desktop ? dialog_abnormal_shutdown_prompt()
                                        : console_abnormal_shutdown_prompt());
    // The lock goes with the process, not with this scope.
    add_scope("profile_lock_scope", {});

    uilib::register_separator_class();
    {
        auto* scope = new main_thread_callback_init_scope();
        add_scope("main_thread_callback_init_scope", [scope] { delete scope; });
    }

    {
        component_manager_options options;
        options.program_folder = state.program_folder;
        options.profile_folder = state.profile_path;
        options.load.safe_mode = state.safe_mode;
        options.load.quiet_mode = state.quiet_mode;
        options.console = console_print;
        component_manager::on_app_init(options);
        component_preloading().reset();
        add_scope("services_init_scope", [] {
            run_main_thread_callbacks(true);
            component_manager::on_app_shutdown();
        });
    }
    tlyn_core::move_renamed_settings(*tlyn::configStore::get());

    console_print(std::string(core_identity::full_version) + " x64 [" +
                  (state.portable_mode ? "portable" : "standard") + "]");
    if (state.profile_seek_penalty)
        console_print("The profile folder is on an old hard disk drive; performance will suffer.");

    {
        KV::setTaskTokenSource([]() -> KV::taskToken {
            service_ptr token = async_task_manager_impl::program().acquire();
            return KV::taskToken(token.detach(), [](void* p) { static_cast<service_base*>(p)->release(); });
        });
        add_scope("async_task_kill_scope", [] {
            run_main_thread_callbacks(true);
            async_task_manager_impl::program().begin_shutdown_and_wait(pump_until);
            run_main_thread_callbacks(true);
            config_store_instance().shutdown();
        });
    }

    if (!state.quiet_mode) tlyn::import_old_config();

    service_ptr_t<playback_control_internal> playback;
    start_playback_level1(playback);
    const bool resume = resume_wanted(switches);

    {
        // The library starts unless the run is quiet or safe; its scope
        // exists either way, so that the exit order stays the same.
        service_ptr_t<library_manager_lifetime> library;
        bool library_initialized = false;
        if (!state.quiet_mode && !state.safe_mode) {
            component_manager::init_stage_dispatch(30);
            if (std_api_try_get(library)) {
                if (library->config_load()) {
                    library->init();
                    library_initialized = true;
                }
                library->start();
            }
        }
        add_scope("library_init_scope", [library, library_initialized] {
            if (library_initialized) library->shutdown();
        });
    }

    {
        uint32_t flags = 0;
        if (switches.has("hide")) flags |= user_interface_flags::hide;
        if (switches.has("nodarkmode")) flags |= user_interface_flags::no_dark_mode;
        component_manager::init_stage_dispatch(50);
        service_ptr_t<user_interface_startup> ui;
        if (!state.no_gui && !is_exit_requested() && std_api_try_get(ui)) {
            const platform::window_handle window = ui->init(flags);
            if (window) set_main_window(window);
        }
        // Without a module the desktop's media controls are bound all the
        // same; a running module has decided about them itself.
        if (!main_window() && !state.quiet_mode) initialize_UVC();
        component_manager::init_stage_dispatch(60);
        add_scope("ui_init_scope", [ui] {
            if (main_window() && ui.is_valid()) {
                uCallStackTracker label("user_interface::shutdown");
                ui->shutdown();
                set_main_window({});
            }
            run_main_thread_callbacks(true);
        });
    }

    crash_event("Processing command line");
    // Files given to play make this a run in play mode, which resumes nothing.
    bool play_requested = false;
    multiinstance_sync::current()->process_command_line(true, tokens, current_folder(), play_requested);
    // Help, the collection and unknown switches alone ask for no player: the
    // start ends with their status once they are done, and resumes nothing.
    const command_line_outcome outcome = last_command_line_outcome();
    const int one_shot_status = outcome.unknown_switch ? 1 : 0;
    if (outcome.only_one_shot && outcome.garbage_collect)
        state.exit_after_garbage_collection = one_shot_status;

    initquit_on_init();
    add_scope("component_initquit_scope", initquit_on_quit);

    add_exit_callback(save_config_on_exit);

    start_playback_level2(playback, resume && !play_requested && !outcome.only_one_shot);
    if (outcome.only_one_shot && !outcome.garbage_collect) {
        // On a desktop the message of a one-shot run (the command-line help)
        // stays until the user closes it; it is shown from the main thread's
        // queue, so the wait starts behind it.
        if (g_on_desktop) {
            tlyn::postToMainThread([one_shot_status] {
                if (!ui::gtk::when_no_window_shown([one_shot_status] { request_exit(one_shot_status); }))
                    request_exit(one_shot_status);
            });
        } else {
            request_exit(one_shot_status);
        }
    }

    if (!state.quiet_mode) {
        const std::string report = component_manager::failed_components_report(console_print);
        if (!report.empty()) popup_message_show(report.c_str(), "Failed to load components", 1);
    }

    if (!g_in_program_folder) crash_event("Cannot enter the program folder");

    report_set_aside_configuration();

    state.initializing = false;
    console_print("Startup time : " + seconds_text(seconds_since_start()));
    multiinstance_sync::current()->startup_complete();
}

int app_main(const std::vector<std::string>& tokens) {
    crash_handler_install();
    // Denormal results flush to zero; rounding to nearest.
    _mm_setcsr((_mm_getcsr() | 0x8000) & ~0x6000u);

    {
        bool answered = false;
        int exit_code = 0;
        try {
            answered = answer_without_starting(tokens);
            if (answered) log_orderly_exit(exception_shutdownrequest());
        } catch (const std::exception& e) {
            answered = true;
            exit_code = report_unhandled(e.what());
        }
        // Nothing has been started that a destructor must undo: the static
        // objects hold only what loading the program made (lists, keys,
        // defaults), and tearing hundreds of them down is a good part of
        // so short a run.
        if (answered) {
            std::fflush(nullptr);
            ::_exit(exit_code);
        }
    }

    // What the whole process shares is settled while it has one thread: the
    // environment (what the desktop's toolkit would change in it at its
    // start is taken out now), the working folder and the termination
    // signals' disposition (their descriptor is watched once the loop exists).
    ui::gtk::settle_environment();
    enter_program_folder();
    const int termination_fd = termination_signal_install();

    platform::message_loop loop;
    // Windows appear on the desktop when there is one (or one line says why
    // not); without one they stay headless.
    // Whatever way the start ends, the preload's thread is over before; a
    // start that ends before the load leaves what it opened open.
    struct preload_end {
        ~preload_end() {
            if (std::unique_ptr<component_preload>& preload = component_preloading()) {
                preload->leave_open();
                preload.reset();
            }
        }
    } preload_end;
    g_on_desktop = ui::gtk::use_desktop_backend([&tokens] { start_component_preload(tokens); });
    // Without one nothing can show a window, so none keeps pixels.
    if (!g_on_desktop) ui::detail::set_default_backend_maker(ui::detail::make_displayless_backend);
    ui::gtk::on_display_lost([] {
        // The windows are gone with the display; what the user set is kept.
        crash_event("The display connection was lost");
        const startup_state& st = g_startup_state();
        if (!st.initializing && !st.quiet_mode && st.restart_mode != 2 && st.restart_mode != 3)
            component_manager::save_configuration();
    });
    loop.watch_descriptor(termination_fd, EPOLLIN, [](uint32_t) {
        const int sig = termination_signal_take();
        crash_event("Termination signal " + std::to_string(sig) + ": exiting");
        if (!is_shutting_down()) request_exit();
    });

    startup_state& state = g_startup_state();
    try {
        // Ends the scopes started so far when start-up or the main loop is
        // left by an exception; the exit then counts as unclean.
        struct exit_guard {
            bool armed = true;
            ~exit_guard() {
                if (armed) run_exit_callbacks();
            }
        } guard;

        app_startup(tokens);
        int exit_code = 0;
        if (!state.quiet_mode) {
            app_mainloop_state& loop_state = g_app_mainloop_state();
            {
                uCallStackTracker label("app_mainloop");
                const int result = app_mainloop(loop_state);
                exit_code = loop_state.quit_message_received ? loop_state.quit_message_code : result;
            }
            console_print("Shutting down...");
        }
        guard.armed = false;
        run_exit_callbacks();
        loop.unwatch_descriptor(termination_fd);
        return state.quiet_mode ? 0 : exit_code;
    } catch (const exception_shutdownrequest& e) {
        log_orderly_exit(e);
        return 0;
    } catch (const exception_messagebox& e) {
        if (dynamic_cast<const exception_installdamaged*>(&e) != nullptr) forget_profile_lock();
        // Without a profile the crash log is standard error, which the
        // message below reaches anyway.
        if (!state.profile_path.empty()) crash_event(std::string("Initialization failed : ") + e.what());
        if (!state.quiet_mode || state.profile_path.empty())
            show_startup_message("tamberlyne has encountered an error", e.what());
        return -1;
    } catch (const std::exception& e) {
        // The exit guard has already ended the started scopes.
        return report_unhandled(e.what());
    } catch (...) {
        if (!state.profile_path.empty()) crash_event("Unhandled error of unknown type");
        std::fputs("tamberlyne: unknown error\n", stderr);
        std::fflush(stderr);
        return 1;
    }
}

} // namespace tlyn_core
