// tamberlyne-shell-associations-updater <shell data file>
//
// Writes the registration that the program hands over in a shell data file:
// the layout into the machine hive with the shell extension naming this
// folder, then the desktop entry, the MIME types and the refreshed desktop
// databases under $XDG_DATA_HOME. Everything it writes belongs to the user
// who runs it.
//
// The data file comes from a temporary folder, so it is not trusted: it must
// be a regular file of this user that nobody else may write, its program
// must be the one beside this updater, its verbs the program's own two, and
// no text that reaches a command, a key or a desktop file may hold quotes or
// control characters. A file that fails any check writes nothing.
//
// Exit status: 0 done, 1 refused data file, 2 a write failed, 64 bad usage.
#include <array>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/registry.h"
#include "player/shell/registration/registry_plan_writer.h"
#include "player/shell/registration/shell_data_file.h"
#include "player/shell/registration/desktop_tools.h"
#include "player/shell/registration/updater/desktop_associations.h"

namespace {

std::string own_folder() {
    std::array<char, 4096> buffer;
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    const std::string path(buffer.data(), static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// Reads the file when it is a regular file owned by this user and writable
// by nobody else; the checks are made on the open descriptor, so the file
// cannot be swapped between check and read.
bool read_own_file(const char* path, std::string& out, std::string& why) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open the data file";
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) why = "the data file is not a regular file", ok = false;
    if (ok && st.st_uid != ::geteuid()) why = "the data file belongs to another user", ok = false;
    if (ok && (st.st_mode & 022) != 0) why = "others may write the data file", ok = false;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) why = "cannot read the data file", ok = false;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool plain_text(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == '"') return false;
    return true;
}

// Keys become key names and MIME type names: no separators either.
bool plain_key(const std::string& key) {
    return !key.empty() && plain_text(key) && key.find_first_of("\\/") == std::string::npos;
}

bool check_type(const shell_file_type& type, std::string& why) {
    if (!plain_key(type.key)) return why = "a type key holds characters it may not", false;
    if (!plain_text(type.description) || !plain_text(type.icon_path) || !plain_text(type.default_verb))
        return why = "the texts of type " + type.key + " hold quotes or control characters", false;
    for (const auto& [name, verb] : type.verbs) {
        const bool known = (verb.name == "open" && verb.switch_.empty()) ||
                           (verb.name == "enqueue" && verb.switch_ == "add");
        if (!known) return why = "type " + type.key + " has a verb this program does not offer", false;
        if (!plain_text(verb.menu_text)) return why = "a menu text holds quotes or control characters", false;
    }
    if (!type.verbs.count(type.default_verb))
        return why = "the default verb of type " + type.key + " is not one of its verbs", false;
    return true;
}

bool check_data(const shell_registration_data& data, const std::string& program_path, std::string& why) {
    if (data.program_path != program_path) return why = "the data names another program", false;
    for (const auto* types : {&data.file_types, &data.protocols})
        for (const auto& [key, type] : *types)
            if (!check_type(type, why)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <shell data file>\n", argv[0]);
        return 64;
    }
    const std::string folder = own_folder();
    const std::string program_path = folder + "tamberlyne";

    std::string bytes, why;
    shell_registration_data data;
    try {
        if (!read_own_file(argv[1], bytes, why)) throw std::runtime_error(why);
        data = shell_data_file_parse(bytes);
        if (!check_data(data, program_path, why)) throw std::runtime_error(why);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: refused %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }

    try {
        registry_plan_write(platform::registry_default_machine_hive(), data);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot write the registry: %s\n", argv[0], e.what());
        return 2;
    }
    if (!associations_updater::write_desktop_side(data, program_path,
                                                  tlyn_shell::user_data_folder())) {
        std::perror("cannot write the desktop entry or MIME package");
        return 2;
    }
    return 0;
}
