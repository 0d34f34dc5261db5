/*
 * Runs the cookie button of an options page, whose menu opens the cookie editor, shows the cookie
 * file in the file manager or toggles its deletion. Only the deletion goes through the page's
 * apply cycle: the menu flips m_pending, state reports it as a change that needs a restart, and
 * apply writes a marker file. The cookie file itself is not removed here. init must run first, as
 * it clears the flag and gives the button its look.
 */
#include "plugins/video/ui/options/cookie_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/system/desktop_open.h"
#include "platform/system/file_manager.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/ui/cookie_editor.h"
#include "plugins/video/inet/ui/window_size_store.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/sdk/window_records.h"
#include "sdk/ui/data_object.h"
#include "sdk/ui/popup_message.h"

namespace options {

namespace {

// Each number is both the menu command and the translation id of its text. None is 0, which stands
// for a dismissed menu.
enum : int { kModify = 12161, kLocate = 12162, kDelete = 12163 };

// The cookie editor's and the paste dialog's outer sizes.
deridod_sdk::cfg_window_size
    g_editor_size({0x9EB8245F, 0x9A9B, 0x40E0, {0x8E, 0x3A, 0x24, 0x5D, 0x2F, 0x14, 0x56, 0xD3}});
deridod_sdk::cfg_window_size
    g_paste_size({0x435E0438, 0x4FB5, 0x4995, {0xBD, 0xEC, 0x26, 0x36, 0x0C, 0x92, 0x17, 0xE4}});

// Lets the editor's dialogs load and keep their size without knowing the configuration type. It
// holds only a reference, so the stored size must outlive it; the two globals above do.
class StoredSize : public inet::WindowSizeStore {
public:
    explicit StoredSize(deridod_sdk::cfg_window_size& size) : m_size(size) {}
    void Restore(ui::HWND window) override { deridod_sdk::cfg_window_size_check(m_size, window); }
    void Keep(ui::HWND window) override { deridod_sdk::cfg_window_size_read(m_size, window); }

private:
    deridod_sdk::cfg_window_size& m_size;
};

std::string system_text(int error) {
    char buffer[256];
    // This is the GNU form of strerror_r, which may return a static string and leave the buffer
    // untouched, so the returned pointer is what counts.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text && *text ? text : "Unknown error code";
}

// Anything the file system reports other than "not there".
bool exists(const std::string& path) {
    // The error_code overload reports failures without throwing. Links are followed, so a link to
    // a missing file counts as not there.
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

void write_marker() {
    const std::string path = inet::CookiesDeleteMarkerPath();
    // The file stays empty: its existence is the message. O_TRUNC without O_EXCL lets a second
    // apply succeed over an existing marker, and 0600 keeps a new one private to the user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw exception_com(errno);
    ::close(fd);
}

} // namespace

// The text is made at once from the given code, so later changes of errno do not affect it.
exception_com::exception_com(int error) : m_code(error), m_text(system_text(error)) {}

void ShowInExplorer(const std::string& folder, const std::vector<std::string>& files) {
    if (!files.empty()) {
        std::vector<std::string> uris;
        for (const std::string& f : files)
            uris.push_back(file_uri_from_path(f));
        // Filled on failure but not shown; the fallback below opens the plain folder instead.
        std::string error;
        if (platform::file_manager_show_items(uris, error) == platform::show_items_result::shown) return;
    }
    platform::open_in_desktop(folder);
}

// A failure is shown to the user and goes no further, so the caller cannot tell it from success.
// m_pending stays set in both cases.
void CookieStorage::apply(ui::HWND window) {
    if (!m_pending) return;
    try {
        write_marker();
    } catch (const exception_com& e) {
        const std::string text = std::string("Could not schedule cookie file deletion: ") + e.what();
        popup_message_show_parented(ui::detail::to_handle(window), text.c_str(), "Information");
    }
}

uint32_t CookieStorage::state(ui::HWND) {
    return m_pending ? (kChanged | kNeedsRestart) : 0;
}

void CookieStorage::init(ui::HWND window) {
    m_pending = false;
    // The arrow shows there is a menu; the whole button opens it.
    ui::HWND button = ui::GetDlgItem(window, m_id);
    if (!button) return;
    // Done at run time, so the page's template can hold an ordinary button.
    ui::SendMessage(button, ui::BM_SETSTYLE, ui::BS_SPLITBUTTON, ui::TRUE);
    ui::BUTTON_SPLITINFO info;
    info.mask = ui::BCSIF_STYLE;
    // Without a separate arrow part, a click anywhere on the button arrives as BN_CLICKED, the one
    // code on_command accepts.
    info.uSplitStyle = ui::BCSS_NOSPLIT;
    ui::SendMessage(button, ui::BCM_SETSPLITINFO, 0, reinterpret_cast<ui::LPARAM>(&info));
}

// False leaves the command to the page's other controls. True comes back only after the menu, and
// an editor opened from it, has closed.
bool CookieStorage::on_command(ui::HWND window, int id, int code) {
    if (id != m_id || code != ui::BN_CLICKED) return false;
    run_menu(window);
    return true;
}

void CookieStorage::reset(ui::HWND) {
    m_pending = false;
}

void CookieStorage::run_menu(ui::HWND window) {
    const std::string path = inet::CookiesFilePath();
    // Checked anew each time the menu opens. Without the file, Locate and Delete are greyed, while
    // Modify stays available.
    const bool there = exists(path);
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, kModify, util::Tr(kModify, "Modify").c_str());
    ui::AppendMenu(menu, ui::MF_STRING | (there ? 0 : ui::MF_GRAYED), kLocate,
                   util::Tr(kLocate, "Locate").c_str());
    // The check mark shows a deletion already scheduled; choosing the entry again cancels it.
    ui::AppendMenu(menu, ui::MF_STRING | (there ? 0 : ui::MF_GRAYED) | (m_pending ? ui::MF_CHECKED : 0),
                   kDelete, util::Tr(kDelete, "Delete").c_str());
    ui::RECT button{};
    ui::GetWindowRect(ui::GetDlgItem(window, m_id), &button);
    // Only the horizontal position is adjusted; the menu starts at the button's lower edge.
    const int x = util::ClampToWorkArea(button.left, button.bottom);
    const int chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD, x, button.bottom, 0, window, nullptr);
    ui::DestroyMenu(menu);
    switch (chosen) {
    case kModify: {
        // Locals are enough for the two size stores: DoModal returns only after the editor has
        // closed, so the pointers stay valid throughout.
        StoredSize editor(g_editor_size), paste(g_paste_size);
        inet::CookieEditor(&editor, &paste).DoModal(window);
        break;
    }
    case kLocate:
        // The folder is passed along as the fallback for when the file manager cannot show the
        // file itself.
        ShowInExplorer(std::filesystem::path(path).parent_path().string(), {path});
        break;
    case kDelete:
        m_pending = !m_pending;
        break;
    default:
        break;
    }
}

} // namespace options
