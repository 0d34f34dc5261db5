// The two optional desktop integrations the Shell Integration page switches:
// the folder verbs (play or enqueue a folder from the file manager's menu)
// and the audio CD handler, which keeps a backup of the command it replaces
// so that switching it off puts that back. Both write the registry
// themselves, per user and, for an administrator, machine-wide, and beside
// each hive its desktop counterpart: a hidden desktop entry in the
// applications folder of the user's or of the system's data folder,
// followed by update-desktop-database when it is installed.
//
// Main thread; the registry and the applications folders are the state.
#pragma once

#include <functional>
#include <string>

#include "platform/system/registry.h"

namespace tlyn_shell {

// Where the integrations write. current() reads the running program's
// places: the profile's user hive and the machine hive, the program's path,
// $XDG_DATA_HOME/applications (~/.local/share/applications) and the first
// folder of $XDG_DATA_DIRS (/usr/local/share) + "/applications".
struct shell_feature_places {
    platform::registry_hives hives;
    std::string program_path;
    std::string user_applications;
    std::string machine_applications;

    static shell_feature_places current();
};

inline constexpr const char* folder_verb_play_text = "Play with tamberlyne";
inline constexpr const char* folder_verb_enqueue_text = "Add to tamberlyne playlist";
inline constexpr const char* folder_verbs_desktop_entry = "tamberlyne-folder.desktop";
inline constexpr const char* audio_cd_desktop_entry = "tamberlyne-audiocd.desktop";
// The uninstall key below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE and its
// value holding the audio CD command that was replaced.
inline constexpr const char* audio_cd_backup_key =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tamberlyne";
inline constexpr const char* audio_cd_backup_value = "bckupAudioCD";

class shell_feature {
public:
    explicit shell_feature(shell_feature_places places) : m_places(std::move(places)) {}
    virtual ~shell_feature() = default;

    // Whether the integration is present below classes, an open
    // "Software\Classes" key of a root or the merged view. Never throws: any
    // failure gives false.
    virtual bool is_installed(const platform::registry_key& classes) const = 0;
    // Writes the integration below root (current_user or local_machine) and
    // its desktop entry. Throws exception_win32 with the code of the failing
    // step; what was written before stays.
    virtual void install(platform::registry_root root) const = 0;
    // Removes it again. Throws exception_win32.
    virtual void remove(platform::registry_root root) const = 0;

    // Switches the integration on or off: an administrator's own root is the
    // machine; when a per-user entry hides the machine's, the user's is
    // written too. Disabling removes the user's and, for an administrator,
    // the machine's. exception_win32 of install or remove passes through.
    static void apply(const shell_feature& feature, bool enable, bool is_admin);
    // is_installed on the merged view; false on any failure.
    static bool is_active(const shell_feature& feature);
    // is_installed on root's "Software\Classes"; false on any failure.
    static bool is_installed_in(const shell_feature& feature, platform::registry_root root);

    const shell_feature_places& places() const { return m_places; }

protected:
    // The applications folder that goes with root.
    const std::string& applications_for(platform::registry_root root) const;

private:
    shell_feature_places m_places;
};

class folder_verbs_feature final : public shell_feature {
public:
    folder_verbs_feature() : shell_feature(shell_feature_places::current()) {}
    explicit folder_verbs_feature(shell_feature_places places) : shell_feature(std::move(places)) {}
    bool is_installed(const platform::registry_key& classes) const override;
    void install(platform::registry_root root) const override;
    void remove(platform::registry_root root) const override;
};

class audio_cd_feature final : public shell_feature {
public:
    audio_cd_feature() : shell_feature(shell_feature_places::current()) {}
    explicit audio_cd_feature(shell_feature_places places) : shell_feature(std::move(places)) {}
    bool is_installed(const platform::registry_key& classes) const override;
    void install(platform::registry_root root) const override;
    void remove(platform::registry_root root) const override;
};

// Whether the user may write machine-wide: the effective user is root. A
// test may stand in its own answer; null restores the real one.
bool shell_user_is_admin();
void shell_user_is_admin_set(std::function<bool()> answer);

} // namespace tlyn_shell
