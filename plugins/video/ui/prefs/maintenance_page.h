// The Maintenance tab: the interface language and the screen-reader
// adaptation, beta updates, the data-API key (shown masked, stored as it
// was typed), and the outside programs: one row per member with its source
// and whether it was found, the row's own menu, the status report and the
// managed cache. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace extbin {
class Options;
}

namespace options {

// The status report of the members' texts: empty texts skipped, one line
// feed between entries, the first ": " of each entry made ":\n\t".
std::string StatusReport(const std::vector<std::string>& statuses);

class MaintenancePage : public ui::CDialogImpl<MaintenancePage>, public Page {
public:
    enum { IDD = res::maintenance_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }
    // The row menu's command that resets the row; the row's own entries
    // count from kFirstRowCommand.
    static constexpr ui::UINT kResetCommand = 99;
    static constexpr ui::UINT kFirstRowCommand = 100;
    static constexpr ui::UINT kWipeCommand = 1;

    explicit MaintenancePage(service_ptr_t<preferences_page_callback> callback,
                             ui_config_manager* config = nullptr);
    ~MaintenancePage();

    platform::window_handle get_wnd() override;
    uint32_t get_state() override;
    void apply() override;
    void reset() override;

    // What the tabbed dialog asks for when the preferences were opened for
    // one member: that member's request (a managed download starts).
    void run_request(const GUID& member);

    // The rows in their shown order (sorted by name, ignoring case). Each
    // row's tip, which a screen reader reads as its description, is the
    // member's own description line.
    struct Row {
        std::string name;
        std::shared_ptr<extbin::Options> options;
    };
    const std::vector<Row>& rows() const { return m_rows; }

    // The row menu of a row, as the right click shows it; the chosen
    // command is run as the page runs it.
    void show_row_menu(int row, ui::POINT at);

    BEGIN_MSG_MAP(MaintenancePage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(ui::WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(ui::WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(ui::WM_DESTROY, OnDestroy)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnContextMenu(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCommand(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnNotify(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDestroy(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);

    void refresh_rows();
    void tell_host();
    void show_status();
    void show_managed_menu();
    int selected_language() const;

    std::vector<Row> m_rows;
    ui::HFONT m_bold = nullptr;
};

} // namespace options
