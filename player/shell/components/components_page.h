// The Components page of the Preferences dialog (template 146): every loaded
// component and every file that failed to load, installing packages (file
// dialog, dropped files, "/addcomponent"), removing components, the report
// on the clipboard and the update check. Installs and removals are only
// staged in the user components' "pending" folder; Cancel in Preferences
// throws them away, Apply keeps them for the restart. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "player/shell/components/component_rows.h"
#include "player/shell/components/updates/component_updates.h"
#include "sdk/preferences_page.h"

class CListControlOwnerData;

namespace tlyn_shell {

inline constexpr GUID components_page_guid = {
    0x0E966267, 0x7DFB, 0x433B, {0xA0, 0x7C, 0x3F, 0x8C, 0xDD, 0x31, 0xA2, 0x58}};

class components_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return components_page_guid; }
    GUID get_parent_guid() override { return preferences_root_guid; }
    // The page's address in the online help.
    bool get_help_url(zcl::string_base& out) override;
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// What the program, the updates dialog and tests reach of an open page.
class components_page {
public:
    virtual ~components_page() = default;
    virtual ui::HWND window() const = 0;
    virtual const std::vector<component_row>& rows() const = 0;
    virtual bool busy() const = 0;
    virtual void set_busy(bool busy) = 0;
    // Stages each package and shows the outcome (interactive: licences may
    // be asked for). Entries with a name or version give them to their row.
    struct install_request {
        std::string path, name, version;
    };
    virtual void install(const std::vector<install_request>& requests, bool interactive) = 0;
    virtual void remove(const std::string& install_name) = 0;
    // Paths handed over by the command line, confirmed by the timer.
    virtual void queue_command_line(std::vector<std::string> paths) = 0;
    // Get updates: nothing (a beep) while busy.
    virtual void check_for_updates() = 0;
    // Opens the Available updates dialog on the offers; the page is busy
    // until it closes.
    virtual void show_updates(std::vector<component_update_entry> entries) = 0;
    // The open updates dialog's window; null when none is.
    virtual ui::HWND updates_window() const = 0;
};

// The open page; null when none is.
components_page* components_page_current();

// The component list of a Components page's window; null for any other.
CListControlOwnerData* components_page_list(ui::HWND page);

} // namespace tlyn_shell
