// The file-backed registry: the node tree, the hive file's text form, the
// snapshot keys that readers open and the locked writer.
//
// A hive file is text, one line per entry, so that a person can read it:
//     tamberlyne registry 1
//     key "SOFTWARE\Classes\tamberlyne.MP3"
//     value 1 "" "MP3 file"
// A key line names a key by its full path (the root is ""); the value lines
// after it belong to it. Quoted tokens escape '"', '\' and every byte below
// 0x20 or equal to 0x7F, so any name and any data fit on one line.
#include "platform/system/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/shared/text.h"
#include "platform/system/file_replace.h"

namespace platform {

namespace {

constexpr const char* hive_header = "tamberlyne registry 1";

bool same_name(const std::string& a, const std::string& b) {
    return registry_name_compare(a, b) == 0;
}

void add_quoted(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted token at pos (after skipping one space); false when the
// line is not well formed.
bool read_quoted(const std::string& line, std::size_t& pos, std::string& out) {
    if (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'x' && pos + 1 < line.size() && hex_digit(line[pos]) >= 0 &&
                   hex_digit(line[pos + 1]) >= 0) {
            out += static_cast<char>(hex_digit(line[pos]) * 16 + hex_digit(line[pos + 1]));
            pos += 2;
        } else {
            return false;
        }
    }
    return false;
}

void format_node(std::string& out, const registry_node& node, const std::string& path) {
    out += "key ";
    add_quoted(out, path);
    out += '\n';
    for (const registry_value& v : node.values) {
        out += "value " + std::to_string(v.type) + ' ';
        add_quoted(out, v.name);
        out += ' ';
        add_quoted(out, v.data);
        out += '\n';
    }
    for (const auto& sub : node.subkeys)
        format_node(out, *sub, path.empty() ? sub->name : path + "\\" + sub->name);
}

int parse_hive(const std::string& text, std::unique_ptr<registry_node>& out) {
    auto root = std::make_unique<registry_node>();
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != hive_header) return registry_error_invalid_data;
    registry_node* current = nullptr;
    // The path of the previous key line with its nodes: keys come parent
    // first, so most lines share all but their last piece with it.
    std::vector<std::pair<std::string, registry_node*>> previous;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::size_t pos;
        if (line.rfind("key ", 0) == 0) {
            pos = 3;
            std::string path;
            if (!read_quoted(line, pos, path) || pos != line.size()) return registry_error_invalid_data;
            const std::vector<std::string> pieces = registry_split_path(path);
            std::size_t shared = 0;
            while (shared < pieces.size() && shared < previous.size() &&
                   previous[shared].first == pieces[shared])
                ++shared;
            previous.resize(shared);
            current = shared ? previous.back().second : root.get();
            for (std::size_t i = shared; i < pieces.size(); ++i) {
                // A file we wrote names each key once, so a key that is not
                // the previous line's is new: looking for it among its
                // siblings would make reading a large hive quadratic.
                current->subkeys.push_back(std::make_unique<registry_node>());
                current = current->subkeys.back().get();
                current->name = pieces[i];
                previous.emplace_back(pieces[i], current);
            }
        } else if (line.rfind("value ", 0) == 0 && current) {
            pos = 6;
            char* end = nullptr;
            const unsigned long type = std::strtoul(line.c_str() + pos, &end, 10);
            if (end == line.c_str() + pos || type > 0xFFFFFFFFul) return registry_error_invalid_data;
            pos = static_cast<std::size_t>(end - line.c_str());
            std::string name, data;
            if (!read_quoted(line, pos, name) || !read_quoted(line, pos, data) || pos != line.size())
                return registry_error_invalid_data;
            current->set_value(name, static_cast<std::uint32_t>(type), std::move(data));
        } else {
            return registry_error_invalid_data;
        }
    }
    out = std::move(root);
    return 0;
}

// 0 and the file's bytes; an absent file reads as empty text.
int read_hive_file(const std::string& file, std::string& out, bool& exists) {
    out.clear();
    exists = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : registry_error_access_denied;
    exists = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return registry_error_access_denied;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

// The merged HKEY_CLASSES_ROOT node: a copy of the user's node with the
// machine's values and subkeys that the user's lacks added after its own.
std::unique_ptr<registry_node> merge_nodes(const registry_node* user, const registry_node* machine) {
    auto merged = user ? user->clone() : machine->clone();
    if (!user || !machine) return merged;
    for (const registry_value& v : machine->values)
        if (!merged->find_value(v.name)) merged->values.push_back(v);
    for (const auto& sub : machine->subkeys) {
        if (registry_node* mine = merged->find_subkey(sub->name)) {
            auto both = merge_nodes(mine, sub.get());
            *mine = std::move(*both);
        } else {
            merged->subkeys.push_back(sub->clone());
        }
    }
    return merged;
}

const registry_node* descend(const registry_node* node, const std::string& path) {
    for (const std::string& piece : registry_split_path(path)) {
        if (!node) return nullptr;
        node = node->find_subkey(piece);
    }
    return node;
}

} // namespace

int registry_name_compare(const std::string& a, const std::string& b) {
    // Names are nearly always ASCII, and a hive has thousands of them to
    // compare: the full case folding only runs for the others.
    bool ascii = true;
    for (unsigned char c : a)
        ascii = ascii && c < 0x80;
    for (unsigned char c : b)
        ascii = ascii && c < 0x80;
    if (!ascii) return stricmp_utf8_ex(a.data(), a.size(), b.data(), b.size());
    const int common = ::strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (common != 0) return common;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

registry_node* registry_node::find_subkey(const std::string& key) const {
    for (const auto& sub : subkeys)
        if (same_name(sub->name, key)) return sub.get();
    return nullptr;
}

const registry_value* registry_node::find_value(const std::string& value) const {
    for (const registry_value& v : values)
        if (same_name(v.name, value)) return &v;
    return nullptr;
}

registry_node& registry_node::subkey(const std::string& key) {
    if (registry_node* found = find_subkey(key)) return *found;
    subkeys.push_back(std::make_unique<registry_node>());
    subkeys.back()->name = key;
    return *subkeys.back();
}

void registry_node::set_value(const std::string& value, std::uint32_t type, std::string data) {
    for (registry_value& v : values)
        if (same_name(v.name, value)) {
            v.type = type;
            v.data = std::move(data);
            return;
        }
    values.push_back({value, type, std::move(data)});
}

bool registry_node::remove_subkey(const std::string& key) {
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it)
        if (same_name((*it)->name, key)) {
            subkeys.erase(it);
            return true;
        }
    return false;
}

std::unique_ptr<registry_node> registry_node::clone() const {
    auto copy = std::make_unique<registry_node>();
    copy->name = name;
    copy->values = values;
    for (const auto& sub : subkeys)
        copy->subkeys.push_back(sub->clone());
    return copy;
}

bool operator==(const registry_node& a, const registry_node& b) {
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data)
            return false;
    for (std::size_t i = 0; i < a.subkeys.size(); ++i)
        if (!(*a.subkeys[i] == *b.subkeys[i])) return false;
    return true;
}

std::string registry_default_machine_hive() {
    if (const char* over = std::getenv("TAMBERLYNE_REGISTRY_MACHINE"); over && *over) return over;
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::string(home ? home : "") + "/.local/share";
    }
    return data + "/tamberlyne-v2/registry/machine";
}

std::string registry_user_hive_in(const std::string& profile) {
    return profile + "/registry/user";
}

std::vector<std::string> registry_split_path(const std::string& path) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

int registry_load_hive(const std::string& file, std::unique_ptr<registry_node>& out) {
    std::string text;
    bool exists = false;
    if (int error = read_hive_file(file, text, exists)) return error;
    if (!exists) {
        out = std::make_unique<registry_node>();
        return 0;
    }
    return parse_hive(text, out);
}

std::string registry_format_hive(const registry_node& root) {
    std::string out = hive_header;
    out += '\n';
    format_node(out, root, "");
    return out;
}

int registry_key::open(const registry_hives& hives, registry_root root, const std::string& path,
                       registry_key& out) {
    std::shared_ptr<const registry_node> tree;
    if (root == registry_root::classes_root) {
        std::unique_ptr<registry_node> user, machine;
        if (!hives.user_hive.empty())
            if (int error = registry_load_hive(hives.user_hive, user)) return error;
        if (int error = registry_load_hive(hives.machine_hive, machine)) return error;
        const registry_node* user_classes = user ? descend(user.get(), "Software\\Classes") : nullptr;
        const registry_node* machine_classes = descend(machine.get(), "Software\\Classes");
        if (!user_classes && !machine_classes) return registry_error_not_found;
        tree = merge_nodes(user_classes, machine_classes);
    } else {
        const std::string& file = root == registry_root::current_user ? hives.user_hive : hives.machine_hive;
        std::unique_ptr<registry_node> loaded;
        if (file.empty()) {
            loaded = std::make_unique<registry_node>();
        } else if (int error = registry_load_hive(file, loaded)) {
            return error;
        }
        tree = std::move(loaded);
    }
    const registry_node* node = descend(tree.get(), path);
    if (!node) return registry_error_not_found;
    out.m_tree = std::move(tree);
    out.m_node = node;
    return 0;
}

int registry_key::open(const std::string& path, registry_key& out) const {
    if (!m_node) return registry_error_not_found;
    const registry_node* node = descend(m_node, path);
    if (!node) return registry_error_not_found;
    out.m_tree = m_tree;
    out.m_node = node;
    return 0;
}

const std::string* registry_key::subkey_name(std::size_t index) const {
    return m_node && index < m_node->subkeys.size() ? &m_node->subkeys[index]->name : nullptr;
}

const registry_value* registry_key::value_at(std::size_t index) const {
    return m_node && index < m_node->values.size() ? &m_node->values[index] : nullptr;
}

int registry_key::query(const std::string& name, registry_value& out) const {
    const registry_value* found = m_node ? m_node->find_value(name) : nullptr;
    if (!found) return registry_error_not_found;
    out = *found;
    return 0;
}

registry_hive_writer::~registry_hive_writer() {
    unlock();
}

void registry_hive_writer::unlock() {
    if (m_lock_fd >= 0) ::close(m_lock_fd); // closing drops the flock
    m_lock_fd = -1;
}

int registry_hive_writer::begin(const std::string& file) {
    unlock();
    m_file = file;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    m_lock_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock_fd < 0) return errno;
    while (::flock(m_lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            unlock();
            return error;
        }
    }
    bool exists = false;
    int error = read_hive_file(file, m_original, exists);
    if (!error) error = exists ? parse_hive(m_original, m_root) : 0;
    if (!error && !exists) m_root = std::make_unique<registry_node>();
    if (error) unlock();
    return error;
}

registry_node& registry_hive_writer::create_key(const std::string& path) {
    registry_node* node = m_root.get();
    for (const std::string& piece : registry_split_path(path))
        node = &node->subkey(piece);
    return *node;
}

registry_node* registry_hive_writer::find_key(const std::string& path) {
    return const_cast<registry_node*>(descend(m_root.get(), path));
}

bool registry_hive_writer::delete_key(const std::string& path) {
    std::vector<std::string> pieces = registry_split_path(path);
    if (pieces.empty()) return false;
    const std::string last = pieces.back();
    pieces.pop_back();
    registry_node* parent = m_root.get();
    for (const std::string& piece : pieces) {
        parent = parent->find_subkey(piece);
        if (!parent) return false;
    }
    return parent->remove_subkey(last);
}

int registry_hive_writer::commit(bool* wrote) {
    if (wrote) *wrote = false;
    if (m_lock_fd < 0 || !m_root) return EBADF;
    const std::string text = registry_format_hive(*m_root);
    if (text == m_original) {
        unlock();
        return 0;
    }
    // Flushed before the rename: a crash must leave the old hive or the
    // new one, never an empty file.
    const int error = replace_file_contents(m_file, text, 0600, true);
    if (!error) {
        m_original = text;
        if (wrote) *wrote = true;
    }
    unlock();
    return error;
}

} // namespace platform
