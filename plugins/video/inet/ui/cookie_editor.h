// The cookie editor: the cookies of "cookies.txt" in a cookie list, to edit,
// remove and paste, written back with "Flush" or "OK". Before it reads the
// file it has the HTTP manager write its cookie store there, and after it
// writes the file it has the manager load it again, so that the editor, the
// file and the running transfers keep the same cookies. Modal; main thread.
// Flushing and reloading block it until the HTTP worker has done them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/ui/window_size_store.h"

namespace inet {

// The template number of the editor (its caption's text number) and its
// controls.
inline constexpr int kEditorDialog = 12135;
inline constexpr int kEditorList = 12101;
inline constexpr int kEditorPaste = 12102;
inline constexpr int kEditorFlush = 12103;
inline constexpr int kEditorReload = 12104;

// Whether a row's domain belongs to the pasted one: equal to it or below it
// at a label boundary, one leading "." of each dropped, ASCII letters in any
// case ("www.h.test" and "H.TEST" for "h.test", not "ah.test").
bool DomainWithin(const std::string& row_domain, const std::string& pasted_domain);

class CookieEditor {
public:
    // sizes keeps the editor's and the paste dialog's window sizes (none:
    // the templates').
    explicit CookieEditor(WindowSizeStore* sizes = nullptr, WindowSizeStore* paste_sizes = nullptr);
    ~CookieEditor();
    CookieEditor(const CookieEditor&) = delete;
    CookieEditor& operator=(const CookieEditor&) = delete;

    // IDOK or IDCANCEL; what changed is written by the editor itself.
    ui::INT_PTR DoModal(ui::HWND owner);

    // Flushes the manager's cookies to the file and lists the file's; bad
    // lines and read errors in one pop-up, the good lines listed all the same.
    void Load();
    // Writes the rows in order and has the manager reload the file; with
    // reload the file is then listed again. False (after the pop-up) when
    // the file cannot be written.
    bool WriteCookiesTxt(bool reload);
    // "Flush" enabled exactly while the rows differ from the loaded list as
    // collections.
    void UpdateFlushButton();
    // The paste dialog, then its cookies into the list.
    void Paste();

private:
    struct State;
    static ui::INT_PTR proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    WindowSizeStore* m_sizes;
    WindowSizeStore* m_paste_sizes;
    ui::HWND m_hwnd = nullptr;
    std::vector<Cookie> m_loaded;
    std::unique_ptr<State> m_state;
};

} // namespace inet
