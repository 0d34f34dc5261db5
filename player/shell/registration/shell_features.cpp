// The folder verbs and the audio CD handler in the registry and on the
// desktop.
#include "player/shell/registration/shell_features.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/system_error.h"
#include "platform/system/file_replace.h"
#include "player/shell/registration/desktop_tools.h"
#include "player/shell/registration/registration_data.h"
#include "player/shell/registration/registry_utils.h"
#include "shell-extension/desktop_entries.h"

namespace tlyn_shell {

namespace {

namespace fs = std::filesystem;
using platform::registry_root;

constexpr const char* classes_path = "Software\\Classes";
constexpr const char* play_verb = "Directory\\shell\\tamberlyne.play";
constexpr const char* enqueue_verb = "Directory\\shell\\tamberlyne.enqueue";
constexpr const char* context_menu_handler = "Directory\\shellex\\ContextMenuHandlers\\TlynShellExt";
constexpr const char* audio_cd_command = "AudioCD\\shell\\play\\command";

std::function<bool()>& is_admin_answer() {
    static std::function<bool()> answer;
    return answer;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string up_to_nul(const std::string& data) {
    return data.substr(0, data.find('\0'));
}

bool is_text(std::uint32_t type) {
    return type == platform::reg_sz || type == platform::reg_expand_sz;
}

// One edit of the hive behind root, committed as a whole: a reader sees
// either nothing of it or all of it.
class hive_edit {
public:
    hive_edit(const shell_feature_places& places, registry_root root) {
        const std::string& file =
            root == registry_root::current_user ? places.hives.user_hive : places.hives.machine_hive;
        if (file.empty()) throw exception_win32(platform::registry_error_access_denied);
        throw_if_win32_error(m_writer.begin(file));
    }
    platform::registry_node& create(const std::string& below_classes) {
        return m_writer.create_key(std::string(classes_path) + "\\" + below_classes);
    }
    platform::registry_node* find(const std::string& below_classes) {
        return m_writer.find_key(std::string(classes_path) + "\\" + below_classes);
    }
    platform::registry_hive_writer& writer() { return m_writer; }
    // A hive that cannot be replaced is one the user may not write.
    void commit() {
        if (m_writer.commit() != 0) throw exception_win32(platform::registry_error_access_denied);
    }

private:
    platform::registry_hive_writer m_writer;
};

void erase_value(platform::registry_node& node, const std::string& name) {
    for (auto it = node.values.begin(); it != node.values.end(); ++it)
        if (platform::registry_name_compare(it->name, name) == 0) {
            node.values.erase(it);
            return;
        }
}

// The desktop side follows the hive: written after it, removed with it.
void write_desktop_entry(const std::string& folder, const char* name, const std::string& text) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (int error = platform::replace_file_contents(folder + "/" + name, text, 0644))
        throw exception_win32(error == EACCES || error == EPERM || error == EROFS
                                  ? platform::registry_error_access_denied
                                  : uWin32ErrorFromErrno(error));
    run_installed_tool("update-desktop-database", {folder});
}

void remove_desktop_entry(const std::string& folder, const char* name) {
    std::error_code ec;
    if (fs::remove(folder + "/" + name, ec)) run_installed_tool("update-desktop-database", {folder});
}

std::string folder_verbs_entry(const std::string& program) {
    return std::string("[Desktop Entry]\nType=Application\nName=") + folder_verb_play_text +
           "\nExec=" + tlyn_shell_ext::desktop_exec(program, {}, "%F") +
           "\nTerminal=false\nNoDisplay=true\nMimeType=inode/directory;\nActions=enqueue;\n"
           "\n[Desktop Action enqueue]\nName=" +
           folder_verb_enqueue_text + "\nExec=" + tlyn_shell_ext::desktop_exec(program, {"/add"}, "%F") +
           "\n";
}

std::string audio_cd_entry(const std::string& program) {
    return "[Desktop Entry]\nType=Application\nName=tamberlyne\nExec=" +
           tlyn_shell_ext::desktop_exec(program, {}, "%U") +
           "\nTerminal=false\nNoDisplay=true\nMimeType=x-content/audio-cdda;\n";
}

// A REG_SZ command below key that begins with the program.
bool command_is_ours(const platform::registry_key& key, const std::string& program) {
    const auto [text, type] = registry_query_string(key, "");
    return type == platform::reg_sz && command_starts_with_program(text, program);
}

} // namespace

shell_feature_places shell_feature_places::current() {
    shell_feature_places places;
    places.hives = shell_registry_hives();
    places.program_path = shell_registration_data::build_program_path();
    places.user_applications = user_data_folder() + "/applications";
    const std::vector<std::string> system = system_data_folders();
    places.machine_applications =
        (system.empty() ? std::string("/usr/local/share") : system.front()) + "/applications";
    return places;
}

const std::string& shell_feature::applications_for(registry_root root) const {
    return root == registry_root::local_machine ? m_places.machine_applications : m_places.user_applications;
}

void shell_feature::apply(const shell_feature& feature, bool enable, bool is_admin) {
    if (enable) {
        const registry_root own = is_admin ? registry_root::local_machine : registry_root::current_user;
        if (!is_installed_in(feature, own)) feature.install(own);
        // The merged view prefers the user's keys: an older per-user entry
        // would hide the machine's new one.
        if (is_admin && !is_active(feature)) feature.install(registry_root::current_user);
        return;
    }
    if (is_installed_in(feature, registry_root::current_user)) feature.remove(registry_root::current_user);
    if (is_admin && is_installed_in(feature, registry_root::local_machine))
        feature.remove(registry_root::local_machine);
}

bool shell_feature::is_active(const shell_feature& feature) {
    platform::registry_key classes;
    if (platform::registry_key::open(feature.places().hives, registry_root::classes_root, "", classes) != 0)
        return false;
    return feature.is_installed(classes);
}

bool shell_feature::is_installed_in(const shell_feature& feature, registry_root root) {
    platform::registry_key classes;
    if (platform::registry_key::open(feature.places().hives, root, classes_path, classes) != 0) return false;
    return feature.is_installed(classes);
}

// ---- Folder verbs ----

bool folder_verbs_feature::is_installed(const platform::registry_key& classes) const {
    try {
        platform::registry_key play, enqueue;
        if (classes.open(std::string(play_verb) + "\\Command", play) != 0) return false;
        if (!command_is_ours(play, places().program_path)) return false;
        if (classes.open(std::string(enqueue_verb) + "\\Command", enqueue) != 0) return false;
        if (!command_is_ours(enqueue, places().program_path)) return false;
        const auto [clsid, type] = registry_query_string(enqueue, "DelegateExecute");
        return type == platform::reg_sz && clsid == tlyn_shell_ext::handler_class_id;
    } catch (const exception_win32&) {
        return false;
    }
}

void folder_verbs_feature::install(registry_root root) const {
    const std::string program = quoted(places().program_path);
    {
        hive_edit edit(places(), root);
        struct verb {
            const char* key;
            const char* text;
            std::string command;
        };
        for (const verb& v : {verb{play_verb, folder_verb_play_text, program + " \"%1\""},
                              verb{enqueue_verb, folder_verb_enqueue_text, program + " /add \"%1\""}}) {
            platform::registry_node& key = edit.create(v.key);
            registry_set_string(key, "", v.text);
            registry_set_string(key, "MultiSelectModel", "Player");
            platform::registry_node& command = key.subkey("Command");
            registry_set_string(command, "", v.command);
            registry_set_string(command, "DelegateExecute", tlyn_shell_ext::handler_class_id);
        }
        edit.commit();
    }
    write_desktop_entry(applications_for(root), folder_verbs_desktop_entry,
                        folder_verbs_entry(places().program_path));
}

void folder_verbs_feature::remove(registry_root root) const {
    {
        hive_edit edit(places(), root);
        for (const char* key : {play_verb, enqueue_verb, context_menu_handler})
            edit.writer().delete_key(std::string(classes_path) + "\\" + key);
        edit.commit();
    }
    remove_desktop_entry(applications_for(root), folder_verbs_desktop_entry);
}

// ---- Audio CD handler ----

bool audio_cd_feature::is_installed(const platform::registry_key& classes) const {
    try {
        platform::registry_key command;
        if (classes.open(audio_cd_command, command) != 0) return false;
        return command_is_ours(command, places().program_path);
    } catch (const exception_win32&) {
        return false;
    }
}

void audio_cd_feature::install(registry_root root) const {
    const std::string wanted = quoted(places().program_path) + " \"%1\"";
    {
        hive_edit edit(places(), root);
        platform::registry_node& command = edit.create(audio_cd_command);
        // The present command is kept as it is stored, bytes and type, so
        // that one we could not read as text comes back unchanged too.
        if (const platform::registry_value* present = command.find_value("")) {
            const bool same = is_text(present->type) && up_to_nul(present->data) == wanted;
            if (!same) {
                platform::registry_value backup = *present;
                edit.writer()
                    .create_key(audio_cd_backup_key)
                    .set_value(audio_cd_backup_value, backup.type, std::move(backup.data));
            }
        }
        registry_set_string(command, "", wanted);
        edit.commit();
    }
    write_desktop_entry(applications_for(root), audio_cd_desktop_entry,
                        audio_cd_entry(places().program_path));
}

void audio_cd_feature::remove(registry_root root) const {
    {
        hive_edit edit(places(), root);
        platform::registry_node* backup_key = edit.writer().find_key(audio_cd_backup_key);
        const platform::registry_value* backup =
            backup_key ? backup_key->find_value(audio_cd_backup_value) : nullptr;
        platform::registry_node* command = edit.find(audio_cd_command);
        if (backup && command) {
            command->set_value("", backup->type, backup->data);
            erase_value(*backup_key, audio_cd_backup_value);
        } else if (root == registry_root::local_machine) {
            // Without a backup there is nothing to hand the machine's
            // handler back to: it stays ours rather than none.
            throw exception_win32(platform::registry_error_invalid_data);
        } else if (command) {
            // Other programs' entries under AudioCD stay; only our command
            // goes, then the keys it leaves empty.
            if (const platform::registry_value* value = command->find_value("");
                value && value->type == platform::reg_sz &&
                command_starts_with_program(up_to_nul(value->data), places().program_path))
                erase_value(*command, "");
            const char* chain[] = {audio_cd_command, "AudioCD\\shell\\play", "AudioCD\\shell", "AudioCD"};
            for (const char* path : chain) {
                platform::registry_node* node = edit.find(path);
                if (!node || !node->values.empty() || !node->subkeys.empty()) break;
                edit.writer().delete_key(std::string(classes_path) + "\\" + path);
            }
        }
        edit.commit();
    }
    remove_desktop_entry(applications_for(root), audio_cd_desktop_entry);
}

bool shell_user_is_admin() {
    if (const auto& answer = is_admin_answer()) return answer();
    return ::geteuid() == 0;
}

void shell_user_is_admin_set(std::function<bool()> answer) {
    is_admin_answer() = std::move(answer);
}

} // namespace tlyn_shell
