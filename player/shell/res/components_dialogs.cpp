// Templates 146 and 258 in dialog units.
#include "player/shell/res/components_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"

namespace tlyn_shell::res {

namespace {

using namespace ui;

constexpr DWORD visible = WS_CHILD | WS_VISIBLE;

constexpr DialogItem components_items[] = {
    {components_title, "Static", components_title_text, 4, 4, 120, 10, visible},
    {-1, "Static", components_hint_text, 128, 4, 200, 10, visible | SS_RIGHT},
    {components_list, "ListBox", "", 4, 16, 324, 232, visible | WS_TABSTOP | WS_BORDER},
    {components_links, WC_LINK, components_links_text, 4, 254, 324, 10, visible | WS_TABSTOP},
    {components_install, "Button", components_install_text, 4, 270, 60, 14, visible | WS_TABSTOP},
    {components_copy_report, "Button", components_copy_report_text, 68, 270, 60, 14, visible | WS_TABSTOP},
    {components_get_updates, "Button", components_get_updates_text, 268, 270, 60, 14, visible | WS_TABSTOP},
};

constexpr DialogTemplate components_template =
    child_page_template(components_page_dialog, 332, 288, components_items);

constexpr DialogItem updates_items[] = {
    {updates_list, "ListBox", "", 7, 7, 302, 90, visible | WS_TABSTOP | WS_BORDER},
    {updates_link, WC_LINK, "", 7, 102, 302, 12, visible | WS_TABSTOP},
    {updates_installed_label, "Static", updates_installed_text, 7, 118, 70, 8, visible},
    {updates_installed, "Static", "", 80, 118, 76, 8, visible},
    {updates_author_label, "Static", updates_author_text, 160, 118, 70, 8, visible},
    {updates_author, "Static", "", 233, 118, 76, 8, visible},
    {updates_latest_label, "Static", updates_latest_text, 7, 130, 70, 8, visible},
    {updates_latest, "Static", "", 80, 130, 76, 8, visible},
    {updates_released_label, "Static", updates_released_text, 160, 130, 70, 8, visible},
    {updates_released, "Static", "", 233, 130, 76, 8, visible},
    {updates_notes, "Edit", "", 7, 142, 302, 60,
     visible | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
    {updates_not_automatic, "Static", updates_not_automatic_text, 7, 206, 302, 10, visible},
    {IDOK, "Button", "OK", 196, 220, 50, 14, visible | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 250, 220, 50, 14, visible | WS_TABSTOP},
};

constexpr DialogTemplate updates_template = {
    .id = updates_dialog,
    .cx = 316,
    .cy = 243,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = updates_caption,
    .items = updates_items,
};

int tag;

} // namespace

ui::HINSTANCE components_module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &components_template);
        register_dialog(handle, &updates_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_shell::res
