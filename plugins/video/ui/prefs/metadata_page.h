// The Metadata tab: how an item's artist and title are made, the metadata
// cache, and album art from video thumbnails with its cache. Main thread.
#pragma once

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace options {

class MetadataPage : public ui::CDialogImpl<MetadataPage>, public Page {
public:
    enum { IDD = res::metadata_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }

    explicit MetadataPage(service_ptr_t<preferences_page_callback> callback,
                          ui_config_manager* config = nullptr);

    platform::window_handle get_wnd() override;

    BEGIN_MSG_MAP(MetadataPage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    void enable(std::initializer_list<int> ids, bool on);
};

} // namespace options
