// The Network tab: reconnection and stall timing, the temporary folder,
// independent buffering, the User-Agent, DNS over HTTPS, persistent cookies
// and the proxy. The proxy's server, user and password are bound to
// settings that never reach a log or the export in clear. Main thread.
#pragma once

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace options {

class NetworkPage : public ui::CDialogImpl<NetworkPage>, public Page {
public:
    enum { IDD = res::network_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }

    explicit NetworkPage(service_ptr_t<preferences_page_callback> callback,
                         ui_config_manager* config = nullptr);

    platform::window_handle get_wnd() override;

    BEGIN_MSG_MAP(NetworkPage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    void enable(std::initializer_list<int> ids, bool on);

    Bool* m_login = nullptr;
};

} // namespace options
