// Writing the plan into the machine hive.
#include "player/shell/registration/registry_plan_writer.h"

#include <cerrno>
#include <cstdio>

#include "platform/shared/system_error.h"
#include "player/shell/registration/registry_utils.h"

namespace {

void check_machine(platform::registry_root root) {
    // Every key of the plan lies in the machine hive; another root is a
    // mistake of the caller, not something to write somewhere else.
    if (root != platform::registry_root::local_machine)
        throw exception_win32(platform::registry_error_access_denied);
}

void fill(platform::registry_node& node, const registry_key_tree& tree, bool exact) {
    if (exact) {
        node.values.clear();
        node.subkeys.clear();
    }
    for (const auto& [name, text] : tree.values)
        registry_set_string(node, name, text);
    for (const auto& [name, subtree] : tree.subkeys)
        fill(node.subkey(name), subtree, exact);
}

} // namespace

registry_plan_writer::registry_plan_writer(const std::string& machine_hive) {
    int error = m_hive.begin(machine_hive);
    if (error == platform::registry_error_invalid_data) {
        // A hive nobody can read would make every start run the updater
        // again: it is kept under another name and a new one is begun.
        if (::rename(machine_hive.c_str(), (machine_hive + ".unreadable").c_str()) != 0)
            throw exception_win32(uWin32ErrorFromErrno(errno));
        error = m_hive.begin(machine_hive);
    }
    throw_if_win32_error(error);
}

void registry_plan_writer::key_exact(platform::registry_root root, const std::string& path,
                                     const registry_key_tree& tree) {
    check_machine(root);
    fill(m_hive.create_key(path), tree, true);
}

void registry_plan_writer::key_partial(platform::registry_root root, const std::string& path,
                                       const registry_key_tree& tree) {
    check_machine(root);
    fill(m_hive.create_key(path), tree, false);
}

void registry_plan_writer::open_key(platform::registry_root root, const std::string& path,
                                    registry_key_holder& holder) {
    check_machine(root);
    m_hive.create_key(path);
    holder.root = root;
    holder.path = path;
}

void registry_plan_writer::value(registry_key_holder& holder, const std::string& name,
                                 const std::string& text) {
    registry_set_string(m_hive.create_key(holder.path), name, text);
}

bool registry_plan_writer::commit() {
    bool wrote = false;
    throw_if_win32_error(m_hive.commit(&wrote));
    return wrote;
}

bool registry_plan_write(const std::string& machine_hive, const shell_registration_data& data) {
    registry_plan_writer writer(machine_hive);
    registry_plan_apply(writer, data);
    platform::registry_node& server = writer.hive().create_key(std::string("SOFTWARE\\Classes\\CLSID\\") +
                                                               shell_extension_clsid + "\\InprocServer32");
    registry_set_string(server, "", shell_path_folder(data.program_path) + "tamberlyne-shell-extension");
    return writer.commit();
}
