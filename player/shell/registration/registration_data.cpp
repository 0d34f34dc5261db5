// Collection of the registration data from the services and the registry
// plan built from it.
#include "player/shell/registration/registration_data.h"

#include <array>
#include <set>
#include <vector>

#include <unistd.h>

#include "foundation/zcl/stringLite.h"
#include "platform/shared/file_exists.h"
#include "platform/shared/text.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/registration/registry_utils.h"
#include "sdk/config/config_cache.h"
#include "sdk/input/input_file_type.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/ui/file_type_icon.h"

namespace {

// The shell default becomes "enqueue" when this is set; the Shell
// Integration page writes the same key (so spelled).
constinit tlyn::configBoolCache g_enqueue_default("core.shell.equeueDefault", false);

// Extensions that would make the program the opener of programs, scripts
// and links.
constexpr std::array<const char*, 11> excluded_extensions = {"lnk", "pif", "exe", "bat", "com", "url",
                                                             "cmd", "cpl", "scr", "dll", "vbs"};

// One row of the verb table that make_type copies into every file type and protocol. An empty
// switch_ gives a command line with the program and the file alone.
struct default_verb {
    const char* name;
    const char* menu_text;
    const char* switch_;
};
constexpr std::array<default_verb, 2> default_verbs = {{
    {"open", "Open in tamberlyne", ""},
    {"enqueue", "Enqueue in tamberlyne", "add"},
}};

bool nocase_equal(const std::string& a, const char* b) {
    return stricmp_utf8(a.c_str(), b) == 0;
}

bool is_excluded(const std::string& extension) {
    for (const char* excluded : excluded_extensions)
        if (nocase_equal(extension, excluded)) return true;
    return false;
}

// One collected type: its key and the names of everything that claims it,
// in byte order.
using collected_names = std::map<std::string, std::set<std::string>, registry_name_less>;

// Excluded and empty extensions are dropped here, for input and playlist types alike. Upper-casing
// makes "mp3" and "MP3" one entry, and the set keeps a name once even if several services claim
// the extension with it.
void add_extension(collected_names& types, const std::string& extension, const std::string& name) {
    if (extension.empty() || is_excluded(extension)) return;
    types[uStringUpper(extension.c_str())].insert(name);
}

// Cuts a semicolon list and drops empty pieces. For "mp3;" the first round takes "mp3" and sets
// start to 4, the length of the text; substr still accepts that position and yields an empty
// piece, which is skipped before the loop ends.
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        std::string piece = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

// "*.ext" where ext holds no character that cannot stand in a plain
// extension; empty otherwise.
std::string extension_of_mask(const std::string& mask) {
    // The shortest mask that passes has one character after "*.", such as "*.c".
    if (mask.size() < 3 || mask[0] != '*' || mask[1] != '.') return {};
    std::string ext = mask.substr(2);
    // Turns away wildcards as well: "*.*" leaves "*", which is no extension to register. A dot is
    // allowed, so "*.tar.gz" gives "tar.gz".
    if (ext.find_first_of("\"*/:<>?\\|") != std::string::npos) return {};
    return ext;
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, or the loop would find a match at every position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gathers extension and type name pairs from the input services. A service offering the v2
// interface supplies bare extensions and a format name directly; for an older one both are derived
// from its file masks and its display name.
void collect_input_types(collected_names& types) {
    service_enum_t<input_file_type> services;
    for (service_ptr_t<input_file_type> service; services.next(service);) {
        service_ptr_t<input_file_type_v2> v2;
        service->service_query_t(v2);
        const std::size_t count = service->get_count();
        for (std::size_t index = 0; index < count; ++index) {
            // The index runs over the service's own types, so one service can have some types
            // registered and others left out.
            if (!service->is_associatable(index)) continue;
            std::vector<std::string> extensions;
            std::string singular;
            if (v2.is_valid()) {
                zcl::stringLite list, name;
                v2->get_extensions(index, list);
                v2->get_format_name(index, name, false);
                extensions = split_list(list.c_str());
                singular = name.c_str();
            } else {
                zcl::stringLite masks, name;
                service->get_mask(index, masks);
                service->get_name(index, name);
                for (const std::string& mask : split_list(masks.c_str()))
                    if (std::string ext = extension_of_mask(mask); !ext.empty()) extensions.push_back(ext);
                // Older services name the type in the plural, and the description is meant for a
                // single file: "MPEG files" becomes "MPEG file".
                singular = replace_all(name.c_str(), "files", "file");
            }
            for (const std::string& ext : extensions)
                add_extension(types, ext, singular);
        }
    }
}

void collect_playlist_types(collected_names& types) {
    service_enum_t<playlist_loader> loaders;
    for (service_ptr_t<playlist_loader> loader; loaders.next(loader);)
        if (loader->is_associatable()) add_extension(types, loader->get_extension(), "Playlist");
}

// Protocol names do not pass through add_extension, so they keep their spelling and the list of
// excluded extensions does not apply to them. The map still treats names differing only in case as
// one.
std::map<std::string, std::string, registry_name_less> collect_protocols() {
    std::map<std::string, std::string, registry_name_less> protocols;
    service_enum_t<input_protocol_type> services;
    for (service_ptr_t<input_protocol_type> service; services.next(service);) {
        zcl::stringLite name, description;
        service->get_protocol_name(name);
        service->get_description(description);
        // A later service with the same name replaces the description but the
        // first spelling of the name stays the key.
        protocols[name.c_str()] = description.c_str();
    }
    return protocols;
}

} // namespace

// Prefers the path recorded at start-up and asks the /proc link only when that is empty. readlink
// writes no terminating zero, so the string is built from the returned length. The result is empty
// when the link cannot be read.
std::string shell_registration_data::build_program_path() {
    const std::string& known = tlyn_core::g_startup_state().program_path;
    if (!known.empty()) return known;
    std::array<char, 4096> buffer;
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string{};
}

namespace {

// Builds the full record for one extension or protocol name. Only the path of the icon lookup is
// kept: when no icon file exists it is the program itself, so icon_path still names something to
// show.
shell_file_type make_type(const std::string& key, std::string description, bool enqueue_default,
                          const std::string& program_path) {
    shell_file_type type;
    type.key = key;
    type.description = std::move(description);
    for (const default_verb& v : default_verbs) {
        shell_verb verb{v.name, v.menu_text, v.switch_, false};
        // Of the two table rows, "open" qualifies through its empty switch and "enqueue" through
        // "add".
        verb.delegated = verb.switch_.empty() || nocase_equal(verb.switch_, "add") ||
                         nocase_equal(verb.switch_, "playnow");
        type.verbs[verb.name] = verb;
    }
    type.default_verb = enqueue_default && type.verbs.count("enqueue") ? "enqueue" : "open";
    type.icon_path = file_type_icon_path(key, program_path).path;
    return type;
}

// Program and file are quoted so that spaces in either path do not split the command. With the
// switch "add" and the program /opt/t/tamberlyne the result is "/opt/t/tamberlyne" /add "%1".
std::string verb_command(const std::string& program_path, const shell_verb& verb) {
    std::string command = "\"" + program_path + "\"";
    if (!verb.switch_.empty()) command += " /" + verb.switch_;
    return command + " \"%1\"";
}

constexpr platform::registry_root hklm = platform::registry_root::local_machine;

} // namespace

// Names that compare equal are the same key in every map using this order, matching the registry,
// where key and value names ignore case.
bool registry_name_less::operator()(const std::string& a, const std::string& b) const {
    return platform::registry_name_compare(a, b) < 0;
}

std::string shell_path_folder(const std::string& path) {
    const std::size_t last = path.find_last_of("\\/:|");
    // The separator stays on the result, so callers append a file name directly:
    // "/opt/t/tamberlyne" gives "/opt/t/", and a bare file name gives an empty folder.
    return last == std::string::npos ? std::string{} : path.substr(0, last + 1);
}

file_type_icon_result file_type_icon_path(const std::string& key, const std::string& program_path) {
    const std::string folder = shell_path_folder(program_path) + "icons/";
    std::string name = key + ".ico";
    service_enum_t<file_type_icon> providers;
    for (service_ptr_t<file_type_icon> provider; providers.next(provider);) {
        zcl::stringLite answer;
        // The first provider that answers decides. If the file it names is missing, the search
        // goes straight on to generic.ico and does not try key + ".ico" again.
        if (provider->icon_for_extension(key.c_str(), answer)) {
            name = answer.c_str();
            break;
        }
    }
    if (uFileExists((folder + name).c_str())) return {folder + name, true};
    if (uFileExists((folder + "generic.ico").c_str())) return {folder + "generic.ico", true};
    return {program_path, false};
}

shell_registration_data shell_registration_data::build() {
    return build(build_program_path());
}

// Collects everything first and then builds the records, because a type's description needs the
// names from all services that claim it. Playlist types go into the same map as input types, so an
// extension claimed by both gets one record.
shell_registration_data shell_registration_data::build(const std::string& program_path) {
    collected_names types;
    collect_input_types(types);
    collect_playlist_types(types);
    const auto protocols = collect_protocols();
    // Read once, so that every type in this data gets the same default verb even if the setting
    // changes meanwhile.
    const bool enqueue_default = g_enqueue_default.get();

    shell_registration_data data;
    data.program_path = program_path;
    for (const auto& [key, names] : types) {
        std::string description;
        // Joins the sorted names: "Playlist" and "Cue file" on one extension give "Cue file,
        // Playlist".
        for (const std::string& name : names)
            description += (description.empty() ? "" : ", ") + name;
        data.file_types[key] = make_type(key, description, enqueue_default, program_path);
    }
    for (const auto& [key, description] : protocols)
        data.protocols[key] = make_type(key, description, enqueue_default, program_path);
    return data;
}

// Describes one type as a class key of the program's own, "tamberlyne.MP3" for a file type or
// "tamberlyne.url.http" for a protocol. The "url." part keeps a protocol from sharing a key with
// an extension of the same name.
void registry_plan_type(registry_plan_target& target, const shell_registration_data& data,
                        const shell_file_type& type, bool is_protocol) {
    const std::string progid =
        std::string("SOFTWARE\\Classes\\tamberlyne.") + (is_protocol ? "url." : "") + type.key;
    registry_key_tree tree;
    tree.values[""] = is_protocol ? "URL:" + type.description : type.description;
    tree.subkeys["DefaultIcon"].values[""] = type.icon_path;
    registry_key_tree& shell = tree.subkeys["shell"];
    shell.values[""] = type.default_verb;
    for (const auto& [name, verb] : type.verbs) {
        registry_key_tree& node = shell.subkeys[name];
        node.values[""] = verb.menu_text;
        node.values["MultiSelectModel"] = "Player";
        registry_key_tree& command = node.subkeys["command"];
        command.values[""] = verb_command(data.program_path, verb);
        // Where this value is present, the Windows shell hands the verb to that COM class instead
        // of starting the command line.
        command.values["DelegateExecute"] = shell_extension_clsid;
    }
    // The class key belongs to the program, so it is stated exactly and foreign or outdated
    // entries below it count as differences.
    target.key_exact(hklm, progid, tree);
    if (is_protocol) {
        registry_key_tree protocol;
        protocol.values["URL Protocol"] = "";
        // The key named after the protocol itself can also hold other programs' entries, so only
        // the marker value is asked for and the rest is left alone.
        target.key_partial(hklm, "SOFTWARE\\Classes\\" + type.key, protocol);
    }
}

// Goes from the classes to the capabilities that name them, and last to the value that points at
// the capabilities. In this order each reference comes after the key it refers to.
void registry_plan_apply(registry_plan_target& target, const shell_registration_data& data) {
    for (const auto& [key, type] : data.file_types)
        registry_plan_type(target, data, type, false);
    for (const auto& [key, type] : data.protocols)
        registry_plan_type(target, data, type, true);

    registry_key_tree capabilities;
    capabilities.values["ApplicationDescription"] =
        "tamberlyne is an advanced audio player for digital audio formats, with full Unicode support and "
        "advanced tagging with ReplayGain support.";
    capabilities.values["ApplicationName"] = "tamberlyne";
    registry_key_tree& files = capabilities.subkeys["FileAssociations"];
    // These names must match the progid built in registry_plan_type: ".MP3" refers to
    // "tamberlyne.MP3". A change to either spelling needs the same change in the other, and
    // likewise for the "tamberlyne.url." names below.
    for (const auto& [key, type] : data.file_types)
        files.values["." + key] = "tamberlyne." + key;
    // The tree is matched exactly, so without protocols the UrlAssociations key must be left out
    // altogether; indexing subkeys would already create it as an empty key.
    if (!data.protocols.empty()) {
        registry_key_tree& urls = capabilities.subkeys["UrlAssociations"];
        for (const auto& [key, type] : data.protocols)
            urls.values[key] = "tamberlyne.url." + key;
    }
    target.key_exact(hklm, "SOFTWARE\\tamberlyne\\capabilities", capabilities);

    // The holder closes its key when it goes, also when value throws.
    registry_key_holder holder;
    // RegisteredApplications is shared by all programs on the machine, so the plan sets its one
    // value there and says nothing about the others.
    target.open_key(hklm, "SOFTWARE\\RegisteredApplications", holder);
    target.value(holder, "tamberlyne", "SOFTWARE\\tamberlyne\\capabilities");
}
