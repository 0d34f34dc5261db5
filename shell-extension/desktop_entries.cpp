#include "shell-extension/desktop_entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/zcl/utf8.h"
#include "shell-extension/selection.h"

namespace tlyn_shell_ext {

namespace {

std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Characters that make the shell-like Exec syntax read an argument otherwise
// than written unless it is quoted.
bool needs_quotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

// An Exec argument: quoted where needed, with '"', '`', '$' and '\' escaped
// inside the quotes, and every '%' doubled so that it is no field code.
std::string exec_argument(const std::string& argument) {
    std::string out;
    const bool quoted = needs_quotes(argument);
    if (quoted) out.push_back('"');
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    if (quoted) out.push_back('"');
    return out;
}

// A value of a desktop file: backslashes and control characters escaped.
std::string desktop_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string mime_list() {
    std::string out;
    for (const std::string& type : verb_mime_types())
        out += type + ";";
    return out;
}

std::string verb_entry(const std::string& name, const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Exec=" +
           exec +
           "\n"
           "NoDisplay=true\n"
           "Terminal=false\n"
           "MimeType=" +
           mime_list() +
           "\n"
           "X-Tamberlyne-Handler=" +
           handler_class_id + "\n";
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw exception_registration(system_error("Cannot write", path));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        const std::string message = system_error("Cannot write", path);
        ::unlink(path.c_str());
        throw exception_registration(message);
    }
}

// Makes the folder and those above it that are missing; the ones made are
// appended to made, the deepest last.
void make_folders(const std::string& folder, std::vector<std::string>& made) {
    struct stat st;
    if (folder.empty() || ::stat(folder.c_str(), &st) == 0) return;
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) make_folders(folder.substr(0, slash), made);
    if (::mkdir(folder.c_str(), 0755) != 0)
        throw exception_registration(system_error("Cannot create", folder));
    made.push_back(folder);
}

} // namespace

const std::vector<std::string>& verb_mime_types() {
    // The audio types of the formats the player decodes, the playlist types
    // its loaders read, and folders, which it plays whole.
    static const std::vector<std::string> types = {
        "audio/flac",     "audio/x-flac",       "audio/mpeg",        "audio/x-mp2",
        "audio/ogg",      "audio/x-vorbis+ogg", "audio/x-opus+ogg",  "audio/mp4",
        "audio/x-m4a",    "audio/aac",          "audio/x-wavpack",   "audio/wav",
        "audio/x-wav",    "audio/x-mpegurl",    "audio/mpegurl",     "application/vnd.apple.mpegurl",
        "audio/x-scpls",  "audio/scpls",        "application/x-kbl", "video/x-ms-asf",
        "audio/x-ms-wax", "audio/x-ms-wvx",     "inode/directory",
    };
    return types;
}

std::string desktop_exec(const std::string& program, const std::vector<std::string>& arguments,
                         const char* field_code) {
    std::string line = exec_argument(program);
    for (const std::string& argument : arguments)
        line += " " + exec_argument(argument);
    if (field_code != nullptr) line += std::string(" ") + field_code;
    return desktop_value(line);
}

std::vector<std::pair<std::string, std::string>> desktop_entries(const std::string& sender,
                                                                 const std::string& player) {
    for (const std::string* path : {&sender, &player})
        if (!zcl::utf8_is_valid(path->data(), path->size()))
            throw exception_registration("A desktop entry cannot name a path that is not UTF-8: " + *path);
    const std::string play = desktop_exec(sender, {"--verb", verb_play}, "%U");
    const std::string enqueue = desktop_exec(sender, {"--verb", verb_enqueue}, "%U");
    const std::string main = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Tamberlyne\n"
                             "GenericName=Audio Player\n"
                             "Exec=" +
                             desktop_exec(player, {}, "%U") +
                             "\n"
                             "Terminal=false\n"
                             "Categories=AudioVideo;Audio;Player;\n"
                             "Actions=Play;Enqueue;\n"
                             "\n"
                             "[Desktop Action Play]\n"
                             "Name=Play in Tamberlyne\n"
                             "Exec=" +
                             play +
                             "\n"
                             "\n"
                             "[Desktop Action Enqueue]\n"
                             "Name=Enqueue in Tamberlyne\n"
                             "Exec=" +
                             enqueue + "\n";
    return {{entry_play, verb_entry("Play in Tamberlyne", play)},
            {entry_enqueue, verb_entry("Enqueue in Tamberlyne", enqueue)},
            {entry_player, main}};
}

std::string applications_folder(bool per_user, const std::string& program_folder,
                                const std::string& data_home) {
    if (per_user) return data_home + "/applications";
    const std::size_t slash = program_folder.rfind('/');
    const std::string prefix =
        slash == std::string::npos || slash == 0 ? "" : program_folder.substr(0, slash);
    return prefix + "/share/applications";
}

void install_desktop_entries(const std::string& folder,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> made_folders;
    std::vector<std::string> written;
    try {
        make_folders(folder, made_folders);
        for (const auto& [name, text] : entries) {
            const std::string path = folder + "/" + name;
            write_file(path, text);
            written.push_back(path);
        }
    } catch (const exception_registration&) {
        for (const std::string& path : written)
            ::unlink(path.c_str());
        for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it)
            ::rmdir(it->c_str());
        throw;
    }
}

void uninstall_desktop_entries(const std::string& folder) {
    for (const char* name : {entry_play, entry_enqueue, entry_player}) {
        const std::string path = folder + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw exception_registration(system_error("Cannot remove", path));
    }
}

} // namespace tlyn_shell_ext
