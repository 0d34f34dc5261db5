// The Playlist tab: the limits of the auto-updated playlists and how site
// channels and playlists load. Main thread.
#pragma once

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace options {

class FeedsPage : public ui::CDialogImpl<FeedsPage>, public Page {
public:
    enum { IDD = res::feeds_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }

    explicit FeedsPage(service_ptr_t<preferences_page_callback> callback,
                       ui_config_manager* config = nullptr);

    platform::window_handle get_wnd() override;

    BEGIN_MSG_MAP(FeedsPage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
};

} // namespace options
