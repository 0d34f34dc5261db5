// Installing, updating and removing user components without touching the
// running program's libraries. Every change is staged in the folder
// "pending" of the user components folder U:
//   pending/<name>/   the complete new contents of U/<name> (install, update)
//   pending/<name>    an empty file: remove U/<name>
// Only entries named "tam_*" (any case) take part. The next start applies
// the staged changes before any component is scanned.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/service/abort_callback.h"

namespace tlyn {

// The window a component's licence is shown in. Without one no licence is
// shown.
class license_owner {
public:
    virtual ~license_owner() = default;
    // Shows the licence text (rich text when rich is set) and returns the
    // button pressed; license_accepted agrees.
    virtual int show_license(const std::string& text, bool rich) = 0;
};
inline constexpr int license_accepted = 1;

namespace component_install_messages {
inline constexpr const char* not_supported = "This component does not support the current system";
inline constexpr const char* cannot_uninstall = "Cannot uninstall component";
inline constexpr const char* cannot_update = "Cannot update component";
inline constexpr const char* cannot_install = "Cannot install component";
inline constexpr const char* cannot_clear = "Cannot clear the pending components folder";
inline constexpr const char* maintenance_caption = "tamberlyne component maintenance failure";
inline constexpr const char* too_large = "The component unpacks to more than 512 MB";
} // namespace component_install_messages

// The most the files of one component archive may unpack to, as their
// sizes are recorded: far more than any component needs, far less than a
// compressed archive of a few megabytes can claim.
inline constexpr uint64_t component_max_unpacked_size = uint64_t(512) << 20;

// U + "/pending".
std::string pending_components_folder(const std::string& user_components);

// Stages source (a bare "tam_*.so", or a "*.zip" / "*.tlyn-component"
// archive) for installation into U and returns the component's name. A
// library for another machine fails with the wrong-machine text, an archive
// that only holds a build for another system with the not-supported text,
// one whose files unpack to more than component_max_unpacked_size with the
// too-large text before anything is written,
// anything else unreadable with exception_io_data; a declined licence is
// exception_aborted. Archive entries that would land outside the staging
// folder (absolute paths, "..", drive letters, NUL bytes in names, links)
// are exception_io_data. On failure nothing stays staged for the name and U
// is untouched.
std::string install_components(const std::string& user_components, const char* source, license_owner* owner,
                               tamberlyne_io::abort_callback& abort = tamberlyne_io::g_abort_dummy);
// The same for the running profile's user components folder.
std::string install_components(const char* source, license_owner* owner);

// Stages the removal of U/name, replacing a staged install of the name.
void queue_component_removal(const std::string& user_components, const std::string& name);
void queue_component_removal(const std::string& name);

// Deletes whatever is staged for U/name (an install, an update or a
// removal); nothing staged is fine.
void unstage_component(const std::string& user_components, const std::string& name);
void unstage_component(const std::string& name);

// Deletes every staged change; a missing pending folder is fine.
void clear_pending_components(const std::string& user_components);
void clear_pending_components();

// Applies the staged changes of U: removals, then updates, then clears the
// pending folder. A file of a component that another process holds is
// waited for up to 5 seconds per component. Failures raise with the texts
// above, a colon, a space and the error.
void apply_pending_components(const std::string& user_components,
                              const tamberlyne_io::lock_retry_clock& clock =
                                  tamberlyne_io::default_lock_retry_clock());

enum class maintenance_choice { abort, retry, ignore };
// Asked when the staged changes cannot be applied: the text is the error.
using maintenance_question = std::function<maintenance_choice(const std::string& text)>;
// Without a display the question goes to the terminal: printed on standard
// error and answered by a line on standard input ("a", "r" or "i"). End of
// input aborts.
maintenance_choice console_maintenance_question(const std::string& text);

// Runs apply_pending_components until it completes. On failure asks:
// Retry applies again, Ignore goes on with whatever is left staged (it is
// applied at the next start), Abort raises exception_shutdownrequest.
void run_component_maintenance(const std::string& user_components, const maintenance_question& ask,
                               const tamberlyne_io::lock_retry_clock& clock =
                                   tamberlyne_io::default_lock_retry_clock());

} // namespace tlyn
