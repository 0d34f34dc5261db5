// The outside-program framework: one extbin::Binary service per outside
// program or library the plug-in may use, the options object through which
// the maintenance page shows and changes its source, the managed copy's
// menu, the menu model those objects fill, and the path helpers and chooser
// they share.
//
// Threads: everything here runs on the main thread (start-up hooks, the
// maintenance page and its menus), except GetDescription, which any thread
// may call once start-up has passed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

class file_info;

namespace extbin {

// A popup menu as data: the maintenance page turns it into its window
// menu. Ids are the page's command numbers.
struct Menu;
struct MenuItem {
    uint32_t id = 0;
    std::string text;
    bool separator = false;
    bool radio = false;   // the radio-style mark of the chosen source
    bool checked = false; // a check mark
    bool grayed = false;  // shown, not selectable
    std::shared_ptr<Menu> popup;
};
struct Menu {
    std::vector<MenuItem> items;
    MenuItem& Append(uint32_t id, std::string text);
    void AppendSeparator();
    MenuItem& AppendPopup(std::shared_ptr<Menu> popup, std::string text);
    // The item with id, searched through the popups too; null when absent.
    const MenuItem* Find(uint32_t id) const;
};

class Options;

class Binary : public service_base {
    TAM_SERVICE_INTERFACE(Binary, service_base,
                          {0xFB092809, 0x6E19, 0x494A, {0x8F, 0xFC, 0xCD, 0xC7, 0xF8, 0xEC, 0x9C, 0x1F}})
public:
    // 3. The member's fixed id.
    virtual GUID GetId() = 0;
    // 4. The display name.
    virtual std::string GetName() = 0;
    // 5. The one-line description left by the member's start-up hook; empty
    // before it ran.
    virtual std::string GetDescription() = 0;
    // 6. A new options object holding the stored state.
    virtual std::shared_ptr<Options> CreateOptions() = 0;
};

// The member with id, or null.
service_ptr_t<Binary> FindBinary(const GUID& id);

// The maintenance page's view of one member: a page-local copy of its
// settings, shown, changed, reset and applied. Main thread.
class Options {
public:
    virtual ~Options() = default;
    virtual GUID GetId() = 0;
    // The translated word of the page-local source; "External (<path>)".
    virtual std::string GetSourceText() = 0;
    // Whether the program is there; no value when that does not apply.
    virtual std::optional<bool> GetStatus() = 0;
    virtual void BuildMenu(Menu& menu, uint32_t first_id) = 0;
    virtual void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) = 0;
    virtual void StartManagedDownload(platform::window_handle parent) { (void)parent; }
    // True when the page-local state differs from the stored one;
    // needs_restart says whether the change waits for the next start.
    virtual bool IsChanged(bool& needs_restart) = 0;
    virtual bool IsResettable() = 0;
    virtual void Reset() = 0;
    virtual void Apply() = 0;
};

// The managed copy's actions that the download and install code provides;
// until it is there the commands reach these and do nothing else.
struct ManagedHandlers {
    std::function<void(class Managed&, platform::window_handle)> start_download;
    std::function<void(class Managed&)> apply;
    std::function<void(const GUID&, platform::window_handle, std::shared_ptr<Managed>)> check_for_updates;
    std::function<void(const GUID&)> forget_update_info;
    // The download address of the asset a release request recorded.
    std::function<std::string(const ::file_info*)> asset_download_url;
};
// The download and install code's handlers (managed.h), in place from the
// start. Replaces the handlers; returns the previous ones.
ManagedHandlers SetManagedHandlers(ManagedHandlers handlers);

// The folder of a member's managed copy: "managed/<id>" in the plug-in's
// profile folder.
std::string ManagedDir(const GUID& id);
void CheckForUpdates(const GUID& id, platform::window_handle parent, std::shared_ptr<class Managed> managed);
void ForgetUpdateInfo(const GUID& id);
// Throws std::runtime_error "response does not contain asset info" while no
// release request recorded one.
std::string AssetDownloadUrl(const ::file_info* record);

// The plug-in's own copy of an outside program. Main thread.
class Managed {
public:
    enum class Format { zip = 0, executable = 1 };
    // Receives the update information (possibly empty) and answers the
    // download address.
    using UrlProvider = std::function<std::string(const ::file_info*)>;

    Managed(const GUID& id, UrlProvider url, Format format, std::string file_name);
    virtual ~Managed() = default;

    // "Download" (b; greyed while a package waits), a separator, "Delete"
    // (b + 1; marked and greyed once asked for).
    virtual std::shared_ptr<Menu> BuildMenu(uint32_t first_id);
    virtual void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent);

    void StartDownload(platform::window_handle parent);
    void Apply();
    void DropPendingDownload() {
        waiting.reset();
        waiting_sha256.clear();
    }

    const GUID id;
    const UrlProvider url;
    const Format format;
    const std::string file_name;
    // A downloaded package not yet installed.
    std::optional<std::string> waiting;
    // Its verified SHA-256 (lower-case hexadecimal), checked again on Apply.
    std::string waiting_sha256;
    bool delete_requested = false;
};

// What the user picks a path with. The maintenance page's host provides
// it; without one every choice is cancelled.
struct PathRequest {
    bool folder = false;
    std::string start_folder;
    std::string filter_name;    // "libcurl (*.so*)"
    std::string filter_pattern; // "*.so*"; empty: any file
    platform::window_handle parent;
};
using PathChooser = std::function<std::optional<std::string>(const PathRequest&)>;
PathChooser SetPathChooser(PathChooser chooser);

// The "External" item's chooser: only when no other modal dialog runs
// (otherwise that one is brought forward and nothing changes); starts in
// the folder of the expanded current path, else the profile folder; the
// pick comes back made portable, a cancel as no value.
std::optional<std::string> ChoosePath(const std::string& current, bool folder, const std::string& filter_name,
                                      const std::string& filter_pattern, platform::window_handle parent);

// A path under the profile folder becomes "%profile_dir%/<rest>", one under
// the plug-in's folder "%binary_dir%/<rest>"; others stay. Folders compare
// case-sensitively and only at a "/" boundary.
std::string MakePathPortable(const std::string& path);
// A leading "file://" (any case) removed, keeping one leading "/".
std::string StripFileScheme(const std::string& path);

// "<name> (<source>)": the start of every member's description.
std::string DescribeSource(const std::string& name, const std::string& source);
// "could not load external <name>: <reason>" (translatable): an outside
// library that start-up could not bind.
std::string LoadErrorText(const std::string& name, const std::string& reason);

// The framework's texts.
namespace text {
std::string Download();
std::string Managed();
std::string Internal();
std::string External();
std::string System();
std::string None();
std::string CheckForUpdates();
std::string Delete();
std::string Configure();
} // namespace text

} // namespace extbin
