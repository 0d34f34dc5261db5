// The paste dialog of the cookie editor: cookies made from a text, typically
// a command line copied from a browser's developer tools that names a page
// and carries the browser's "cookie:" header, or else a bare cookie header
// for a domain the user is asked for. The cookies are shown in a cookie list
// to be looked over before "OK" hands them to the editor. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/ui/domain_dlg.h"
#include "plugins/video/inet/ui/window_size_store.h"

namespace inet {

// The template number of the paste dialog (its caption's text number) and
// its controls.
inline constexpr int kPasteDialog = 12102;
inline constexpr int kPasteSource = 12111;
inline constexpr int kPasteUpdate = 12112;
inline constexpr int kPasteList = 12113;
inline constexpr int kPasteRemoveExisting = 12114;

class CookiePasteDlg {
public:
    // sizes keeps the dialog's window size (none: the template's).
    explicit CookiePasteDlg(WindowSizeStore* sizes = nullptr) : m_sizes(sizes) {}

    // Runs modally over owner with the clipboard's text: IDOK or IDCANCEL.
    // The sort and the check box are kept for the next opening in this run.
    ui::INT_PTR DoModal(ui::HWND owner);
    // After IDOK: the rows when "OK" was pressed, in row order, and whether
    // "Remove existing cookies for the same domain" was ticked.
    const std::vector<Cookie>& Result() const { return m_result; }
    bool RemoveExisting() const { return m_remove_existing; }

    // Asks for the domain of a bare cookie header: the entered text, or none
    // when the user cancels.
    using DomainQuestion = std::function<std::optional<std::string>()>;

    // The cookies of text (UTF-8): for a copied command line, scoped to the
    // registrable domain of its URL's host; otherwise the whole text is the
    // header and ask gives the domain. None when the question was
    // cancelled; pieces the cookie engine refuses are left out. Throws
    // DomainError for a URL or an entered domain that does not parse, and
    // for a text too long for the search ("text not recognised").
    static std::optional<std::vector<Cookie>> ParseText(std::string_view text, const DomainQuestion& ask);

    // The pop-up text for a refused domain: "Error parsing 'Domain' field",
    // then ": " and the error's text when it has one.
    static std::string ErrorMessage(const DomainError& error);

    // The edit box's text parsed into the list, or the error's pop-up; the
    // list keeps its rows when the question was cancelled.
    void Update();

private:
    struct State;
    static ui::INT_PTR proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    // The sort and the check box, for the next opening.
    void remember();

    WindowSizeStore* m_sizes;
    std::vector<Cookie> m_result;
    bool m_remove_existing = false;
    ui::HWND m_hwnd = nullptr;
    std::shared_ptr<State> m_state;
};

} // namespace inet
