// The Search tab: an editor of the search templates the context menu
// offers (a working copy, compared, stored and reset beside the page's
// options) and three plain options. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/feeds/messages/search_context_menu.pb.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace options {

// The editor of a template's search settings, opened at a screen point;
// true when it changed them. The search's options menu by default (null
// restores it); tests set their own.
using SearchSettingsEditor =
    std::function<bool(ui::HWND owner, pb::SearchIntegrated& settings, ui::POINT at, bool screen_reader)>;
void SetSearchSettingsEditor(SearchSettingsEditor editor);

// The query dialog a template's pattern is typed in: the text on OK, none
// on Cancel. The search dialogs' own by default; tests set their own.
using QueryDialog = std::function<std::optional<std::string>(
    ui::HWND owner, const std::string& caption, const std::string& label, const std::string& value)>;
void SetSearchQueryDialog(QueryDialog dialog);

class SearchPage : public ui::CDialogImpl<SearchPage>, public Page {
public:
    enum { IDD = res::search_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }

    // The commands, from the context menu or sent to the page.
    enum Command : int {
        cmd_configure = 32888,
        cmd_rename = 32889,
        cmd_add = 32890,
        cmd_remove = 32891,
        cmd_move_up = 32892,
        cmd_move_down = 32893,
        cmd_move_top = 32894,
        cmd_move_bottom = 32895,
        cmd_enter_query = 32897,
    };

    explicit SearchPage(service_ptr_t<preferences_page_callback> callback,
                        ui_config_manager* config = nullptr);

    platform::window_handle get_wnd() override;
    uint32_t get_state() override;
    void apply() override;
    void reset() override;

    const pb::SearchContextMenu& working_copy() const { return m_working; }
    // The first selected row, or -1.
    int selection() const;
    // Whether a command can run now, as the context menu shows it.
    bool command_enabled(int command) const;

    BEGIN_MSG_MAP(SearchPage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(ui::WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(ui::WM_CONTEXTMENU, OnContextMenu)
    MESSAGE_HANDLER(kQueuedRemove, OnQueuedRemove)
    MESSAGE_HANDLER(kQueuedQuery, OnQueuedQuery)
    MESSAGE_HANDLER(ui::WM_DESTROY, OnDestroy)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    static constexpr ui::UINT kQueuedRemove = ui::WM_APP + 0x197;
    static constexpr ui::UINT kQueuedQuery = ui::WM_APP + 0x198;

    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCommand(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnNotify(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnContextMenu(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnQueuedRemove(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnQueuedQuery(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnDestroy(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);

    void run(int command);
    void refill();
    void refresh_row(int row);
    // Every tile as wide as the list, with the query and the description
    // below the title.
    void fit_tiles();
    void add_template();
    void rename();
    void enter_query();
    void configure();
    void move(int command);
    // Removes the selected template; previous: select the row before it.
    void remove(bool previous);
    void tell_host();
    ui::HWND list() const;

    pb::SearchContextMenu m_working;
    bool m_fit_posted = false;
};

} // namespace options
