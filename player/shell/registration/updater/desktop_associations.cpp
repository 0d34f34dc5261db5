// The desktop entry, the MIME package and the database refresh.
#include "player/shell/registration/updater/desktop_associations.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/kv/xml_node.h"
#include "platform/shared/text.h"
#include "platform/system/file_replace.h"
#include "player/shell/registration/desktop_tools.h"
#include "shell-extension/desktop_entries.h"

namespace associations_updater {

namespace {

namespace fs = std::filesystem;

// Prefix of the types of our own package; never taken as "known" from the
// database, which holds them after an earlier run.
constexpr const char* own_type_prefix = "audio/x-tamberlyne-";

// Both the extensions of the database and the registered keys pass through here, so a key "M3U"
// finds the entry for "m3u".
std::string lower(const std::string& text) {
    return uStringLower(text.c_str());
}

// Characters an extension may have to stand in a MIME type name of ours.
bool fits_type_name(const std::string& ext) {
    // The loop variable is unsigned because isalnum is undefined for negative values, which bytes
    // above 0x7F would give with a signed char.
    for (unsigned char c : ext)
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '_')) return false;
    // An empty extension is refused, as the type name would otherwise be the bare prefix.
    return !ext.empty();
}

// "open" has no switch and gives the program with %U; "enqueue" puts "/add" between them.
std::string exec_line(const std::string& program_path, const shell_verb& verb) {
    std::vector<std::string> arguments;
    if (!verb.switch_.empty()) arguments.push_back("/" + verb.switch_);
    return tlyn_shell_ext::desktop_exec(program_path, arguments, "%U");
}

} // namespace

std::map<std::string, std::vector<std::string>>
read_mime_globs(const std::vector<std::string>& data_folders) {
    std::map<std::string, std::vector<std::string>> globs;
    for (const std::string& folder : data_folders) {
        // A folder without a globs2 file needs no check: the stream fails to open, getline ends at
        // once and the folder adds nothing.
        std::ifstream in(folder + "/mime/globs2");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            // weight:type:pattern[:flags]
            const std::vector<std::string> fields = tlyn_shell::split_fields(line, ':');
            // "50:audio/flac:*.flac" splits into three fields, giving the type audio/flac and the
            // extension "flac". A fourth field with flags is accepted and ignored.
            if (fields.size() < 3) continue;
            const std::string& type = fields[1];
            const std::string& pattern = fields[2];
            // The shortest pattern taken is "*." with one character. "*.tar.gz" is kept as
            // "tar.gz", while a literal name such as "makefile" is skipped.
            if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
            const std::string ext = pattern.substr(2);
            if (ext.find_first_of("*?[") != std::string::npos) continue;
            // If our own types counted as known, build_desktop_files would leave them out of the
            // package, and write_desktop_side would then drop the definitions they depend on.
            if (type.rfind(own_type_prefix, 0) == 0) continue;
            std::vector<std::string>& types = globs[lower(ext)];
            // The same type often stands in several folders; it is listed once, in the order first
            // met.
            if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
        }
    }
    return globs;
}

desktop_files build_desktop_files(const shell_registration_data& data, const std::string& program_path,
                                  const std::map<std::string, std::vector<std::string>>& globs) {
    desktop_files files;
    std::set<std::string> seen;
    // Several extensions can lead to one type. The set filters repeats while the vector keeps the
    // order, so the same input gives the same text and write_if_changed finds no difference.
    auto add_type = [&](const std::string& type) {
        if (seen.insert(type).second) files.mime_types.push_back(type);
    };
    std::string package_types;
    for (const auto& [key, type] : data.file_types) {
        const std::string ext = lower(type.key);
        if (auto it = globs.find(ext); it != globs.end()) {
            // An extension that names audio and video types (ogg, mp4) is
            // registered for its audio types only: this is an audio player.
            const bool has_audio =
                std::any_of(it->second.begin(), it->second.end(),
                            [](const std::string& mime) { return mime.rfind("audio/", 0) == 0; });
            // With audio/ogg and video/ogg only audio/ogg is added. If none of the types is audio,
            // all of them are added, so an extension known only as video is still registered.
            for (const std::string& mime : it->second)
                if (!has_audio || mime.rfind("audio/", 0) == 0) add_type(mime);
        } else if (fits_type_name(ext)) {
            // An unknown key "XYZ" becomes audio/x-tamberlyne-xyz with the glob "*.xyz". A key
            // that is neither in the database nor fit for a type name gets no MIME type.
            const std::string mime = own_type_prefix + ext;
            add_type(mime);
            package_types += "  <mime-type type=\"" + KV::xmlEscape(mime) + "\">\n    <comment>" +
                             KV::xmlEscape(type.description) + "</comment>\n    <glob pattern=\"*." +
                             KV::xmlEscape(ext) + "\"/>\n  </mime-type>\n";
        }
    }
    for (const auto& [key, type] : data.protocols)
        if (fits_type_name(lower(type.key))) add_type("x-scheme-handler/" + lower(type.key));
    if (!package_types.empty())
        files.mime_package = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
                             package_types + "</mime-info>\n";

    // The verbs every type carries, in the order the menu shows them.
    std::map<std::string, shell_verb, registry_name_less> verbs;
    std::string default_verb = "open";
    for (const auto* types : {&data.file_types, &data.protocols})
        for (const auto& [key, type] : *types) {
            // insert keeps the entry already there, so the first type that has a verb decides its
            // menu text and switch. The default verb works the other way: the last type visited
            // wins, and protocols come after file types.
            verbs.insert(type.verbs.begin(), type.verbs.end());
            default_verb = type.default_verb;
        }
    // The pointers refer into verbs, which must not change from here on. Only these two names
    // become actions, in this fixed order; a verb of another name is left out.
    std::vector<const shell_verb*> actions;
    for (const char* name : {"open", "enqueue"})
        if (auto it = verbs.find(name); it != verbs.end()) actions.push_back(&it->second);
    // Used when there are no types at all, or when the default verb is not among the actions, so
    // the entry has an Exec line in every case.
    const shell_verb fallback{"open", "Open in tamberlyne", "", true};
    const shell_verb* main_verb = &fallback;
    for (const shell_verb* verb : actions)
        if (stricmp_utf8(verb->name.c_str(), default_verb.c_str()) == 0) main_verb = verb;

    std::string& entry = files.desktop_entry;
    entry = "[Desktop Entry]\nType=Application\nName=tamberlyne\nGenericName=Audio player\n"
            "Comment=Play and organise digital audio\n";
    entry += "Exec=" + exec_line(program_path, *main_verb) + "\n";
    entry += "Terminal=false\nCategories=AudioVideo;Audio;Player;\n";
    entry += "MimeType=";
    // Each type is followed by a semicolon, the last one included, as the desktop entry format has
    // it for lists.
    for (const std::string& type : files.mime_types)
        entry += type + ";";
    entry += "\nActions=";
    for (const shell_verb* verb : actions)
        entry += verb->name + ";";
    entry += "\n";
    for (const shell_verb* verb : actions)
        entry += "\n[Desktop Action " + verb->name + "]\nName=" + verb->menu_text +
                 "\nExec=" + exec_line(program_path, *verb) + "\n";
    return files;
}

bool write_if_changed(const std::string& file, const std::string& text, bool& changed) {
    changed = false;
    {
        // The inner block closes the old file before it is replaced. A file that cannot be opened
        // counts as different and goes on to the write.
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) return true;
        }
    }
    std::error_code ec;
    // An error here is not reported by itself; without the folder the replacement below fails and
    // gives the error.
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (int error = platform::replace_file_contents(file, text, 0644)) {
        // The caller prints the reason with perror, so the returned code is put into errno.
        errno = error;
        return false;
    }
    changed = true;
    return true;
}

bool write_desktop_side(const shell_registration_data& data, const std::string& program_path,
                        const std::string& data_home) {
    const desktop_files files =
        build_desktop_files(data, program_path, read_mime_globs(tlyn_shell::system_data_folders()));
    const std::string applications = data_home + "/applications";
    const std::string mime = data_home + "/mime";
    const std::string package = mime + "/packages/tamberlyne.xml";

    bool entry_changed = false, package_changed = false;
    // A failure at either file returns before the database tools run.
    if (!write_if_changed(applications + "/tamberlyne.desktop", files.desktop_entry, entry_changed))
        return false;
    if (!files.mime_package.empty()) {
        if (!write_if_changed(package, files.mime_package, package_changed)) return false;
    } else {
        std::error_code ec;
        // remove returns false when there was no package, so an absent file does not count as a
        // change and causes no rebuild.
        package_changed = fs::remove(package, ec);
    }
    // The databases are rebuilt only after a change, so a run that finds
    // everything in place touches no file.
    if (package_changed || !fs::exists(mime + "/mime.cache")) tlyn_shell::run_installed_tool("update-mime-database", {mime});
    // A missing cache forces a rebuild even when the entry is unchanged. What the tools return has
    // no effect on the result of this function.
    if (entry_changed || !fs::exists(applications + "/mimeinfo.cache"))
        tlyn_shell::run_installed_tool("update-desktop-database", {applications});
    return true;
}

} // namespace associations_updater
