// Registry helpers of the shell registration: string values in and out with
// the system's error codes as exception_win32, the check that the shell
// extension was registered from this program's folder, and the verifier, the
// read-only plan target that tells whether the registry already holds the
// plan.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "foundation/zcl/exceptions.h"
#include "platform/system/registry.h"
#include "player/shell/registration/registration_data.h"

// A registry key, value or hive could not be read.
class CRegistryException : public std::exception {
public:
    const char* what() const noexcept override { return "Registry access error"; }
};

// The registry differs from the plan.
class CRegistryMismatch : public std::exception {
public:
    const char* what() const noexcept override { return "Registry state mismatch"; }
};

// The hives of this program: the profile's user hive and the machine hive.
platform::registry_hives shell_registry_hives();

// Throws exception_win32(code) when code is not 0.
void throw_if_win32_error(int code);

// An open key, owned; a new open replaces it only on success.
class registry_key_holder {
public:
    // The snapshot of the open key (readers).
    platform::registry_key key;
    // The view bits of the access mask it was opened with.
    std::uint32_t view = 0;
    // Where it was opened, for targets that write.
    platform::registry_root root = platform::registry_root::local_machine;
    std::string path;

    // 0 or an error code; on failure the holder is unchanged.
    int open(const platform::registry_hives& hives, platform::registry_root root, const std::string& path,
             std::uint32_t access);
    int open(const platform::registry_key& parent, const std::string& path, std::uint32_t access);
    void close();
};

inline constexpr std::uint32_t registry_key_read = 0x20019;

// Sets a text value (REG_SZ or REG_EXPAND_SZ) of a key being written. A text
// whose UTF-16 size with its terminator passes 32 bits throws
// zcl::exception_overflow.
void registry_set_string(platform::registry_node& key, const std::string& name, const std::string& text,
                         std::uint32_t type = platform::reg_sz);
// The text (up to its first NUL) and type of a text value. exception_win32:
// 2 when absent, 234 when it needs more than 2048 bytes as UTF-16 with its
// terminator, 13 for a type other than REG_SZ and REG_EXPAND_SZ.
std::pair<std::string, std::uint32_t> registry_query_string(const platform::registry_key& key,
                                                            const std::string& name);

// Whether command begins, ignoring case, with the quoted program path and a
// space.
bool command_starts_with_program(const std::string& command, const std::string& program_path);

// Whether root's shell-extension InprocServer32 names a file in the folder
// of program_path (ignoring case), as REG_SZ. False when the key is absent or
// its value unreadable or of another type; exception_win32 for a hive that
// cannot be read.
bool shell_extension_registered_here(platform::registry_root root);
bool shell_extension_registered_here(const platform::registry_hives& hives, platform::registry_root root,
                                     const std::string& program_path);

// Compares the registry with the plan; never writes. Throws
// CRegistryMismatch for a difference and CRegistryException for a key or
// value it cannot read. Any thread.
class registry_plan_verifier : public registry_plan_target {
public:
    explicit registry_plan_verifier(platform::registry_hives hives) : m_hives(std::move(hives)) {}

    void key_exact(platform::registry_root root, const std::string& path,
                   const registry_key_tree& tree) override;
    void key_partial(platform::registry_root root, const std::string& path,
                     const registry_key_tree& tree) override;
    void value(registry_key_holder& holder, const std::string& name, const std::string& text) override;
    void open_key(platform::registry_root root, const std::string& path,
                  registry_key_holder& holder) override;

private:
    void exact_below(const platform::registry_key& key, const registry_key_tree& tree);
    void partial_below(const platform::registry_key& key, const registry_key_tree& tree);
    // The root's snapshot, read once per verifier: every key of one check
    // then comes from the same state of the hive.
    const platform::registry_key& root_key(platform::registry_root root);

    platform::registry_hives m_hives;
    std::map<platform::registry_root, platform::registry_key> m_roots;
};

// True when the registry holds the whole plan for data; false on a
// difference or an unreadable key. Other exceptions pass through.
bool registry_plan_verify(const shell_registration_data& data);
bool registry_plan_verify(const shell_registration_data& data, const platform::registry_hives& hives);
