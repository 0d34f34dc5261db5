// The menus as accessibility clients read them: a window's menu bar, and
// each menu a tracking shows, as objects whose children are the menu's
// items. An item with a submenu is an object of its own, a menu named by
// the item, whose children are the submenu's items. Owner thread of the
// window.
#pragma once

#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/types.h"

namespace ui {

// The object of menu, owned by owner: its bar (bar true: role
// ROLE_SYSTEM_MENUBAR) or a popup (ROLE_SYSTEM_MENUPOPUP). Items read as
// ROLE_SYSTEM_MENUITEM or ROLE_SYSTEM_SEPARATOR, named by their text
// without the access key's mark, the access key and shortcut as the
// keyboard shortcut ("Alt+F" on the bar, "O, Ctrl+O" in a popup), greyed
// items unavailable, checked ones checked. An item's default action chooses
// it as a click would: in a shown menu through the tracking, in a closed
// one after the owner's WM_INITMENU and WM_INITMENUPOPUP, with WM_COMMAND
// when it is still enabled; a top item of the bar opens its popup. The bar
// is the owner's bar of the moment, and a closed menu of it that is empty
// is first filled the way the owner fills it before it shows (WM_INITMENU,
// WM_INITMENUPOPUP). The
// caller gets a reference; E_INVALIDARG for a null out, E_FAIL for an
// owner that is not a window.
HRESULT menu_accessible_object(HWND owner, HMENU menu, bool bar, IAccessible** out);

} // namespace ui
