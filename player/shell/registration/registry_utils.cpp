// Registry utilities and the plan verifier.
#include "player/shell/registration/registry_utils.h"

#include "platform/shared/text.h"
#include "sdk/service/core_api.h"

namespace {

// Units of the UTF-16 form of a UTF-8 text, counting four-byte sequences
// twice.
std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

bool is_text(std::uint32_t type) {
    return type == platform::reg_sz || type == platform::reg_expand_sz;
}

std::string up_to_nul(const std::string& data) {
    return data.substr(0, data.find('\0'));
}

bool same_text(const std::string& a, const std::string& b) {
    return platform::registry_name_compare(a, b) == 0;
}

// Names longer than the system's enumeration buffers cannot be read.
constexpr std::size_t value_name_units = 256;
constexpr std::size_t key_name_units = 260;

} // namespace

platform::registry_hives shell_registry_hives() {
    platform::registry_hives hives;
    if (const char* profile = core_api::get_profile_path(); profile && *profile)
        hives.user_hive = platform::registry_user_hive_in(profile);
    hives.machine_hive = platform::registry_default_machine_hive();
    return hives;
}

void throw_if_win32_error(int code) {
    if (code != 0) throw exception_win32(code);
}

int registry_key_holder::open(const platform::registry_hives& hives, platform::registry_root at,
                              const std::string& where, std::uint32_t access) {
    platform::registry_key opened;
    if (int error = platform::registry_key::open(hives, at, where, opened)) return error;
    key = std::move(opened);
    view = access & 0x300;
    root = at;
    path = where;
    return 0;
}

int registry_key_holder::open(const platform::registry_key& parent, const std::string& where,
                              std::uint32_t access) {
    platform::registry_key opened;
    if (int error = parent.open(where, opened)) return error;
    key = std::move(opened);
    view = access & 0x300;
    path = path.empty() ? where : path + "\\" + where;
    return 0;
}

void registry_key_holder::close() {
    key.close();
    view = 0;
    path.clear();
}

void registry_set_string(platform::registry_node& key, const std::string& name, const std::string& text,
                         std::uint32_t type) {
    zcl::checked_narrow((utf16_units(text) + 1) * 2);
    key.set_value(name, type, text);
}

std::pair<std::string, std::uint32_t> registry_query_string(const platform::registry_key& key,
                                                            const std::string& name) {
    platform::registry_value value;
    throw_if_win32_error(key.query(name, value));
    // The system's buffer of 2048 bytes: 1024 UTF-16 units with the
    // terminator.
    if ((utf16_units(value.data) + 1) * 2 > 2048) throw exception_win32(platform::registry_error_more_data);
    if (!is_text(value.type)) throw exception_win32(platform::registry_error_invalid_data);
    return {up_to_nul(value.data), value.type};
}

bool command_starts_with_program(const std::string& command, const std::string& program_path) {
    const std::string prefix = "\"" + program_path + "\" ";
    return stricmp_utf8_partial(command.c_str(), prefix.c_str()) == 0;
}

bool shell_extension_registered_here(const platform::registry_hives& hives, platform::registry_root root,
                                     const std::string& program_path) {
    const std::string path =
        std::string("SOFTWARE\\Classes\\CLSID\\") + shell_extension_clsid + "\\InprocServer32";
    platform::registry_key key;
    const int error = platform::registry_key::open(hives, root, path, key);
    if (error == platform::registry_error_not_found) return false;
    throw_if_win32_error(error);
    std::pair<std::string, std::uint32_t> server;
    try {
        server = registry_query_string(key, "");
    } catch (const exception_win32&) {
        return false;
    }
    if (server.second != platform::reg_sz) return false;
    return stricmp_utf8(shell_path_folder(server.first).c_str(), shell_path_folder(program_path).c_str()) ==
           0;
}

bool shell_extension_registered_here(platform::registry_root root) {
    return shell_extension_registered_here(shell_registry_hives(), root,
                                           shell_registration_data::build_program_path());
}

const platform::registry_key& registry_plan_verifier::root_key(platform::registry_root root) {
    auto it = m_roots.find(root);
    if (it == m_roots.end()) {
        platform::registry_key key;
        if (platform::registry_key::open(m_hives, root, "", key) != 0) throw CRegistryException();
        it = m_roots.emplace(root, std::move(key)).first;
    }
    return it->second;
}

void registry_plan_verifier::open_key(platform::registry_root root, const std::string& path,
                                      registry_key_holder& holder) {
    if (holder.open(root_key(root), path, registry_key_read) != 0) throw CRegistryException();
    holder.root = root;
}

void registry_plan_verifier::value(registry_key_holder& holder, const std::string& name,
                                   const std::string& expected) {
    platform::registry_value value;
    if (holder.key.query(name, value) != 0) throw CRegistryException();
    if (!is_text(value.type)) throw CRegistryException();
    if (!same_text(up_to_nul(value.data), expected)) throw CRegistryMismatch();
}

void registry_plan_verifier::key_exact(platform::registry_root root, const std::string& path,
                                       const registry_key_tree& tree) {
    registry_key_holder holder;
    open_key(root, path, holder);
    exact_below(holder.key, tree);
}

void registry_plan_verifier::exact_below(const platform::registry_key& key, const registry_key_tree& tree) {
    if (key.subkey_count() != tree.subkeys.size()) throw CRegistryMismatch();
    auto expected = tree.values;
    for (std::size_t i = 0; i < key.value_count(); ++i) {
        const platform::registry_value& value = *key.value_at(i);
        if (utf16_units(value.name) >= value_name_units) throw CRegistryException();
        if (value.name.empty() && value.type == platform::reg_none) continue;
        if (!is_text(value.type)) throw CRegistryException();
        auto it = expected.find(value.name);
        if (it == expected.end() || !same_text(up_to_nul(value.data), it->second)) throw CRegistryMismatch();
        expected.erase(it);
    }
    if (!expected.empty()) throw CRegistryMismatch();
    for (std::size_t i = 0; i < key.subkey_count(); ++i) {
        const std::string& name = *key.subkey_name(i);
        if (utf16_units(name) >= key_name_units) throw CRegistryException();
        auto it = tree.subkeys.find(name);
        if (it == tree.subkeys.end()) throw CRegistryMismatch();
        platform::registry_key sub;
        if (key.open(name, sub) != 0) throw CRegistryException();
        exact_below(sub, it->second);
    }
}

void registry_plan_verifier::key_partial(platform::registry_root root, const std::string& path,
                                         const registry_key_tree& tree) {
    registry_key_holder holder;
    open_key(root, path, holder);
    partial_below(holder.key, tree);
}

void registry_plan_verifier::partial_below(const platform::registry_key& key, const registry_key_tree& tree) {
    registry_key_holder holder;
    holder.key = key;
    for (const auto& [name, text] : tree.values)
        value(holder, name, text);
    for (const auto& [name, subtree] : tree.subkeys) {
        platform::registry_key sub;
        if (key.open(name, sub) != 0) throw CRegistryException();
        partial_below(sub, subtree);
    }
}

bool registry_plan_verify(const shell_registration_data& data, const platform::registry_hives& hives) {
    registry_plan_verifier verifier(hives);
    try {
        registry_plan_apply(verifier, data);
        return true;
    } catch (const CRegistryMismatch&) {
        return false;
    } catch (const CRegistryException&) {
        return false;
    }
}

bool registry_plan_verify(const shell_registration_data& data) {
    return registry_plan_verify(data, shell_registry_hives());
}
