/*
 * Finds component files, decides which file of each name may load, opens the libraries and links
 * their service factories into one list. component_scan yields entries in a fixed order,
 * component_make_records turns them into records and marks the losers of name clashes with an
 * error, component_shuffle_records mixes the order, and component_load_all runs load_one on each
 * record. A step that refuses a component throws, and component_load_all turns the exception into
 * an entry of the failed list, so one bad file does not stop the rest. component_preload repeats
 * the first part of the scan on its own thread and holds extra handles to the same libraries.
 */
#include "player/core/components/component_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "foundation/zcl/digests/md5.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "player/core/components/component_exceptions.h"
#include "player/core/services/core_api_impl.h"
#include "sdk/service/component.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/service/random_generator.h"

namespace fs = std::filesystem;

// The size test comes first, so a buffer too short to hold the machine field is turned down before
// any byte is read.
bool is_x64_image(const unsigned char* header, std::size_t size) {
    if (size < component_image_header_size || std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
    // The machine field follows the 16 identification bytes and the 2-byte object type, so it sits
    // at bytes 18 and 19, low byte first: 3E 00 gives 0x003E, which is EM_X86_64.
    const uint16_t machine = static_cast<uint16_t>(header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8);
    return header[EI_CLASS] == ELFCLASS64 && header[EI_DATA] == ELFDATA2LSB && machine == EM_X86_64;
}

namespace {

constexpr const char* kLibraryPattern = "tam_*.so";
constexpr const char* kLibraryExtension = ".so";

constexpr GUID kReplaygainScannerEntry = {
    0x278380F3, 0x6FC0, 0x4176, {0x8A, 0x98, 0x1F, 0x66, 0x3A, 0x94, 0x79, 0xC5}};
constexpr GUID kDecoderEntry = {0x436547FC, 0xC4EF, 0x4322, {0xB5, 0x9E, 0xE6, 0x96, 0xA2, 0x5F, 0xAB, 0x2C}};
constexpr GUID kConflictingClass = {
    0xD2E5F92B, 0x3424, 0x4822, {0xAE, 0x60, 0x86, 0x63, 0xE6, 0xD2, 0x6E, 0xAB}};
constexpr GUID kDspInstanceV2 = {
    0x2A42AFEA, 0x940B, 0x455B, {0xAE, 0xFF, 0xCF, 0xDA, 0xCA, 0xF5, 0x2A, 0xFF}};
constexpr GUID kOutputEntry = {0xE7480B4F, 0x4941, 0x4DD2, {0xAD, 0xBF, 0x96, 0x6C, 0x76, 0x63, 0x43, 0x92}};

// The context-menu command of an obsolete tagging component, whose item
// the core drops from that component.
constexpr const char* kBulkTagComponent = "tam_bulktag";
constexpr GUID kBulkTagCommand = {0x8F8DB4F1, 0xD687, 0x47AE, {0x99, 0x05, 0x9D, 0x26, 0xE2, 0x2B, 0x2A, 0x1F}};

// True for a factory of that component's obsolete command item; a factory
// whose item cannot be made or asked counts as one too.
bool is_obsolete_bulktag_item(service_factory_base& factory) {
    // Other classes leave here before anything is created, so only context-menu factories are ever
    // asked to make an instance.
    if (factory.get_class_guid() != contextmenu_item::class_guid) return false;
    try {
        service_ptr made;
        factory.instance_create(made);
        service_ptr_t<contextmenu_item> item;
        if (made.is_empty() || !made->service_query_t(item)) return true;
        return item->item_count() == 1 && item->item_guid(0) == kBulkTagCommand;
    } catch (...) {
        return true;
    }
}

// Decoder components whose names carry these texts were folded into the core.
constexpr const char* kObsoleteDecoderMarkers[] = {"matroska", "tam_wmadec"};

// The standard components that safe mode still loads.
constexpr const char* kSafeModeComponents[] = {"tam_ui_std", "tam_input_std", "tam_dsp_std"};

void crash_event(const std::string& text) {
    uPrintCrashInfo_OnEvent(text.c_str(), static_cast<std::ptrdiff_t>(text.size()));
}

// An empty folder stays empty, so it keeps meaning a relative path and does not turn into the root
// "/".
std::string with_slash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The error_code overload makes a missing or unreadable path answer false where the plain one
// would throw.
bool is_directory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Cuts at the last dot only: "tam_a.b.so" becomes "tam_a.b". A name whose only dot comes first,
// such as ".so", is kept whole so that the result is not empty.
std::string name_without_extension(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return name;
}

// Serves as the grouping key alone; records keep the spelling the file has on disk.
std::string lower_key(const std::string& name) {
    zcl::stringLite lowered = zcl::string_lower(name.c_str());
    return lowered.c_str();
}

void scan_component_folder(const std::string& folder, bool recurse, const std::vector<uint64_t>& blocked,
                           std::vector<component_scan_entry>& out) {
    // A folder that cannot be opened sets ec and gives no entries, and an error midway ends the
    // listing with what was read so far. Neither is reported.
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // Directory order is the file system's whim; name order keeps conflicts
    // between files of one folder decided the same way on every start.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code e2;
        if (entry.is_directory(e2)) {
            // A linked folder could lead back to one of its parents.
            if (name[0] == '.' || !recurse || entry.is_symlink(e2)) continue;
            scan_component_folder(entry.path().string(), true, blocked, out);
        } else if (zcl::wildcard_match(name.c_str(), kLibraryPattern, false)) {
            // The fingerprint covers the bare file name with its extension, so a blocked library
            // is skipped in whichever subfolder this scan meets it.
            const uint64_t print = component_fingerprint(name.c_str());
            if (std::find(blocked.begin(), blocked.end(), print) != blocked.end()) continue;
            // The empty user_name marks the file as one of the program's own, which later decides
            // the conflict text and what safe mode lets through.
            out.push_back({entry.path().string(), {}});
        }
    }
}

// Follows get_next until null, so it has to run while the component's list is still linked as the
// component delivered it, before load_one appends anything.
bool has_class(service_factory_base* list, const GUID& guid) {
    for (service_factory_base* f = list; f; f = f->get_next())
        if (f->get_class_guid() == guid) return true;
    return false;
}

// The kernel writes the tracing process's id on this line, 0 when there is none. The label is 10
// characters long, so "TracerPid:" followed by a tab and 4312 is parsed from the tab, which strtol
// skips, and gives true. Without a readable status file the answer is false.
bool debugger_attached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

uint64_t file_time_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("Cannot read the component file's time: " + path);
    // Windows file time: 100 ns units since 1601.
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    // Seconds are shifted to the 1601 epoch before scaling: a file stamped exactly 1970-01-01
    // gives 11644473600 * 10000000 = 116444736000000000. Nanoseconds are divided by 100, dropping
    // the remainder.
    return (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ULL +
           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

// dlopen runs the library's initialisers, so a file is only handed to it
// once its header says it is a shared object for this machine.
void check_elf_header(const std::string& path) {
    unsigned char header[component_image_header_size] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(header), sizeof(header));
    // A file shorter than the header is treated like one without the ELF mark. Both are tested
    // before the machine, so a text file is reported as no library and not as one built for
    // another machine.
    if (file.gcount() != static_cast<std::streamsize>(sizeof(header)) ||
        std::memcmp(header, ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(component_messages::not_a_library);
    if (!is_x64_image(header, sizeof(header))) throw std::runtime_error(component_messages::wrong_machine);
    // The object type is the two bytes right after the identification, low byte first; 03 00 is
    // ET_DYN, a shared object.
    const uint16_t type = static_cast<uint16_t>(header[EI_NIDENT] | header[EI_NIDENT + 1] << 8);
    if (type != ET_DYN) throw std::runtime_error(component_messages::not_a_library);
}

// The loaded library, closed again unless the component loaded completely.
struct library_handle {
    void* handle = nullptr;
    // Closes the library on each throw in load_one after the open; load_one sets handle to null
    // once the component is to stay.
    ~library_handle() {
        if (handle) dlclose(handle);
    }
};

// RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some later
// call into the component. RTLD_LOCAL keeps one component's symbols from satisfying those of
// another.
void* load_component_library(const std::string& path) {
    crash_event("Load DLL : " + path);
    check_elf_header(path);
    // Libraries a component needs beside it are found through its own
    // run path ($ORIGIN); the loader has no search folder to set.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) return handle;
    // dlerror hands out the message once and may return null, so it is read a single time and
    // given a fallback text.
    const char* error = dlerror();
    const std::string text = error ? error : "dlopen failed";
    // The loader uses this wording for the component's own file and for a library it depends on
    // alike, so the full text is kept in brackets to show which one was not found.
    if (text.find("cannot open shared object file") != std::string::npos)
        throw std::runtime_error(std::string(component_messages::missing_files) + " (" + text + ")");
    throw std::runtime_error(text);
}

// Both the name and the origin count: "tam_ui_std" from the program's folders loads in safe mode,
// while a user component of the same name is bypassed. The name must match exactly, case included.
bool bypassed_in_safe_mode(const component_load_record& record) {
    const bool standard = record.user_name.empty() &&
                          std::any_of(std::begin(kSafeModeComponents), std::end(kSafeModeComponents),
                                      [&](const char* n) { return record.name == n; });
    return !standard;
}

// The checks that can refuse a component all run before its first factory is appended. Keep new
// checks above that point: a factory left in the list after its library was closed would point
// into unmapped code.
void load_one(const component_load_record& record, factory_list_tail& tail, component_records& out,
              const component_load_options& options) {
    // Records that lost a name clash are refused before their file is opened, so none of their
    // initialisers run in this step.
    if (!record.error.empty()) throw std::runtime_error(record.error);
    if (options.safe_mode && bypassed_in_safe_mode(record)) throw tlyn::exception_component_bypassed();
    library_handle library;
    library.handle = load_component_library(record.path);

    auto entry =
        reinterpret_cast<tamberlyne_get_interface_t>(dlsym(library.handle, TAM_COMPONENT_ENTRY_NAME));
    if (!entry) throw std::runtime_error(component_messages::no_entry);
    // Declared after library, so on a throw it is destroyed first and the library is closed last,
    // when the API object the component was given is already gone.
    auto api = std::make_unique<core_api_impl>();
    component_client* client = entry(api.get(), library.handle);
    if (!client) throw std::runtime_error(component_messages::null_client);

    const int version = client->get_version();
    crash_event("Component : " + record.name + " API " + std::to_string(version));
    // Both bounds are inclusive: a component built for exactly core_api_version or
    // core_api_version_oldest is accepted.
    if (version > core_api_version) throw std::runtime_error(component_messages::newer_sdk);
    if (version < core_api_version_oldest) throw std::runtime_error(component_messages::older_sdk);

    service_factory_base* list = client->get_service_list();
    if (!list) throw std::runtime_error(component_messages::no_services);
    if (!has_class(list, componentversion::class_guid))
        throw std::runtime_error(component_messages::no_version);
    if (has_class(list, kReplaygainScannerEntry)) throw std::runtime_error(component_messages::obsolete);
    // Providing this class is not enough to be refused; the name must also contain one of the
    // markers, as "tam_matroska_x" does with "matroska".
    if (has_class(list, kDecoderEntry)) {
        for (const char* marker : kObsoleteDecoderMarkers)
            if (record.name.find(marker) != std::string::npos)
                throw std::runtime_error(component_messages::obsolete);
    }
    // The conditions are ordered so that the user is asked last, and only for a debug build
    // outside quiet mode with no debugger attached. With no question installed the test is false
    // and the component loads.
    if (!options.quiet_mode && client->is_debug() && !debugger_attached() && options.debug_build_question &&
        !options.debug_build_question(record.name))
        throw std::runtime_error(component_messages::debug_rejected);

    // Read before anything is registered, because a failing stat throws and must still count as a
    // plain load failure.
    const uint64_t file_time = file_time_of(record.path);
    client->set_library_path(record.path.c_str(), record.name.c_str());

    // The first class marks a conflict by itself, the DSP class only together with the output
    // class. The name is just noted for failed_components_report; the component still loads.
    if (has_class(list, kConflictingClass) ||
        (has_class(list, kDspInstanceV2) && has_class(list, kOutputEntry)))
        out.conflicting.insert(record.name);

    // Collect first: appending relinks the factories.
    std::vector<service_factory_base*> factories;
    const bool bulktag = zcl::stricmp_ascii_equal(record.name.c_str(), kBulkTagComponent);
    for (service_factory_base* f = list; f; f = f->get_next())
        if (!bulktag || !is_obsolete_bulktag_item(*f)) factories.push_back(f);
    for (service_factory_base* f : factories)
        tail.append(f);
    // append leaves a factory's own next pointer alone, so the last one still holds its old
    // successor. If the component listed A, B, C and C was dropped, B would go on pointing to C
    // without this call.
    tail.terminate();
    crash_event("Services added: " + std::to_string(factories.size()));

    loaded_component loaded;
    loaded.client = client;
    loaded.file_time = file_time;
    loaded.user_name = record.user_name;
    loaded.path = record.path;
    out.loaded.insert(record.name, std::move(loaded));

    // The component keeps both for the rest of the run.
    library.handle = nullptr;
    api.release();
}

} // namespace

std::string user_components_folder(const std::string& profile) {
    return with_slash(profile) + "user-components" + "-" + "x64";
}

// Only A-Z are folded, byte by byte, so the result does not depend on the locale and the bytes of
// non-ASCII UTF-8 letters pass through unchanged.
uint64_t component_fingerprint(const char* file_name) {
    std::string lowered(file_name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const zcl::md5_digest digest = zcl::md5_of(lowered.data(), lowered.size());
    uint64_t low = 0, high = 0;
    // Running from the highest index down leaves byte 0 in the lowest position: a digest starting
    // 01 02 gives a low half ending in 0201. Bytes 8 to 15 fill the high half in the same way.
    for (int i = 7; i >= 0; --i) {
        low = low << 8 | digest[static_cast<std::size_t>(i)];
        high = high << 8 | digest[static_cast<std::size_t>(i + 8)];
    }
    return low ^ high;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its entries come from the same function the scan applies to file names, which keeps
// the two comparable.
const std::vector<uint64_t>& component_blocked_fingerprints() {
    // Libraries known to break the program when loaded, kept by fingerprint
    // rather than by name.
    static const std::vector<uint64_t> table = {
        component_fingerprint("tam_vis_legacy_gl.so"), component_fingerprint("tam_input_rar_old.so"),
        component_fingerprint("tam_ui_classic.so"),    component_fingerprint("tam_hook_keys.so"),
        component_fingerprint("tam_shell_menu.so"),    component_fingerprint("tam_tray_legacy.so"),
    };
    return table;
}

namespace {

// The first part of the scan: the program's own components.
void scan_program_components(const component_scan_folders& folders, std::vector<component_scan_entry>& out) {
    const std::string program = with_slash(folders.program_folder);
    const std::string components = program + "components";
    // The choice rests on the folder's existence, not its contents: an empty "components" folder
    // yields nothing and does not fall back to the program folder.
    if (is_directory(components))
        scan_component_folder(components, true, folders.blocked, out);
    else
        scan_component_folder(program, false, folders.blocked, out);
}

} // namespace

std::vector<component_scan_entry> component_scan(const component_scan_folders& folders) {
    std::vector<component_scan_entry> out;
    // The order of the three parts decides name clashes, since component_make_records lets the
    // first entry of a name win: the program's own files come before user components.
    scan_program_components(folders, out);
    const std::string program = with_slash(folders.program_folder);

    // The paths are compared as text after the slash is evened out, so "/opt/t" and "/opt/t/" are
    // equal, while two spellings that meet through a link are not.
    const bool profile_is_program = with_slash(folders.profile_folder) == program;
    if (!profile_is_program && is_directory(program + "user-components"))
        scan_component_folder(program + "user-components", true, folders.blocked, out);

    std::error_code ec;
    std::vector<fs::directory_entry> subfolders;
    // A profile without this folder sets ec at once, the loop does not run, and the scan goes on
    // with no user components.
    for (fs::directory_iterator it(user_components_folder(folders.profile_folder), ec), end; !ec && it != end;
         it.increment(ec))
        subfolders.push_back(*it);
    std::sort(subfolders.begin(), subfolders.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& sub : subfolders) {
        std::error_code e2;
        const std::string name = sub.path().filename().string();
        if (!sub.is_directory(e2) || !zcl::wildcard_match(name.c_str(), "tam_*", false)) continue;
        // Only the file named like its subfolder counts: "tam_x" must hold "tam_x.so", and other
        // libraries beside it are not taken as components.
        const std::string path = (sub.path() / (name + kLibraryExtension)).string();
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        out.push_back({path, name});
    }
    return out;
}

std::vector<component_load_record> component_make_records(const std::vector<component_scan_entry>& entries) {
    // Holds pointers into entries, which stays unchanged while the map lives. The sorted keys make
    // the result independent of how the folders were spread, so a given shuffle seed acts on the
    // same starting order.
    std::map<std::string, std::vector<const component_scan_entry*>> groups;
    for (const component_scan_entry& e : entries)
        groups[lower_key(name_without_extension(e.path))].push_back(&e);
    std::vector<component_load_record> records;
    records.reserve(entries.size());
    for (const auto& [key, group] : groups) {
        const component_scan_entry& first = *group.front();
        for (const component_scan_entry* e : group) {
            component_load_record r{name_without_extension(e->path), e->path, e->user_name, {}};
            // Compared by address, since the entries of a group share their name. With "tam_a.so"
            // in both the program's folder and the user's, the program's copy keeps an empty error
            // and the other gets the built-in conflict text.
            if (e != &first) {
                if (first.user_name.empty())
                    r.error = component_messages::builtin_conflict;
                else
                    r.error = std::string(component_messages::name_conflict) + ": " +
                              name_without_extension(first.path);
            }
            records.push_back(std::move(r));
        }
    }
    return records;
}

void component_shuffle_records(std::vector<component_load_record>& records, uint32_t seed) {
    mersenne_twister_state state;
    if (seed == 0)
        mersenne_twister_seed(state);
    else
        mersenne_twister_seed(state, seed);
    const uint64_t n = records.size();
    for (uint64_t j = 0; j < n; ++j) {
        const uint64_t r = mersenne_twister_next(state);
        // Scales a draw below 2^32 to an index from 0 to n - 1 without a division: with n = 5,
        // 0x80000000 gives 2 and 0xFFFFFFFF gives 4. The product needs 64 bits, hence the type of
        // r and n.
        std::swap(records[j], records[(r * n) >> 32]);
    }
}

// Walks to the end of what is already linked, so new factories go behind the existing ones. With
// an empty list m_last stays null and the first append sets the caller's head.
factory_list_tail::factory_list_tail(service_factory_base*& head) : m_head(head) {
    for (service_factory_base* f = head; f; f = f->get_next())
        m_last = f;
}

// Links the predecessor only; the factory's own next pointer may be stale until the next append or
// terminate overwrites it, so the list must not be walked in between.
void factory_list_tail::append(service_factory_base* factory) {
    if (m_last)
        m_last->set_next(factory);
    else
        m_head = factory;
    m_last = factory;
}

void factory_list_tail::terminate() {
    if (m_last) m_last->set_next(nullptr);
}

// The try block sits inside the loop, so a failing record is noted and the next one still gets its
// turn. The bypass handler stands ahead of the general one, which keeps components skipped by safe
// mode out of the failed list.
void component_load_all(const std::vector<component_load_record>& records, factory_list_tail& tail,
                        component_records& out, const component_load_options& options) {
    for (const component_load_record& record : records) {
        uCallStackTracker label("component load");
        try {
            load_one(record, tail, out, options);
        } catch (const tlyn::exception_component_bypassed&) {
            // Safe mode: left out on purpose, nothing to report.
        } catch (const std::exception& e) {
            out.failed.push_back({record.path, record.user_name, e.what()});
        } catch (...) {
            // Something that is not a std::exception carries no reason to record, so it is treated
            // as a program error.
            uBugCheck("component load: unknown exception");
        }
    }
}

// The thread starts while the object is being built and writes to m_handles, so m_handles has to
// be declared before m_thread. The folders are moved into the lambda, which leaves the thread
// independent of the caller's variables.
component_preload::component_preload(component_scan_folders folders, bool safe_mode)
    : m_thread([this, folders = std::move(folders), safe_mode] {
          std::vector<component_scan_entry> entries;
          scan_program_components(folders, entries);
          for (const component_load_record& record : component_make_records(entries)) {
              // What the load refuses before opening a file is not opened here either.
              if (!record.error.empty() || (safe_mode && bypassed_in_safe_mode(record))) continue;
              // An exception leaving the thread's function would end the program, so a bad header
              // is caught here.
              try {
                  check_elf_header(record.path);
              } catch (const std::exception&) {
                  continue; // the load reports it
              }
              // A failed open is dropped silently, as load_one tries the same file again and
              // records the reason. dlopen counts its callers, so this handle and the load's own
              // one are closed separately.
              if (void* handle = dlopen(record.path.c_str(), RTLD_NOW | RTLD_LOCAL)) m_handles.push_back(handle);
          }
      }) {}

// Joins first, because the thread may still be adding handles. Each dlclose gives back only the
// reference taken by the preload.
component_preload::~component_preload() {
    wait();
    for (void* handle : m_handles)
        dlclose(handle);
}

// The joinable test lets this be called repeatedly, as leave_open followed by the destructor does;
// joining a second time would throw.
void component_preload::wait() {
    if (m_thread.joinable()) m_thread.join();
}

// Forgetting the handles without dlclose keeps their references for good, and the destructor then
// finds nothing to close.
void component_preload::leave_open() {
    wait();
    m_handles.clear();
}
