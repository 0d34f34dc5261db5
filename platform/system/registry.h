// A registry of our own, kept in files: one file per hive, each a tree of
// keys holding typed values. Key and value names keep the spelling they were
// written with and are looked up without regard to case.
//
// Hives: HKEY_CURRENT_USER is the profile's "registry/user" file,
// HKEY_LOCAL_MACHINE the file "tamberlyne-v2/registry/machine" under
// $XDG_DATA_HOME (~/.local/share when unset), or the file that
// TAMBERLYNE_REGISTRY_MACHINE names. HKEY_CLASSES_ROOT is the merged view of
// both hives' "Software\Classes": the user's keys and values come first, the
// machine's fill in what the user's lack.
//
// Readers open a snapshot: the hive file is read whole when a root key is
// opened, so a key and everything below it stay as they were while it is
// open. A writer holds an exclusive flock on "<hive>.lock" from the start of
// its edit to its commit, and the commit writes a temporary file beside the
// hive and renames it over the hive, so a reader never sees half a hive.
//
// Failures are the system's error codes: registry_error_not_found (2) for a
// missing key or value, registry_error_access_denied (5) for a hive that
// cannot be read, registry_error_invalid_data (13) for a hive that is not
// one of ours or a value of an unexpected type, registry_error_more_data
// (234) for a value that does not fit its buffer.
//
// Threads: a registry_key belongs to the thread that uses it; distinct keys
// may be used on distinct threads. Every operation may block on file I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr int registry_error_not_found = 2;
inline constexpr int registry_error_access_denied = 5;
inline constexpr int registry_error_invalid_data = 13;
inline constexpr int registry_error_more_data = 234;

// Value types with the numbers that stored data and callers rely on.
enum registry_type : std::uint32_t {
    reg_none = 0,
    reg_sz = 1,
    reg_expand_sz = 2,
    reg_binary = 3,
    reg_dword = 4,
};

enum class registry_root { classes_root, current_user, local_machine };

// How the registry orders and matches names and texts: case folded (ASCII
// by table, other characters by their simple lower-case mapping). Negative,
// 0 or positive.
int registry_name_compare(const std::string& a, const std::string& b);

// One value: a text type holds UTF-8 bytes without a terminator, REG_DWORD
// four little-endian bytes, the others any bytes.
struct registry_value {
    std::string name;
    std::uint32_t type = reg_none;
    std::string data;
};

struct registry_node {
    std::string name;
    std::vector<registry_value> values;
    std::vector<std::unique_ptr<registry_node>> subkeys;

    // Case-insensitive look-ups; null when absent.
    registry_node* find_subkey(const std::string& name) const;
    const registry_value* find_value(const std::string& name) const;
    // The subkey of that name, created (with this spelling) when absent.
    registry_node& subkey(const std::string& name);
    // Replaces the value of that name (keeping its position) or appends it.
    void set_value(const std::string& name, std::uint32_t type, std::string data);
    bool remove_subkey(const std::string& name);
    std::unique_ptr<registry_node> clone() const;
};

bool operator==(const registry_node& a, const registry_node& b);

// Where the hives live. Empty user_hive: HKEY_CURRENT_USER holds nothing.
struct registry_hives {
    std::string user_hive;
    std::string machine_hive;
};

// TAMBERLYNE_REGISTRY_MACHINE, else $XDG_DATA_HOME (or ~/.local/share) +
// "/tamberlyne-v2/registry/machine".
std::string registry_default_machine_hive();
// profile + "/registry/user".
std::string registry_user_hive_in(const std::string& profile);

// Splits a key path at "\" (also "/"), dropping empty pieces.
std::vector<std::string> registry_split_path(const std::string& path);

// Reads a hive file: the root node, an empty one when the file does not
// exist. Errors: access denied (5) when the file cannot be read, invalid data
// (13) when it is not a hive.
int registry_load_hive(const std::string& file, std::unique_ptr<registry_node>& out);
// The file form of a hive, deterministic for equal trees.
std::string registry_format_hive(const registry_node& root);

// An open key: a snapshot of one node of a hive (or of the merged view).
class registry_key {
public:
    registry_key() = default;

    // Opens root\path; 0 or an error code, and out is unchanged on failure.
    static int open(const registry_hives& hives, registry_root root, const std::string& path,
                    registry_key& out);
    // Opens path below this key; 0 or an error code.
    int open(const std::string& path, registry_key& out) const;

    bool is_open() const { return m_node != nullptr; }
    void close() {
        m_node = nullptr;
        m_tree.reset();
    }

    std::size_t subkey_count() const { return m_node ? m_node->subkeys.size() : 0; }
    std::size_t value_count() const { return m_node ? m_node->values.size() : 0; }
    // Null past the last.
    const std::string* subkey_name(std::size_t index) const;
    const registry_value* value_at(std::size_t index) const;
    // 0 and the value, or registry_error_not_found.
    int query(const std::string& name, registry_value& out) const;

private:
    std::shared_ptr<const registry_node> m_tree; // keeps the snapshot alive
    const registry_node* m_node = nullptr;
};

// An edit of one hive file: exclusive against other writers from begin
// until commit or destruction.
class registry_hive_writer {
public:
    registry_hive_writer() = default;
    ~registry_hive_writer();
    registry_hive_writer(const registry_hive_writer&) = delete;
    registry_hive_writer& operator=(const registry_hive_writer&) = delete;

    // Creates the hive's folder when needed, takes the lock (waiting for
    // another writer) and reads the hive. 0 or an error code (an errno value
    // for a failing lock, else the codes of registry_load_hive).
    int begin(const std::string& file);

    registry_node& root() { return *m_root; }
    // The key at path, created with every missing parent.
    registry_node& create_key(const std::string& path);
    // Null when absent.
    registry_node* find_key(const std::string& path);
    // Removes the key at path with everything below it; false when absent.
    bool delete_key(const std::string& path);

    // Writes the hive when its content differs from what the file held (an
    // unchanged hive keeps its file and times) and releases the lock. 0 or
    // the errno value of the failing write, which keeps the old file. wrote
    // tells whether the file was replaced.
    int commit(bool* wrote = nullptr);

private:
    void unlock();

    std::string m_file;
    int m_lock_fd = -1;
    std::string m_original;
    std::unique_ptr<registry_node> m_root;
};

} // namespace platform
