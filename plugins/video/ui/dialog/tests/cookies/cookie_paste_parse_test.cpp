// Cookies from pasted text: copied command lines in their spellings, the
// domain they are scoped to (checked against the psl program), a bare
// cookie header with the domain asked for, the refusals and their pop-up
// texts; the domain question and the edit box's Ctrl+A as a user meets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/ui/cookie_paste_dlg.h"
#include "plugins/video/inet/ui/ctrl_a_edit.h"
#include "plugins/video/inet/ui/registrable_domain.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using inet::Cookie;
using inet::CookiePasteDlg;
using inet::DomainError;

// A question that must not be asked.
std::optional<std::string> never_asked() {
    // Passed where the domain has to come from the command line itself. The failure is recorded
    // without stopping the test, and the empty answer then acts like a cancelled question.
    ADD_FAILURE() << "the domain was asked for";
    return std::nullopt;
}

// Turns each cookie into one line such as ".h.test a=1", so a single comparison covers domain,
// name, value and order, and a mismatch prints readably.
std::vector<std::string> pairs(const std::vector<Cookie>& cookies) {
    std::vector<std::string> out;
    for (const Cookie& c : cookies)
        out.push_back(c.domain + " " + c.name + "=" + c.value);
    return out;
}

// The tests call the parser directly and hand it the domain question as a callback, which lets
// them count, answer or forbid the question. A refusal arrives as a DomainError, a cancelled
// question as an empty optional. Only the last two tests open windows.
class CookiePaste : public ::testing::Test {
protected:
    void SetUp() override { video_test::core(); }
};

struct CommandCase {
    const char* what;
    const char* text;
    // Expected result in the form that pairs() gives, in the order of the header.
    std::vector<std::string> cookies;
};

TEST_F(CookiePaste, CopiedCommandLinesGiveTheHeadersCookiesForTheRegistrableDomain) {
    const std::vector<std::string> two = {".h.test a=1", ".h.test b=2"};
    const CommandCase cases[] = {
        {"quoted URL, -H", R"(curl 'https://www.h.test/p' -H "cookie: a=1; b=2")", two},
        {"--header", R"(curl 'https://www.h.test/p' --header "cookie: a=1; b=2")", two},
        {"upper case", R"(CURL 'https://www.h.test/p' -H "COOKIE: a=1; b=2")", two},
        {"three lines", "curl 'https://www.h.test/p' \\\n  -H 'accept: */*' \\\n  -H \"cookie: a=1; b=2\"",
         two},
        {"CR LF lines", "curl 'https://www.h.test/p' \\\r\n  -H \"cookie: a=1; b=2\" \\\r\n  --compressed",
         two},
        {"unquoted URL", "curl https://www.h.test/p -H 'cookie: a=1'", {".h.test a=1"}},
        {"after other lines", "copied:\ncurl \"https://x.y.h.test/\" -H 'Cookie:a=1'", {".h.test a=1"}},
        {"public suffix below", R"(curl 'https://www.name.co.uk/' -H 'cookie: s=1')", {".name.co.uk s=1"}},
        {"IP literal", R"(curl 'http://10.1.2.3:8080/' -H 'cookie: s=1')", {"10.1.2.3 s=1"}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<Cookie>> got = CookiePasteDlg::ParseText(c.text, never_asked);
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(got);
        EXPECT_EQ(pairs(*got), c.cookies);
    }
}

// What the psl program prints for the host: "host: domain", "(null)" for
// none.
std::string psl_says(const std::string& host) {
    // The single quotes keep the shell from splitting or expanding the host. This relies on the
    // hosts in the table below having no single quote of their own.
    const std::string command = "psl --print-reg-domain '" + host + "'";
    // The deleter closes the pipe on each return path below. When popen fails the pointer is null
    // and the deleter isn't called.
    std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
    if (!out) return "?";
    char line[512] = {};
    // No output at all, as when the program isn't installed, gives "?". No expected domain has
    // that value, so the comparison fails instead of passing unnoticed.
    if (!std::fgets(line, sizeof line, out.get())) return "?";
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::string prefix = host + ": ";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : "?";
}

TEST_F(CookiePaste, RegistrableDomainsAreThoseOfThePublicSuffixList) {
    struct {
        // A std::string and not a character pointer, because one host holds a NUL. Its length of 8
        // counts six characters, the NUL and the x, so the part after the NUL reaches the
        // function.
        std::string host;
        // An empty string means that the host has no registrable domain: it is a public suffix
        // itself, has an empty label or holds a character no host may have.
        const char* domain;
        bool psl_agrees; // IP literals and hosts without one are kept whole here
    } const cases[] = {
        {"h.test", "h.test", true},
        {"a.b.www.h.test", "h.test", true},
        {"www.name.co.uk", "name.co.uk", true},
        {"name.co.uk", "name.co.uk", true},
        {"www.example.com", "example.com", true},
        {"10.1.2.3", "10.1.2.3", false},
        {"[::1]", "[::1]", false},
        {"localhost", "localhost", false},
        {"co.uk", "", false},
        {"com", "", false},
        {"a..h.test", "", false},
        {".h.test", "", false},
        {"h.test;domain=com", "", false},
        {std::string("h.test\0x", 8), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(inet::RegistrableDomain(c.host), c.domain);
        if (c.psl_agrees) EXPECT_EQ(psl_says(c.host), c.domain);
    }
}

TEST_F(CookiePaste, ABareHeaderTakesTheDomainItAskedFor) {
    int asked = 0;
    // The returned callback counts its calls through a reference to asked, but holds its own copy
    // of the domain, since the parameter is gone once this lambda has returned.
    const auto answer = [&](std::optional<std::string> domain) {
        return [&asked, domain] {
            ++asked;
            return domain;
        };
    };
    std::optional<std::vector<Cookie>> got = CookiePasteDlg::ParseText("a=1; b", answer("h.test"));
    ASSERT_TRUE(got);
    // A piece without an equals sign is still a cookie: "b" becomes the name, with an empty value.
    EXPECT_EQ(pairs(*got), (std::vector<std::string>{".h.test a=1", ".h.test b="}));
    // The empty piece between two separators is one the engine refuses.
    got = CookiePasteDlg::ParseText("a=1; ; b=2", answer("h.test"));
    ASSERT_TRUE(got);
    EXPECT_EQ(pairs(*got), (std::vector<std::string>{".h.test a=1", ".h.test b=2"}));
    // "curl" not at a line start is no command line.
    got = CookiePasteDlg::ParseText("see: curl 'https://www.h.test/' -H 'cookie: a=1'", answer("other.test"));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    // The domain is the one that was answered, not the h.test in the pasted URL, which shows that
    // the text was read as a header. It has no semicolon, so it forms one single cookie.
    EXPECT_EQ((*got)[0].domain, ".other.test");
    // Three texts, three questions: each parse asks once, even when its header holds several
    // cookies.
    EXPECT_EQ(asked, 3);

    // A cancelled question yields no result and throws nothing, so the caller can tell it from a
    // refused domain.
    EXPECT_FALSE(CookiePasteDlg::ParseText("a=1; b=2", answer(std::nullopt)));
    EXPECT_EQ(asked, 4);
}

TEST_F(CookiePaste, RefusedDomainsSayWhy) {
    // Written with try and catch because the message matters as well as the type. ADD_FAILURE is
    // reached only if nothing was thrown.
    try {
        CookiePasteDlg::ParseText("curl 'https://exa mple.test/' -H 'cookie: a=1'", never_asked);
        ADD_FAILURE() << "a URL with a blank in its host was taken";
    } catch (const DomainError& e) {
        // An invalid URL is repeated in the message after a blank line, so the user can see which
        // part of the paste was read as the address.
        EXPECT_EQ(CookiePasteDlg::ErrorMessage(e),
                  "Error parsing 'Domain' field: invalid URL\n\nhttps://exa mple.test/");
    }
    try {
        CookiePasteDlg::ParseText("a=1", [] { return std::optional<std::string>("bad domain"); });
        ADD_FAILURE() << "the domain \"bad domain\" was taken";
    } catch (const DomainError& e) {
        // For a typed domain the message names the field and adds no detail.
        EXPECT_EQ(CookiePasteDlg::ErrorMessage(e), "Error parsing 'Domain' field");
    }
    // An empty text that was confirmed is a domain, and an invalid one, so it throws. Only a
    // missing answer counts as a cancel.
    EXPECT_THROW(CookiePasteDlg::ParseText("a=1", [] { return std::optional<std::string>(""); }),
                 DomainError);
}

TEST_F(CookiePaste, NoCookieReachesAPublicSuffixOrTakesAttributesFromThePaste) {
    // Command lines whose host is a suffix, has an empty label or carries
    // an attribute: refused, with the host named.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"curl 'https://co.uk/' -H 'cookie: a=1'", "no cookie can belong to 'co.uk'"},
        {"curl 'https://com/' -H 'cookie: a=1'", "no cookie can belong to 'com'"},
        {"curl 'https://a..co.uk/' -H 'cookie: a=1'", "no cookie can belong to 'a..co.uk'"},
        {"curl 'https://h.test;domain=com/' -H 'cookie: a=1'", "no cookie can belong to 'h.test;domain=com'"},
        {"curl 'https://h.test;path=/admin' -H 'cookie: a=1'", "no cookie can belong to 'h.test;path='"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        try {
            const auto got = CookiePasteDlg::ParseText(c.text, never_asked);
            // The result may be empty or hold no cookies, so both are checked before the first
            // domain is read for the message.
            ADD_FAILURE() << "taken: " << (got && !got->empty() ? (*got)[0].domain : "nothing");
        } catch (const DomainError& e) {
            EXPECT_EQ(e.text(), c.message);
        }
    }
    // Typed domains: a suffix, a dot, a NUL inside.
    for (const std::string typed : {std::string("co.uk"), std::string("."), std::string("h.test\0co.uk", 12),
                                    std::string(".co.uk")}) {
        SCOPED_TRACE(typed);
        // The string with a NUL is built with its full length of 12, so the "co.uk" after the NUL
        // takes part in the check. A check that stopped at the NUL would see only the valid
        // "h.test".
        EXPECT_THROW(CookiePasteDlg::ParseText("a=1", [typed] { return std::optional<std::string>(typed); }),
                     DomainError);
    }
    // A typed host is scoped to its registrable domain as a pasted one is.
    const auto got = CookiePasteDlg::ParseText("a=1", [] { return std::optional<std::string>("www.name.co.uk"); });
    ASSERT_TRUE(got);
    EXPECT_EQ(pairs(*got), std::vector<std::string>{".name.co.uk a=1"});
    // A header piece holding its own attributes is no cookie: the domain,
    // path and flags are only those of the host.
    const auto pieces = CookiePasteDlg::ParseText(
        "curl 'https://www.h.test/' -H 'cookie: a=1;domain=com; b=2;path=/admin; c=3'", never_asked);
    ASSERT_TRUE(pieces);
    // The header is split at a semicolon followed by a blank. That leaves "a=1;domain=com",
    // "b=2;path=/admin" and "c=3"; the first two still contain a semicolon and are dropped whole,
    // so not even a=1 or b=2 gets in.
    EXPECT_EQ(pairs(*pieces), std::vector<std::string>{".h.test c=3"});
    for (const Cookie& c : *pieces)
        EXPECT_EQ(c.path, "/");
}

TEST_F(CookiePaste, CookieLinesTakeNoAttributeFromTheirDomainOrText) {
    // The domain and the text become parts of one cookie line, where a semicolon would start an
    // attribute. Each is therefore refused if it holds a semicolon, also one hidden behind a NUL.
    EXPECT_THROW(inet::CookieFromSetCookie("h.test; Domain=com", "a=1"), std::logic_error);
    EXPECT_THROW(inet::CookieFromSetCookie("h.test", "a=1; Path=/admin"), std::logic_error);
    EXPECT_THROW(inet::CookieFromSetCookie("h.test", std::string_view("a=1\0; Path=/x", 14)), std::logic_error);
    // With clean input the host gets its leading dot, and the path is "/" because nothing in the
    // text can set it.
    const Cookie plain = inet::CookieFromSetCookie("h.test", "a=1");
    EXPECT_EQ(plain.domain, ".h.test");
    EXPECT_EQ(plain.path, "/");
}

TEST_F(CookiePaste, HugeTextsEndInAResultOrARefusal) {
    // Ten MiB on one line: no line starts with "curl", so the domain is
    // asked for and the one huge piece is refused or taken whole.
    const std::string line(10u << 20, 'x');
    std::optional<std::vector<Cookie>> got =
        CookiePasteDlg::ParseText(line, [] { return std::optional<std::string>("h.test"); });
    ASSERT_TRUE(got);
    // Both outcomes are allowed, none or one cookie, but the single piece must not be split into
    // more.
    EXPECT_LE(got->size(), 1u);
    // A command line of a mebibyte: the header's pieces become the cookies.
    std::string big = "curl 'https://www.h.test/p' -H 'accept: */*' -H 'cookie: ";
    int pairs_made = 0;
    // Each round adds 105 to 108 characters, so about 9,700 cookies are needed to reach the
    // mebibyte.
    while (big.size() < (1u << 20)) {
        big += "k" + std::to_string(pairs_made++) + "=" + std::string(100, 'v') + "; ";
    }
    // The last piece has no separator after it and closes the quote, which is why the count below
    // is one more than pairs_made.
    big += "last=1' --compressed";
    got = CookiePasteDlg::ParseText(big, never_asked);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), static_cast<size_t>(pairs_made) + 1);
    // A hundred thousand pieces, each a cookie of its own.
    std::string header;
    for (int i = 0; i < 100000; ++i)
        header += "n" + std::to_string(i) + "=v; ";
    got = CookiePasteDlg::ParseText(header, [] { return std::optional<std::string>("h.test"); });
    ASSERT_TRUE(got);
    // The header ends with a separator, and the nothing after it must not count as one more
    // cookie.
    EXPECT_EQ(got->size(), 100000u);
}

TEST_F(CookiePaste, ASearchThatReachesTheMatchersWorkLimitIsNotRecognised) {
    // Every other quote could end the quoted URL, and for each the rest of
    // the line is scanned again: the matcher gives up.
    std::string command = "curl '";
    // Each round adds seven characters, so the line grows to about 35,000 with 5,000 places where
    // the URL could end. Trying them all would take many millions of steps.
    for (int i = 0; i < 5000; ++i)
        command += "x' -H '";
    try {
        CookiePasteDlg::ParseText(command, never_asked);
        ADD_FAILURE() << "the search ended";
    } catch (const DomainError& e) {
        // Giving up is reported as the same DomainError as a refusal, so callers need no second
        // handler, and the user gets a message instead of an error from the matcher.
        EXPECT_EQ(CookiePasteDlg::ErrorMessage(e), "Error parsing 'Domain' field: text not recognised");
    }
}

// The host window adds no key handling of its own, so a selection made by Ctrl+A can only come
// from the edit control or its subclass.
ui::LRESULT plain_window(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(CookiePaste, CtrlASelectsTheWholeTextAndCtrlShiftADoesNot) {
    ui::test::Driver drv;
    ui::register_controls();
    // A window class name can be registered only once in a process, so the result is kept for a
    // repeated run of the test.
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = plain_window;
        wc.lpszClassName = "VideoCtrlAHost";
        return ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    ui::HWND host = ui::CreateWindowEx(0, "VideoCtrlAHost", "Host", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100,
                                       400, 200, nullptr, nullptr, nullptr, nullptr);
    ui::HWND edit = ui::CreateWindowEx(0, "Edit", "one\r\ntwo\r\nthree",
                                       ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL | ui::ES_MULTILINE, 0,
                                       0, 300, 100, host, nullptr, nullptr, nullptr);
    CCtrlAEdit ctrl_a;
    ASSERT_TRUE(ctrl_a.SubclassWindow(edit));
    ui::SetFocus(edit);
    const auto selection = [&] {
        ui::DWORD from = 0, to = 0;
        ui::SendMessage(edit, ui::EM_GETSEL, reinterpret_cast<ui::WPARAM>(&from),
                        reinterpret_cast<ui::LPARAM>(&to));
        return std::pair<int, int>(static_cast<int>(from), static_cast<int>(to));
    };
    // The caret goes between two characters with nothing selected. An ignored key leaves (2, 2),
    // while a select-all must change both ends.
    ui::SendMessage(edit, ui::EM_SETSEL, 2, 2);
    drv.key("Ctrl+Shift+A");
    EXPECT_EQ(selection(), (std::pair<int, int>(2, 2)));
    drv.key("Ctrl+A");
    const int length = ui::GetWindowTextLength(edit);
    // The length counts each line break as two characters: 3 + 2 + 3 + 2 + 5 is 15, so the
    // selection is (0, 15).
    EXPECT_EQ(selection(), (std::pair<int, int>(0, length)));
    // The key must not also arrive as a character, which would replace the text that was just
    // selected.
    EXPECT_EQ(ui::get_window_text(edit), "one\r\ntwo\r\nthree");
    ui::DestroyWindow(host);
    drv.pump();
    // Destroying the host destroys the edit control with it. The subclass object outlives that
    // window, so it has to let go of the handle by itself.
    EXPECT_EQ(ctrl_a.m_hWnd, nullptr);
}

TEST_F(CookiePaste, TheDomainQuestionGivesTheEnteredTextOrNothing) {
    ui::test::Driver drv;
    // Set up before Run, because Run doesn't return until the dialog is closed; the steps are
    // carried out while it is open.
    drv.expect_modal(inet::kDomainDialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "Domain");
        EXPECT_EQ(d.text(inet::kDomainEdit), "");
        d.lint_layout();
        d.type(inet::kDomainEdit, "h.test");
        d.click(ui::IDOK);
    });
    EXPECT_EQ(inet::DomainDlg::Run(nullptr), std::optional<std::string>("h.test"));
    drv.expect_modal(inet::kDomainDialog, [](ui::test::Driver& d) {
        d.type(inet::kDomainEdit, "h.test");
        d.click(ui::IDCANCEL);
    });
    // The same text was typed, but Cancel drops it. The missing value is what ParseText takes as a
    // cancelled question, and it differs from an empty text.
    EXPECT_EQ(inet::DomainDlg::Run(nullptr), std::nullopt);
}

} // namespace
