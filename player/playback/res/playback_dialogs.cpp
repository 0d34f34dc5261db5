// Templates 280 and 283 in dialog units.
#include "player/playback/res/playback_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/list_view.h"

namespace tlyn::res {

namespace {

using namespace ui;

constexpr DialogItem ordered_list_items[] = {
    {-1, "Static",
     "Drag the items below to adjust the order in which they are called when opening audio files.", 0, 0, 332,
     8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {ordered_list, WC_LISTVIEW, "", 0, 12, 332, 276,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
};

constexpr DialogTemplate ordered_list_template = child_page_template(ordered_list_dialog, 332, 288, ordered_list_items);

constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

constexpr DialogItem stream_choice_items[] = {
    {stream_choice_prompt, "Static", "Please select the audio stream the player should provide for this file:", 7,
     7, 246, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {stream_choice_path, "Static", "", 7, 19, 246, 8, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {stream_choice_list, WC_LISTVIEW, "", 7, 31, 246, 90, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
    {IDOK, "Button", "OK", 149, 127, 50, 14, button | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 203, 127, 50, 14, button | BS_PUSHBUTTON},
};

constexpr DialogTemplate stream_choice_template{
    .id = stream_choice_dialog,
    .cx = 260,
    .cy = 148,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    .caption = "Alternate stream selection",
    .items = stream_choice_items,
};

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &ordered_list_template);
        register_dialog(handle, &stream_choice_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn::res
