// The tag sanitizer's options dialog and context-menu command.
#include "player/tools/sanitizer/ui/sanitizer_dialog.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/tools/sanitizer/sanitizer_job.h"
#include "player/tools/settings.h"
#include "sdk/service/core_api.h"
#include "uilib/dark_mode_hooks.h"
#include "sdk/threads/message_loop.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/contextmenu.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/win32_utils.h"

namespace tag_sanitizer {

namespace {

using namespace ui;
namespace r = dialog_res;
using namespace tag_tools;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD edit = child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD check = child | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD radio = child | WS_TABSTOP | BS_AUTORADIOBUTTON;

// Coordinates are in dialog units. WS_GROUP on the first radio button opens the group and WS_GROUP
// on the cover-names box closes it, so the three picture choices exclude one another; an item
// added between them joins that group. The right margin is 7 throughout: a label at 7 with width
// 260 ends at 267 of 274, and so does the Close button, 217 + 50.
constexpr DialogItem sanitizer_items[] = {
    {-1, "Static", "Fields to keep (comma-separated list):", 7, 7, 260, 8, child | SS_LEFT},
    {r::fields, "Edit", "", 7, 18, 260, 12, edit},
    {-1, "Static", "Embedded pictures:", 7, 36, 260, 8, child | SS_LEFT},
    {r::remove_all, "Button", "Remove all pictures", 14, 47, 253, 10, radio | WS_GROUP},
    {r::keep_front, "Button", "Keep the front cover only", 14, 59, 253, 10, radio},
    {r::move_front, "Button", "Move the front cover to an external file (existing files are not replaced):", 14, 71,
     253, 10, radio},
    {r::cover_names, "Edit", "", 24, 83, 243, 12, edit | WS_GROUP},
    {r::keep_replaygain, "Button", "Keep ReplayGain and SoundCheck", 7, 102, 260, 10, check},
    {r::shorten_dates, "Button", "Shorten dates to the year (four digits)", 7, 114, 260, 10, check},
    {r::drop_single_disc, "Button", "Drop disc numbers of single-disc albums", 7, 126, 260, 10, check},
    {IDOK, "Button", "Run", 163, 144, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Close", 217, 144, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
};

// WS_VISIBLE is left out on purpose of the style: the window stays hidden until init has filled
// the controls and calls ShowWindow.
constexpr DialogTemplate sanitizer_template{
    .id = r::dialog,
    .cx = 274,
    .cy = 165,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = "Clean up tags",
    .items = sanitizer_items,
};

int tag;

// The address of the file's own variable serves as the module handle, which makes it unique within
// the process. The function-local static registers the template on the first call only, and the
// dialog must be created with this same handle for the template to be found.
HINSTANCE sanitizer_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    static const bool registered = register_dialog(handle, &sanitizer_template) != FALSE;
    (void)registered;
    return handle;
}

bool checked(HWND hwnd, int id) { return SendDlgItemMessage(hwnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void set_check(HWND hwnd, int id, bool on) {
    SendDlgItemMessage(hwnd, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// State of one open dialog, allocated by sanitizer_dialog and deleted by its own window procedure.
// It is an aggregate whose first member is filled by position, so tracks has to stay first.
struct sanitizer_window {
    metadb_handle_list_t tracks;
    service_ptr_t<tlyn::dark_mode_hooks> dark;

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            // Stored before init runs, so that messages sent to the dialog while its controls are
            // being filled already find their object.
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            reinterpret_cast<sanitizer_window*>(lparam)->dark = tlyn::dark_mode_hooks_attach(hwnd);
            init(hwnd);
            return TRUE;
        }
        auto* self = reinterpret_cast<sanitizer_window*>(GetWindowLongPtr(hwnd, DWLP_USER));
        // Messages that arrive before WM_INITDIALOG, or after WM_NCDESTROY has cleared the slot,
        // have no object and get the default handling.
        if (!self) return FALSE;
        switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                // The options are read from the controls, so this has to come before the window is
                // destroyed.
                self->start(hwnd);
                // DestroyWindow delivers WM_DESTROY and WM_NCDESTROY before it returns, so self is
                // already deleted afterwards and must not be touched again.
                DestroyWindow(hwnd);
                return TRUE;
            }
            // Escape and the caption's close button arrive here too, as the dialog manager turns
            // both into IDCANCEL. Edits are dropped, since only start writes the settings.
            if (LOWORD(wparam) == IDCANCEL) {
                DestroyWindow(hwnd);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            // Undoes the registration made in init while the handle is still valid.
            modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
            self->dark.release();
            return FALSE;
        // The last message a window receives. The object is freed here and not in WM_DESTROY
        // because further messages can still come in between the two.
        case WM_NCDESTROY:
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

    static void init(HWND hwnd) {
        modeless_dialog_registry::set_registered(detail::to_handle(hwnd), true);
        for (int id : {r::fields, r::cover_names}) CEditKeyHooks::attach(GetDlgItem(hwnd, id));
        SetDlgItemText(hwnd, r::fields, cfg_sanitizer_fields_to_keep.get().c_str());
        SetDlgItemText(hwnd, r::cover_names, cfg_sanitizer_cover_names.get().c_str());
        // Two stored flags encode three choices: neither set means remove all, which is also the
        // default. If both are set, keeping the front cover wins.
        const int picture = cfg_sanitizer_keep_front_only.get() ? r::keep_front
                            : cfg_sanitizer_move_front.get()    ? r::move_front
                                                                : r::remove_all;
        // BM_SETCHECK does not clear the other buttons of a group, so each one is set explicitly.
        for (int id : {r::remove_all, r::keep_front, r::move_front}) set_check(hwnd, id, id == picture);
        set_check(hwnd, r::keep_replaygain, cfg_sanitizer_keep_replaygain.get());
        set_check(hwnd, r::shorten_dates, cfg_sanitizer_shorten_dates.get());
        set_check(hwnd, r::drop_single_disc, cfg_sanitizer_drop_single_disc.get());
        ShowWindow(hwnd, SW_SHOW);
    }

    // Takes one snapshot of the controls, saves it as the settings for the next opening and hands
    // the same snapshot to the job. The job shares ownership of the options, so they outlive this
    // window.
    void start(HWND hwnd) {
        auto options = std::make_shared<sanitizer_options>();
        options->fields_to_keep = get_dlg_item_text(hwnd, r::fields);
        options->external_cover_names = get_dlg_item_text(hwnd, r::cover_names);
        // At most one of these two flags is true because the radio buttons exclude each other;
        // with "Remove all pictures" chosen both are false.
        options->keep_front_cover_only = checked(hwnd, r::keep_front);
        options->move_front_cover = checked(hwnd, r::move_front);
        options->keep_replaygain = checked(hwnd, r::keep_replaygain);
        options->shorten_dates = checked(hwnd, r::shorten_dates);
        options->drop_single_disc = checked(hwnd, r::drop_single_disc);
        cfg_sanitizer_fields_to_keep.set(options->fields_to_keep.c_str());
        cfg_sanitizer_cover_names.set(options->external_cover_names.c_str());
        cfg_sanitizer_keep_front_only.set(options->keep_front_cover_only);
        cfg_sanitizer_move_front.set(options->move_front_cover);
        cfg_sanitizer_keep_replaygain.set(options->keep_replaygain);
        cfg_sanitizer_shorten_dates.set(options->shorten_dates);
        cfg_sanitizer_drop_single_disc.set(options->drop_single_disc);
        // The progress window gets the main window as its parent, not this dialog, which is
        // destroyed as soon as start returns.
        service_ptr_t<threaded_process_callback> job = new service_impl_t<sanitizer_job>(tracks, options);
        threaded_process::g_run_modeless(job, threaded_process::flag_allow_minimize | threaded_process::flag_item_line,
                                         core_api::get_main_window(), "Cleaning up tags...");
    }
};

// Publishes a single menu item, so the index arguments are ignored. Its parent group must be the
// GUID that sanitizer_group returns, as that is what places the command in the menu.
class sanitizer_command : public contextmenu_item_simple_v2 {
public:
    double sort_priority() override { return 0; }
    GUID parent_group() override { return sanitizer_group_guid; }
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return sanitizer_command_guid; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Clean up tags..."); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded("Removes unwanted tags from the selected music files.");
        return true;
    }
    // The list is copied into the by-value parameter, so the dialog keeps its own tracks after the
    // menu's list is gone.
    void context_command(uint32_t, const metadb_handle_list_t& tracks, const GUID&) override {
        sanitizer_dialog(detail::to_hwnd(core_api::get_main_window()), tracks);
    }
};

// The command's group: a section of the menu's top level, not a popup, so
// it has no name of its own.
class sanitizer_group : public contextmenu_group {
public:
    GUID group_guid() override { return sanitizer_group_guid; }
    GUID parent_group() override { return contextmenu_groups::root; }
    double sort_priority() override { return 0; }
};

// Namespace-scope objects: both services are registered during static initialisation, without an
// explicit call.
service_factory_single_t<sanitizer_group, contextmenu_group> g_sanitizer_group;
service_factory_single_t<sanitizer_command, contextmenu_item> g_sanitizer_command;

} // namespace

// Returns without waiting for the user. The state object travels as the creation parameter and
// reaches proc as the lparam of WM_INITDIALOG; from then on the window owns it.
HWND sanitizer_dialog(HWND parent, metadb_handle_list_t tracks) {
    auto* window = new sanitizer_window{std::move(tracks)};
    return dialog_create_owned(sanitizer_module(), r::dialog, parent, &sanitizer_window::proc, window);
}

} // namespace tag_sanitizer
