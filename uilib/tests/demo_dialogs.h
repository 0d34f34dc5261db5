// The dialogs of two demonstrations, shared by the headless demonstrations
// and the desktop gallery: the search panel (an edit, a list placeholder,
// OK and Cancel, resizable, with a caption) and the list demonstration (a
// placeholder that becomes the list, and OK).
#pragma once

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"

namespace uilib_demo_dialogs {

using namespace ui;

enum : int { kPanelDialog = 8807, kPanelSearch = 40, kPanelList = 1069 };

inline constexpr DialogItem kPanelItems[] = {
    {kPanelSearch, "Edit", "", 7, 7, 200, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {kPanelList, "Static", "", 7, 24, 286, 140, WS_VISIBLE | SS_LEFT},
    {IDOK, "Button", "OK", 180, 170, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 240, 170, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
inline constexpr DialogTemplate kPanelTemplate{.id = kPanelDialog,
                                               .cx = 300,
                                               .cy = 190,
                                               .style = WS_POPUP | WS_CAPTION | WS_THICKFRAME | DS_SETFONT,
                                               .caption = "Search",
                                               .font = "MS Shell Dlg",
                                               .point_size = 8,
                                               .items = kPanelItems};

enum : int { kListDemoDialog = 901, kListDemoPlace = 20 };

inline constexpr DialogItem kListDemoItems[] = {
    {kListDemoPlace, "Edit", "", 7, 7, 220, 160, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
    {IDOK, "Button", "OK", 177, 172, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
inline constexpr DialogTemplate kListDemoTemplate{.id = kListDemoDialog,
                                                  .cx = 234,
                                                  .cy = 192,
                                                  .style = WS_POPUP | WS_CAPTION,
                                                  .caption = "List",
                                                  .items = kListDemoItems};

} // namespace uilib_demo_dialogs
