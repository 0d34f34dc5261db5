// The plan target that writes: every key of the plan into the machine hive,
// in one locked edit that ends with one commit (the updater's writer, also
// what tests use to lay out a registry that holds the plan).
#pragma once

#include <string>

#include "platform/system/registry.h"
#include "player/shell/registration/registration_data.h"

class registry_plan_writer : public registry_plan_target {
public:
    // Edits the hive file; throws exception_win32 when it cannot be locked
    // or read. A file that is not a hive is renamed to "<hive>.unreadable"
    // and the edit starts from an empty hive.
    explicit registry_plan_writer(const std::string& machine_hive);

    // key_exact replaces the key with exactly the tree; key_partial and value
    // add or change only what they name. Values are REG_SZ.
    void key_exact(platform::registry_root root, const std::string& path,
                   const registry_key_tree& tree) override;
    void key_partial(platform::registry_root root, const std::string& path,
                     const registry_key_tree& tree) override;
    void value(registry_key_holder& holder, const std::string& name, const std::string& text) override;
    void open_key(platform::registry_root root, const std::string& path,
                  registry_key_holder& holder) override;

    // The edit itself, for keys beyond the plan.
    platform::registry_hive_writer& hive() { return m_hive; }
    // Writes the hive when it changed; throws exception_win32 on failure.
    // True when the file was replaced.
    bool commit();

private:
    platform::registry_hive_writer m_hive;
};

// The layout of data in the hive: the plan and the shell extension's
// InprocServer32 naming a file in the program's folder. True when the file
// was replaced.
bool registry_plan_write(const std::string& machine_hive, const shell_registration_data& data);
