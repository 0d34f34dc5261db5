// The paste dialog of the cookie editor: cookies made from a text, typically
// a command line copied from a browser's developer tools that names a page
// and carries the browser's "cookie:" header, or else a bare cookie header
// for a domain the user is asked for. The cookies are shown in a cookie list
// to be looked over before "OK" hands them to the editor. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/ui/domain_dlg.h"

namespace inet {

class CookiePasteDlg {
public:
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
};

} // namespace inet
