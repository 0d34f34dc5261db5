// What the program registers with the desktop: every file type its inputs
// and playlist formats take and every URL protocol its inputs read, collected
// from the services, and the registry layout ("the plan") that expresses it.
// The plan is a sequence of operations on a registry_plan_target, so one plan
// serves both the check of the registry and the updater that writes it.
#pragma once

#include <map>
#include <string>

#include "platform/system/registry.h"

// Orders UTF-8 texts without regard to case.
struct registry_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct shell_verb {
    std::string name;
    std::string menu_text;
    // Without its slash; empty for none.
    std::string switch_;
    // The switch is empty, "add" or "playnow" (any case).
    bool delegated = false;
};

struct shell_file_type {
    // Upper-case extension without dot ("MP3"), or the protocol's name.
    std::string key;
    std::string description;
    std::string default_verb;
    std::string icon_path;
    std::map<std::string, shell_verb, registry_name_less> verbs;
};

// Built afresh for every registration run; owned by whoever built it.
struct shell_registration_data {
    std::string program_path;
    std::map<std::string, shell_file_type, registry_name_less> file_types;
    std::map<std::string, shell_file_type, registry_name_less> protocols;

    // Enumerates the services, reads "core.shell.equeueDefault" and looks for
    // icon files. Any thread. Exceptions of the services pass through.
    static shell_registration_data build();
    // The same for a program at program_path.
    static shell_registration_data build(const std::string& program_path);
    // The running program's own path.
    static std::string build_program_path();
};

// The expected content of one registry key.
struct registry_key_tree {
    // The empty name is the key's default value.
    std::map<std::string, std::string, registry_name_less> values;
    std::map<std::string, registry_key_tree, registry_name_less> subkeys;
};

class registry_key_holder;

// What the plan is applied to; operations in this order.
class registry_plan_target {
public:
    virtual ~registry_plan_target() = default;
    // root\path must hold exactly tree, recursively.
    virtual void key_exact(platform::registry_root root, const std::string& path,
                           const registry_key_tree& tree) = 0;
    // root\path must hold at least tree; other content is not ours.
    virtual void key_partial(platform::registry_root root, const std::string& path,
                             const registry_key_tree& tree) = 0;
    // One string value of a key opened by open_key.
    virtual void value(registry_key_holder& holder, const std::string& name, const std::string& text) = 0;
    virtual void open_key(platform::registry_root root, const std::string& path,
                          registry_key_holder& holder) = 0;
};

// Applies the whole plan for data; exceptions of the target pass through.
void registry_plan_apply(registry_plan_target& target, const shell_registration_data& data);
// The part of the plan for one type.
void registry_plan_type(registry_plan_target& target, const shell_registration_data& data,
                        const shell_file_type& type, bool is_protocol);

struct file_type_icon_result {
    std::string path;
    bool found = false;
};
// The icon of a type: "icons/" beside the program, the file a provider names
// (else key + ".ico"), else "generic.ico" there, else the program itself.
file_type_icon_result file_type_icon_path(const std::string& key, const std::string& program_path);

// The folder part of a path: up to and including its last '\', '/', ':' or
// '|'; empty when there is none.
std::string shell_path_folder(const std::string& path);

// The shell extension's class, also the verbs' DelegateExecute.
inline constexpr const char* shell_extension_clsid = "{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}";
