// Template 693 in dialog units.
#include "player/shell/res/shell_page_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"

namespace tlyn_shell::res {

namespace {

using namespace ui;

constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD check_box = visible | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD combo_box = visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;

constexpr DialogItem shell_items[] = {
    {shell_manage_associations, WC_LINK, shell_manage_associations_text, 4, 4, 150, 10, visible | WS_TABSTOP},
    {shell_register_on_startup, "Button", shell_register_on_startup_text, 4, 20, 324, 10, check_box},
    {shell_audio_cd, "Button", shell_audio_cd_text, 4, 34, 324, 10, check_box},
    {shell_folder_verbs, "Button", shell_folder_verbs_text, 4, 48, 324, 10, check_box},
    {shell_enqueue_default, "Button", shell_enqueue_default_text, 4, 62, 324, 10, check_box},
    {shell_bring_to_front, "Button", shell_bring_to_front_text, 4, 76, 324, 10, check_box},
    {shell_playlist_override, "Button", shell_playlist_override_text, 4, 94, 140, 10, check_box},
    {shell_playlist_name, "Edit", "", 148, 92, 180, 12, visible | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {-1, "Static", shell_sort_pattern_text, 4, 116, 110, 8, visible},
    {shell_sort_pattern, "ComboBox", "", 118, 114, 210, 150, combo_box},
    {-1, "Static", shell_restrict_text, 4, 134, 110, 8, visible},
    {shell_restrict, "ComboBox", "", 118, 132, 210, 150, combo_box},
    {-1, "Static", shell_exclude_text, 4, 152, 110, 8, visible},
    {shell_exclude, "ComboBox", "", 118, 150, 210, 150, combo_box},
    {shell_mask_example, "Static", shell_mask_example_text, 118, 168, 210, 8, visible},
    {shell_portable_note, "Static", shell_portable_note_text, 4, 260, 324, 20, WS_CHILD},
};

constexpr DialogTemplate shell_template = child_page_template(shell_page_dialog, 332, 288, shell_items);

int tag;

} // namespace

ui::HINSTANCE shell_page_module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &shell_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_shell::res
