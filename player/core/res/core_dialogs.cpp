// Templates 687, 679, 219, 680, 270, 713, 257, 709 and 252 in dialog units.
#include "player/core/res/core_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/views/tree_view.h"

namespace tlyn_core::res {

namespace {

using namespace ui;

// The page adds TVS_CHECKBOXES itself when it starts.
constexpr DialogItem advanced_items[] = {
    {-1, "Static", "Filter:", 0, 6, 30, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {advanced_filter, "Edit", "", 31, 4, 300, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {advanced_tree, WC_TREEVIEW, "", 0, 20, 332, 268,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS},
};

// The tree ends exactly at the page's lower edge, 20 + 268 = 288, and spans its full width of 332.
// A change to the page size has to be repeated in the tree's item.
constexpr DialogTemplate advanced_template = child_page_template(advanced_page_dialog, 332, 288, advanced_items);

// The progress windows: the buttons stand in one row under the bars, Pause
// (a check box that stays down while the job is paused), Minimize, Abort.
constexpr DWORD progress_style =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
// The part of the style that push buttons and check boxes share. Each item adds its own BS_ type,
// and WS_TABSTOP puts the control in the keyboard's tab order.
constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Has no WS_TABSTOP, so the Tab key passes over the static texts.
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;

// The row of buttons is aligned with the right end of the bar: Abort ends at 173 + 50 = 223, as
// the bar does at 7 + 216. Each button starts 54 units after the one before, 50 of width and 4 of
// gap.
constexpr DialogItem progress_items[] = {
    {progress_bar, PROGRESS_CLASS, "", 7, 7, 216, 12, WS_CHILD | WS_VISIBLE},
    {progress_pause, "Button", "Pause", 65, 25, 50, 14, button | BS_AUTOCHECKBOX},
    {progress_minimize, "Button", "Minimize", 119, 25, 50, 14, button | BS_PUSHBUTTON},
    {progress_abort, "Button", "Abort", 173, 25, 50, 14, button | BS_DEFPUSHBUTTON},
};

// The item line on top pushes the bar and the buttons down by 13 units (bar 7 to 20, buttons 25 to
// 38). Controls that also occur in the plain window keep their numbers, so the same lookup by
// number works in both.
constexpr DialogItem progress_item_items[] = {
    {progress_item_caption, "Static", "Processing:", 7, 7, 40, 8, label},
    {progress_item, "Static", "", 49, 7, 174, 8, label},
    {progress_bar, PROGRESS_CLASS, "", 7, 20, 216, 12, WS_CHILD | WS_VISIBLE},
    {progress_pause, "Button", "Pause", 65, 38, 50, 14, button | BS_AUTOCHECKBOX},
    {progress_minimize, "Button", "Minimize", 119, 38, 50, 14, button | BS_PUSHBUTTON},
    {progress_abort, "Button", "Abort", 173, 38, 50, 14, button | BS_DEFPUSHBUTTON},
};

// The second bar starts 4 units under the first, 20 + 12 + 4 = 36, and moves the buttons down by
// 16, from 38 to 54. Of the three progress windows only this one has progress_secondary_bar.
constexpr DialogItem progress_dual_items[] = {
    {progress_item_caption, "Static", "Processing:", 7, 7, 40, 8, label},
    {progress_item, "Static", "", 49, 7, 174, 8, label},
    {progress_bar, PROGRESS_CLASS, "", 7, 20, 216, 12, WS_CHILD | WS_VISIBLE},
    {progress_secondary_bar, PROGRESS_CLASS, "", 7, 36, 216, 12, WS_CHILD | WS_VISIBLE},
    {progress_pause, "Button", "Pause", 65, 54, 50, 14, button | BS_AUTOCHECKBOX},
    {progress_minimize, "Button", "Minimize", 119, 54, 50, 14, button | BS_PUSHBUTTON},
    {progress_abort, "Button", "Abort", 173, 54, 50, 14, button | BS_DEFPUSHBUTTON},
};

// The size is the extent of the items plus a margin of 7: 223 + 7 = 230 wide and 25 + 14 + 7 = 46
// high. Moving a button means adjusting cy as well.
constexpr DialogTemplate progress_template{.id = progress_dialog,
                                           .cx = 230,
                                           .cy = 46,
                                           .style = progress_style,
                                           .caption = "",
                                           .items = progress_items};
// Higher than the plain window by the same 13 units as its buttons moved: 38 + 14 + 7 = 59.
constexpr DialogTemplate progress_item_template{.id = progress_item_dialog,
                                                .cx = 230,
                                                .cy = 59,
                                                .style = progress_style,
                                                .caption = "",
                                                .items = progress_item_items};
// The lower margin of 7 is kept here too: 54 + 14 + 7 = 75.
constexpr DialogTemplate progress_dual_template{.id = progress_dual_dialog,
                                                .cx = 230,
                                                .cy = 75,
                                                .style = progress_style,
                                                .caption = "",
                                                .items = progress_dual_items};

// The licence dialogs grow with their text; the buttons follow the
// bottom-right corner.
constexpr DialogItem licence_items[] = {
    {licence_text, "Edit", "", 7, 7, 286, 165,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
    {licence_accept, "Button", "Accept", 189, 179, 50, 14, button | BS_DEFPUSHBUTTON},
    {licence_decline, "Button", "Decline", 243, 179, 50, 14, button | BS_PUSHBUTTON},
};

// WS_THICKFRAME gives the sizing border that lets the user resize these two dialogs; the other
// styles in use here leave it out.
constexpr DWORD licence_style =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
// At the initial size the margins are 7 on the right and at the bottom: 243 + 50 + 7 = 300 and 179
// + 14 + 7 = 200.
constexpr DialogTemplate licence_template{.id = licence_dialog,
                                          .cx = 300,
                                          .cy = 200,
                                          .style = licence_style,
                                          .caption = "Licence agreement",
                                          .items = licence_items};
// Shares licence_items with the template above and differs from it only in its number, so an edit
// to the items changes both dialogs.
constexpr DialogTemplate licence_rich_template{.id = licence_rich_dialog,
                                               .cx = 300,
                                               .cy = 200,
                                               .style = licence_style,
                                               .caption = "Licence agreement",
                                               .items = licence_items};

// For links that can be chosen from the start. It includes WS_VISIBLE, so a link that must begin
// hidden has to spell out its own style.
constexpr DWORD command_link = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_COMMANDLINK;

// The troubleshooter link starts hidden and disabled, as its style lacks WS_VISIBLE and has
// WS_DISABLED. Its place from 106 to 142 stays reserved, so showing it moves nothing, and while it
// is hidden there is a gap between the normal link, which ends at 102, and the check box at 148.
// Links with an explanation after the line break are higher than the plain one of 22 units.
constexpr DialogItem abnormal_shutdown_items[] = {
    {startup_headline, "Static", "tamberlyne was terminated abnormally the last time it ran.", 7, 7, 266, 22,
     label},
    {abnormal_safe_mode, "Button",
     "Run tamberlyne in safe mode\nAll optional components and components of other makers will be disabled "
     "temporarily. Components that make tamberlyne crash or fail to start can be uninstalled in safe mode.",
     7, 32, 266, 44, command_link},
    {abnormal_normal, "Button", "Run tamberlyne normally", 7, 80, 266, 22, command_link},
    {abnormal_troubleshooter, "Button",
     "Check the online troubleshooter\ntamberlyne will start normally then connect to the online "
     "troubleshooter "
     "to check for known problematic components.",
     7, 106, 266, 36, WS_CHILD | WS_TABSTOP | WS_DISABLED | BS_COMMANDLINK},
    {abnormal_do_not_show, "Button", "Do not show this dialog next time, always run normally", 7, 148, 266,
     10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
};

// The check box sets the height: 148 + 10 + 7 = 165.
constexpr DialogTemplate abnormal_shutdown_template{.id = abnormal_shutdown_dialog,
                                                    .cx = 280,
                                                    .cy = 165,
                                                    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                                             DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
                                                    .caption = "tamberlyne abnormal shutdown",
                                                    .items = abnormal_shutdown_items};

// The closing note has the number -1 because nothing needs to find it, while the headline and both
// links have numbers of their own.
constexpr DialogItem first_run_items[] = {
    {startup_headline, "Static", "Welcome to tamberlyne 2.0", 7, 7, 246, 14, label},
    {first_run_import, "Button",
     "Import the old settings, playlists and media library\nImporting large playlists may take a few "
     "minutes.",
     7, 26, 246, 32, command_link},
    {first_run_fresh, "Button", "Start with a fresh configuration", 7, 62, 246, 22, command_link},
    {-1, "Static",
     "The old configuration files will not be changed; the old version can be used again at any time.", 7, 90,
     246, 16, label},
};

// The note is the lowest item, so the height is 90 + 16 + 7 = 113.
constexpr DialogTemplate first_run_template{.id = first_run_dialog,
                                            .cx = 260,
                                            .cy = 113,
                                            .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                     DS_SETFONT | DS_FIXEDSYS,
                                            .caption = "tamberlyne",
                                            .items = first_run_items};

// The status text starts empty and has to be filled in at run time. Its number 1283 is also that
// of startup_headline, which does no harm because control numbers need to be distinct only within
// one dialog.
constexpr DialogItem crash_items[] = {
    {crash_status, "Static", "", 4, 8, 208, 32, label},
    {crash_send, "Button", "Send report", 4, 44, 70, 14, button | BS_DEFPUSHBUTTON},
    {crash_view, "Button", "View report", 78, 44, 60, 14, button | BS_PUSHBUTTON},
    {crash_cancel, "Button", "Cancel", 152, 44, 60, 14, button | BS_PUSHBUTTON},
};

// Margins are tighter than in the other dialogs: Cancel ends at 152 + 60 = 212, 4 units short of
// the width.
constexpr DialogTemplate crash_template{.id = crash_dialog,
                                        .cx = 216,
                                        .cy = 64,
                                        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                 DS_SETFONT | DS_FIXEDSYS,
                                        .caption = "tamberlyne crashed",
                                        .items = crash_items};

// Only the address matters: it is distinct from that of every other object in the process, which
// makes it a handle no one else has. The value is not read.
int tag;

} // namespace

// Callers get the handle from here and not from the tag directly, because this call is also what
// makes sure the templates are registered.
ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    // The initialiser of a local static runs once, and other threads that arrive meanwhile wait
    // for it. So no caller receives the handle before all the templates are registered, and later
    // calls register nothing again.
    static const bool registered = [handle] {
        // Passes the address of the template. The templates have static storage, so these pointers
        // stay valid until the process ends. A new template needs its own line here.
        register_dialog(handle, &advanced_template);
        register_dialog(handle, &progress_template);
        register_dialog(handle, &progress_item_template);
        register_dialog(handle, &progress_dual_template);
        register_dialog(handle, &licence_template);
        register_dialog(handle, &licence_rich_template);
        register_dialog(handle, &abnormal_shutdown_template);
        register_dialog(handle, &first_run_template);
        register_dialog(handle, &crash_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_core::res
