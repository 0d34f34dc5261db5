// Templates 126, 705, 116, 102 and 666 in dialog units.
#include "player/shell/res/playback_page_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/trackbar.h"

namespace tlyn_shell::res {

namespace {

using namespace ui;

constexpr DWORD visible = WS_CHILD | WS_VISIBLE;

constexpr DialogItem output_items[] = {
    {output_device_caption, "tamberlyne:separator", output_device_caption_text, 0, 0, 333, 12, visible},
    {output_device, "ComboBox", "", 4, 16, 325, 150, visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {output_more_options, WC_LINK, output_more_options_text, 4, 33, 150, 10, visible | WS_TABSTOP},
    {output_buffer_caption, "tamberlyne:separator", output_buffer_caption_text, 0, 48, 333, 12, visible},
    {output_buffer, TRACKBAR_CLASS, "", 4, 62, 325, 15, visible | WS_TABSTOP},
    {output_buffer_text, "Static", "", 4, 79, 325, 8, visible | SS_CENTER},
    {output_buffer_warning, "Static", output_buffer_warning_text, 4, 89, 325, 8, visible | SS_CENTER},
    {output_fading_caption, "tamberlyne:separator", output_fading_caption_text, 0, 104, 333, 12, visible},
    {output_fading, "Button", output_fading_text, 4, 120, 325, 10, visible | WS_TABSTOP | BS_AUTOCHECKBOX},
    {output_fades, WC_LISTVIEW, "", 4, 134, 325, 70,
     visible | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
    {output_fade_in_label, "Static", output_fade_in_text, 4, 212, 40, 8, visible},
    {output_fade_in, TRACKBAR_CLASS, "", 48, 209, 281, 15, visible | WS_TABSTOP},
    {output_fade_out_label, "Static", output_fade_out_text, 4, 232, 40, 8, visible},
    {output_fade_out, TRACKBAR_CLASS, "", 48, 229, 281, 15, visible | WS_TABSTOP},
};

constexpr DialogTemplate output_template = child_page_template(output_page_dialog, 333, 288, output_items);

constexpr DialogItem network_items[] = {
    {network_proxy_caption, "tamberlyne:separator", network_proxy_caption_text, 0, 8, 332, 12, visible},
    {network_no_proxy, "Button", network_no_proxy_text, 4, 28, 95, 10,
     visible | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {network_system_proxy, "Button", network_system_proxy_text, 4, 46, 129, 10, visible | BS_AUTORADIOBUTTON},
    {network_given_proxy, "Button", network_given_proxy_text, 4, 64, 90, 10, visible | BS_AUTORADIOBUTTON},
    {network_proxy_address, "Edit", "", 4, 78, 324, 12,
     visible | WS_TABSTOP | WS_GROUP | WS_BORDER | ES_AUTOHSCROLL},
    {network_proxy_example, "Static", network_proxy_example_text, 4, 95, 324, 8, visible | SS_CENTER},
    {network_other_caption, "tamberlyne:separator", network_other_caption_text, 0, 140, 332, 12, visible},
    {network_stream_titles, "Button", network_stream_titles_text, 4, 164, 248, 10,
     visible | WS_TABSTOP | BS_AUTOCHECKBOX},
    {network_more_settings, WC_LINK, network_more_settings_text, 4, 188, 96, 14, visible | WS_TABSTOP},
};

constexpr DialogTemplate network_template = child_page_template(network_page_dialog, 332, 288, network_items);

constexpr DWORD check_box = visible | WS_TABSTOP | BS_AUTOCHECKBOX;

constexpr DialogItem playback_items[] = {
    {playback_replaygain_caption, "tamberlyne:separator", playback_replaygain_caption_text, 0, 0, 332, 12,
     visible},
    {playback_replaygain_place, "Static", "", 4, 16, 324, 80, WS_CHILD},
    {playback_total_caption, "tamberlyne:separator", playback_total_caption_text, 0, 100, 332, 12, visible},
    {playback_total, "Static", "", 4, 116, 260, 24, visible | SS_CENTER},
    {playback_total_reset, "Button", playback_total_reset_text, 272, 120, 56, 14,
     visible | WS_TABSTOP | BS_PUSHBUTTON},
    {playback_other_caption, "tamberlyne:separator", playback_other_caption_text, 0, 146, 332, 12, visible},
    {playback_resume, "Button", playback_resume_text, 4, 162, 324, 10, check_box},
    {playback_cursor_follows, "Button", playback_cursor_follows_text, 4, 176, 324, 10, check_box},
    {playback_follows_cursor, "Button", playback_follows_cursor_text, 4, 190, 324, 10, check_box},
    {playback_stop_after_current, "Button", playback_stop_after_current_text, 4, 204, 324, 10, check_box},
    {playback_reset_stop_after_current, "Button", playback_reset_stop_after_current_text, 16, 218, 312, 10,
     check_box},
    {playback_keep_display_up, "Button", playback_keep_display_up_text, 4, 232, 324, 10, check_box},
    {-1, "Static", playback_keep_display_up_note, 16, 245, 312, 8, visible},
};

constexpr DialogTemplate playback_template =
    child_page_template(playback_page_dialog, 332, 288, playback_items);

constexpr DialogTemplate dsp_template = child_page_template(dsp_page_dialog, 332, 288, {});

constexpr DialogItem devices_items[] = {
    {devices_list, "ListBox", "", 4, 4, 325, 236, visible | WS_TABSTOP | WS_BORDER},
    {-1, "Static", devices_visibility_note, 4, 248, 325, 10, visible},
    {-1, "Static", devices_dsp_note, 4, 262, 325, 10, visible},
};

constexpr DialogTemplate devices_template = child_page_template(devices_page_dialog, 333, 288, devices_items);

int tag;

} // namespace

ui::HINSTANCE playback_pages_module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &output_template);
        register_dialog(handle, &network_template);
        register_dialog(handle, &playback_template);
        register_dialog(handle, &dsp_template);
        register_dialog(handle, &devices_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_shell::res
