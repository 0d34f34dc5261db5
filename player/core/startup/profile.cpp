/*
 * Settles which folder holds the profile, claims it for this process and finds out whether the
 * previous run ended badly. select_profile_folder must run first, because the later steps build
 * their paths from g_startup_state().profile_path, which it fills. acquire_profile_lock then
 * combines two signals: a held flock means another process is alive, while a "running" file that
 * nobody has locked means its owner died before deleting it. In that second case the prompt is
 * asked, and its answer is written into the startup state or thrown as a shutdown request. The
 * descriptor of the lock lives in g_lock, which the release, forget and query functions share.
 */
#include "player/core/startup/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>

#include "platform/shared/crash_info.h"
#include "platform/shared/terminal_streams.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/import_old_config.h"
#include "player/core/startup/startup_state.h"
#include "sdk/config/advconfig.h"
#include "sdk/service/console.h"

namespace fs = std::filesystem;

namespace tlyn_core {

namespace {

// The lock file: its descriptor while held. Released when the process ends
// normally (the destructor) and never earlier, so that nothing but the real
// end of this process unlocks the profile.
struct profile_lock_globals {
    // -1 means not held. release and forget_profile_lock both put it back to -1, so a later
    // release, the destructor's included, does nothing.
    int fd = -1;
    std::string path;
    ~profile_lock_globals() { release(); }
    void release() {
        if (fd < 0) return;
        // Deleted while still locked, so that a start racing with this exit
        // never takes a file that is about to vanish.
        ::unlink(path.c_str());
        ::close(fd);
        fd = -1;
    }
};

// A static object, so its destructor runs on a normal exit. A crash or a kill skips it: the kernel
// drops the lock but the file stays, and that is what the next start detects.
profile_lock_globals g_lock;

// Adds a slash only where one is missing: "/a" and "/a/" both give "/a/x" for the name "x".
std::string join(const std::string& folder, const char* name) {
    return folder + (folder.size() > 1 && folder.back() == '/' ? "" : "/") + name;
}

// stat follows links, so a symbolic link to a folder counts as a folder.
bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the name itself, so even a link whose target is gone counts as existing.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// Only absolute values are accepted. With XDG_CONFIG_HOME=conf and HOME=/home/u the first is
// passed over and the result is "/home/u/.config".
std::string user_config_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return join(home, ".config");
    return {};
}

void prepare_profile_folder(const std::string& config_folder) {
    const std::string old_profile = join(config_folder, "tamberlyne");
    const std::string new_profile = old_profile + "-v2";
    // Handled before created_now is worked out, so a profile deleted here counts as new and the
    // import question can come up again.
    if (exists(join(new_profile, marker_hardreset))) {
        uPrintCrashInfo_OnEvent("Hard reset marker found; deleting the profile", -1);
        // This overload throws on failure; select_profile_folder turns that into the message shown
        // to the user.
        fs::remove_all(new_profile);
    }
    const bool created_now = !is_directory(new_profile);
    std::error_code ec;
    fs::create_directories(new_profile, ec);
    if (ec || !is_directory(new_profile))
        throw tamberlyne_io::exception_io(new_profile + ": " + ec.message());
    ::chmod(new_profile.c_str(), 0700);
    // Asked only in the start that made the folder; an existing profile is never overwritten by an
    // import. This is why both failure paths below delete the new folder: if it stayed, the next
    // start would find it and not ask.
    if (created_now && is_directory(old_profile)) {
        bool import = false;
        try {
            import = tlyn::first_run_import_question();
        } catch (...) {
            // No answer: the next start asks again.
            fs::remove_all(new_profile, ec);
            throw;
        }
        if (import) {
            fs::copy(old_profile, new_profile, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) {
                // The text is built before the cleanup, because remove_all reuses ec and would
                // overwrite the reason for the failed copy.
                const std::string failure = new_profile + ": " + ec.message();
                fs::remove_all(new_profile, ec);
                throw tamberlyne_io::exception_io(failure);
            }
            g_startup_state().profile_imported = true;
        }
    }
    // Set last, so a failure above leaves the path as it was. app_main reads an empty path as "no
    // profile yet" and then reports errors even in quiet mode.
    g_startup_state().profile_path = new_profile;
}

void select_profile_folder(bool use_per_user_folder) {
    startup_state& state = g_startup_state();
    if (use_per_user_folder) {
        const std::string config = user_config_folder();
        if (!config.empty()) {
            try {
                prepare_profile_folder(config);
            } catch (const exception_shutdownrequest&) {
                // Passed on unchanged, so that app_main ends quietly with status 0 instead of
                // showing an error and returning -1.
                throw;
            } catch (const std::exception& e) {
                throw exception_messagebox(std::string("The profile folder cannot be created: ") + e.what());
            }
            return;
        }
    }
    const std::string profile = join(state.program_folder, "profile");
    if (is_directory(profile)) {
        state.profile_path = profile;
    } else if (is_directory(join(state.program_folder, "configuration"))) {
        state.legacy_portable_layout = true;
        state.profile_path = state.program_folder;
    } else {
        // EEXIST is tolerated because another process may have made the folder since the check
        // above.
        if (::mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST)
            throw exception_messagebox("The profile folder cannot be created: " + profile + ": " +
                                       std::strerror(errno));
        state.profile_path = profile;
    }
}

namespace {

class console_prompt final : public abnormal_shutdown_prompt {
public:
    abnormal_shutdown_choice ask(bool& do_not_show_again) override {
        // Without a terminal (a desktop launcher, a service, a pipe) nobody
        // can answer: the start goes on normally and says how to get safe
        // mode, rather than ending without a word.
        if (::isatty(STDIN_FILENO) != 1) {
            platform::terminal_err()
                << "tamberlyne: the last run ended abnormally; to start in safe mode, run "
                   "\"tamberlyne /safe\".\n"
                << std::flush;
            return abnormal_shutdown_normal;
        }
        platform::terminal_err()
            << "tamberlyne abnormal shutdown\n"
               "tamberlyne was terminated abnormally the last time it ran.\n"
               "  s - Run tamberlyne in safe mode: all optional components and components of other "
               "makers are disabled temporarily; components that make tamberlyne crash or fail to "
               "start can be uninstalled in safe mode.\n"
               "  n - Run tamberlyne normally.\n"
               "Add ! to the answer to not show this question next time and always run normally.\n";
        for (;;) {
            platform::terminal_err() << "Your choice: " << std::flush;
            std::string line;
            // End of input is no choice to quit: the start goes on normally.
            if (!std::getline(platform::terminal_in(), line)) return abnormal_shutdown_normal;
            // Trailing blanks and the carriage return of a CRLF line go first, so "s! " becomes
            // "s!", then "s" with remember set.
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                line.pop_back();
            const bool remember = !line.empty() && line.back() == '!';
            if (remember) line.pop_back();
            if (line == "s" || line == "S" || line == "n" || line == "N") {
                do_not_show_again = remember;
                return line == "s" || line == "S" ? abnormal_shutdown_safe_mode : abnormal_shutdown_normal;
            }
            platform::terminal_err() << "Please answer s or n.\n";
        }
    }
};

} // namespace

abnormal_shutdown_prompt& console_abnormal_shutdown_prompt() {
    static console_prompt prompt;
    return prompt;
}

bool nobadshutdown_get() {
    const std::string& profile = g_startup_state().profile_path;
    // The empty check keeps the lookup from falling on the root folder before a profile is chosen.
    return !profile.empty() && exists(join(profile, marker_nobadshutdown));
}

void nobadshutdown_set(bool state) {
    const std::string path = join(g_startup_state().profile_path, marker_nobadshutdown);
    if (state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
    } else if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        return;
    }
    console_broadcast((std::string("Profile access failed: ") + std::strerror(errno)).c_str());
}

void abnormal_shutdown_dialog(abnormal_shutdown_prompt& prompt) {
    if (nobadshutdown_get()) return;
    bool do_not_show_again = false;
    const abnormal_shutdown_choice choice = prompt.ask(do_not_show_again);
    // The marker is stored for the safe mode answer too: "s!" gives safe mode this once, and later
    // unclean exits start normally without a question.
    if (choice != abnormal_shutdown_closed && do_not_show_again) nobadshutdown_set(true);
    startup_state& state = g_startup_state();
    switch (choice) {
    case abnormal_shutdown_safe_mode:
        uPrintCrashInfo_OnEvent("Safe mode chosen after an abnormal shutdown", -1);
        state.safe_mode = true;
        break;
    case abnormal_shutdown_normal:
        break;
    case abnormal_shutdown_troubleshooter:
        state.troubleshooter_requested = true;
        break;
    default:
        throw exception_shutdownrequest();
    }
}

void acquire_profile_lock(abnormal_shutdown_prompt& prompt) {
    startup_state& state = g_startup_state();
    const std::string path = join(state.profile_path, lock_file_name);
    bool existed = false;
    // O_EXCL makes creating the file and learning whether it was already there one atomic step.
    // O_CLOEXEC matters because a flock belongs to the open file: a child that inherited the
    // descriptor would keep the profile locked after this process ended.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
        existed = true;
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        throw exception_messagebox(std::string("Cannot access the profile folder: ") + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw exception_messagebox(
                "Cannot run: another instance of tamberlyne is using the same profile data.");
        throw exception_messagebox(std::string("Cannot access the profile folder: ") + std::strerror(error));
    }
    // Recorded before the dialog, which may throw: from here on g_lock owns the descriptor.
    g_lock.fd = fd;
    g_lock.path = path;
    state.previous_run_unclean = existed;
    if (existed) uPrintCrashInfo_OnEvent("The previous run did not end cleanly", -1);
    state.profile_seek_penalty = profile_on_seek_penalty_disk(state.profile_path);
    // With safe mode already requested on the command line there is nothing left to ask.
    if (existed && !state.quiet_mode && !state.safe_mode) abnormal_shutdown_dialog(prompt);
}

void release_profile_lock() {
    g_lock.release();
}

void forget_profile_lock() {
    if (g_lock.fd < 0) return;
    ::close(g_lock.fd);
    // With -1 here the destructor skips its unlink, which is what leaves the file for the next
    // start.
    g_lock.fd = -1;
}

bool profile_lock_held() {
    return g_lock.fd >= 0;
}

void perform_hard_reset(bool keep_components) {
    const startup_state& state = g_startup_state();
    // In this layout the profile is the program folder itself, so emptying it would delete the
    // program.
    if (state.legacy_portable_layout) return;
    uPrintCrashInfo_OnEvent("Performing a hard reset", -1);
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(state.profile_path)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 tests only the beginning: "user-components-x" is kept,
            // "user-components2" is deleted.
            if (keep_components && (name == "user-components" || name.rfind("user-components-", 0) == 0))
                continue;
            // The first failure throws and ends the loop, so the entries not yet visited stay.
            fs::remove_all(entry.path());
        }
    } catch (const std::exception& e) {
        show_startup_message("Reset tamberlyne", std::string("Error resetting configuration:\n") + e.what());
    }
}

bool profile_on_seek_penalty_disk(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    // The device of a partition has no queue of its own; its parent has.
    const std::string device =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // For device 8:1 this tries /sys/dev/block/8:1/queue/rotational first. That name is a link
    // into the device tree, so ".." leads to the disk that contains the partition. The first file
    // that yields a number decides.
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        std::ifstream in(device + queue);
        int rotational = 0;
        if (in >> rotational) return rotational == 1;
    }
    return false;
}

namespace {

// The advanced setting behind the "nobadshutdown" marker: its state is the
// file, not a stored value.
class nobadshutdown_entry : public advconfig_checkbox_item_v2 {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Disable abnormal shutdown dialog"); }
    GUID get_guid() override {
        return {0x800FC8A2, 0x3C26, 0x49E3, {0x9A, 0x04, 0x45, 0xDE, 0x3C, 0xCB, 0x7C, 0x21}};
    }
    GUID get_parent() override {
        return {0x35365484, 0xCC58, 0x4926, {0x97, 0xE1, 0x5E, 0x63, 0xF3, 0xAB, 0xB9, 0xE2}};
    }
    void reset() override { set_state(false); }
    double get_sort_priority() override { return 666.0; }
    // Looks at the file on each call, so a marker set by the "!" answer shows up here without any
    // notification.
    bool get_state() override { return nobadshutdown_get(); }
    void set_state(bool state) override { nobadshutdown_set(state); }
    bool is_radio() override { return false; }
    bool get_default_state() override { return false; }
    uint32_t get_preferences_flags() override { return 0; }
};

service_factory_single_t<nobadshutdown_entry, advconfig_item> g_nobadshutdown_entry;

} // namespace

} // namespace tlyn_core
