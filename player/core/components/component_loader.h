// Finding component libraries ("tam_*.so") in the program's folders and the
// profile, deciding which file of each name may load, loading them in a
// random order, checking what each declares, and joining its service
// factories to the core's list.
//
// Main thread, during start-up, before any component's services start (the
// preload below opens files on a thread of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/core/components/component_records.h"
#include "sdk/service/service.h"

// One candidate library, in scan order.
struct component_scan_entry {
    std::string path;
    // Empty for a file of the program's own folders; the subfolder's name
    // for one of the user components folder.
    std::string user_name;
};

// One candidate after grouping by name. A non-empty error means it must not
// load.
struct component_load_record {
    std::string name;
    std::string path;
    std::string user_name;
    std::string error;
};

// The profile's user components folder: profile + "/user-components-x64".
// Each user component lives in a subfolder named after it that holds
// "<name>.so".
std::string user_components_folder(const std::string& profile);

// Lower-cases A-Z of the file name, takes its MD5 and XORs the digest's two
// little-endian 64-bit halves.
uint64_t component_fingerprint(const char* file_name);
// Files never to load, by fingerprint.
const std::vector<uint64_t>& component_blocked_fingerprints();

struct component_scan_folders {
    // The folder of the program file.
    std::string program_folder;
    std::string profile_folder;
    std::vector<uint64_t> blocked = component_blocked_fingerprints();
};

// The program's "components" folder (recursively; or, when it is missing,
// the program folder itself without recursion), then "user-components" in
// the program folder (recursively, unless the profile is the program folder),
// then the user components folder. Within a folder, entries come in name
// order.
std::vector<component_scan_entry> component_scan(const component_scan_folders& folders);

// Groups entries by lower-cased name (groups in key order, entries within a
// group in scan order). The first of a group may load; every other one gets
// the built-in conflict text when the first is built in, else the name
// conflict text with the first one's name.
std::vector<component_load_record> component_make_records(const std::vector<component_scan_entry>& entries);

// Mersenne Twister shuffle of the load order; seed 0 takes the time-stamp
// counter, so the order differs on every start.
void component_shuffle_records(std::vector<component_load_record>& records, uint32_t seed = 0);

struct component_load_options {
    bool safe_mode = false;
    bool quiet_mode = false;
    // Asked before a debug build loads (when not quiet and no debugger is
    // attached): true loads it. Empty: no question can be shown, and the
    // component loads.
    std::function<bool(const std::string& name)> debug_build_question;
};

// Appends factories at the end of a factory list whose head the caller owns.
class factory_list_tail {
public:
    explicit factory_list_tail(service_factory_base*& head);
    void append(service_factory_base* factory);
    // Marks the end of the list after the last appended factory.
    void terminate();

private:
    service_factory_base*& m_head;
    service_factory_base* m_last = nullptr;
};

// Loads every record in array order. A component that fails any step is
// recorded in out.failed with its reason, unless safe mode bypassed it; one
// that loads is inserted into out.loaded and its factories appended at tail.
void component_load_all(const std::vector<component_load_record>& records, factory_list_tail& tail,
                        component_records& out, const component_load_options& options);

// Opens, on a thread of its own, the libraries of the program's own
// components that component_load_all will open (the first part of
// component_scan, grouped the same way; in safe mode its standard set
// alone; a file whose header is not this machine's is left alone), so that
// they are mapped, relocated and initialised while the caller does other
// work. The load then finds each library open and goes on as without it, in
// its own order: what it checks, records and registers is unchanged. The
// user components are left to the load: staged changes to them are applied
// first.
class component_preload {
public:
    component_preload(component_scan_folders folders, bool safe_mode);
    // Waits for the thread, then closes what it opened: a library the load
    // has kept since stays open, one it turned away is unloaded.
    ~component_preload();
    component_preload(const component_preload&) = delete;
    component_preload& operator=(const component_preload&) = delete;

    // Returns once every library is open or has failed to open.
    void wait();
    // Waits, then leaves what it opened open until the process ends, for a
    // start that ends before the load. Closing a library then would run its
    // destructors under the dynamic loader's lock, while a thread its
    // initialisers started may still be starting and wait for that lock.
    void leave_open();

private:
    std::vector<void*> m_handles; // the thread's until it is joined
    std::thread m_thread;
};

// The bytes of a library file that tell its kind: the ELF identification,
// the object type and the machine.
inline constexpr std::size_t component_image_header_size = 20;
// Whether header (the first bytes of a file) is a 64-bit little-endian ELF
// image for x86-64, the only kind this program loads.
bool is_x64_image(const unsigned char* header, std::size_t size);

// The texts a failing component is recorded with.
namespace component_messages {
inline constexpr const char* builtin_conflict =
    "This component conflicts with the name of a built-in component and should be uninstalled";
inline constexpr const char* name_conflict = "Component name conflict";
inline constexpr const char* missing_files =
    "The component is missing required files or is meant for a different version of tamberlyne";
inline constexpr const char* not_a_library = "Not a loadable shared library";
inline constexpr const char* wrong_machine = "The component was built for a different kind of machine (need "
                                             "64-bit x86-64)";
inline constexpr const char* no_entry =
    "Entry point not found; the library does not seem to be a tamberlyne component";
inline constexpr const char* null_client = "Component entry returned a null object";
inline constexpr const char* newer_sdk = "Wrong version number; the component was built with a newer SDK. "
                                         "Please download the latest version of tamberlyne";
inline constexpr const char* older_sdk =
    "Wrong version number; the component was built with an older SDK and must be rebuilt for this version "
    "of tamberlyne. Please contact the component's author for a new version";
inline constexpr const char* no_services = "No services found";
inline constexpr const char* no_version = "No version information found";
inline constexpr const char* obsolete = "This component is obsolete and should be deleted";
inline constexpr const char* debug_rejected = "A debug build of the component was rejected";
} // namespace component_messages
