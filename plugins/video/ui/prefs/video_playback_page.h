// The Video tab "Playback": display sleep, pointer hiding, the full-screen
// monitor, the pop-up window, the panel, automatic subtitles and the lyrics
// files. It warns, with a link to the Maintenance tab, when an outside
// filter that video display uses cannot be used. The monitor combo is the
// page's own: its entries are the monitors of the moment. Main thread.
#pragma once

#include <string>

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/ui/options/combo_drop_down.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/prefs_resources.h"

namespace options {

class VideoPlaybackPage : public ui::CDialogImpl<VideoPlaybackPage>, public Page {
public:
    enum { IDD = res::video_playback_page };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }
    // The monitor combo's item data of "Current".
    static constexpr int kCurrentMonitor = -666;

    explicit VideoPlaybackPage(service_ptr_t<preferences_page_callback> callback,
                               ui_config_manager* config = nullptr);

    platform::window_handle get_wnd() override;
    uint32_t get_state() override;
    void apply() override;
    void reset() override;

    BEGIN_MSG_MAP(VideoPlaybackPage)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(ui::WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(Page)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnCommand(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnNotify(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    void fill_monitors();
    // The name the monitor combo stands for: empty for "Current".
    std::string chosen_monitor() const;
    int monitor_count() const;
    void open_maintenance();

    CComboBoxMenuDropDown m_monitors;
};

} // namespace options
