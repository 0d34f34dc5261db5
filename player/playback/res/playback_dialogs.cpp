// Template 280 in dialog units.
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

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &ordered_list_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn::res
