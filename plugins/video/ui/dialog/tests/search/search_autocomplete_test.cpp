// Completions under a search box: what the suggestion host is asked, how
// its JSONP reply is read, when a list shows and where, and how keys and
// clicks walk it while the box keeps the focus.
#include "plugins/video/search/ui/search_autocomplete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using ui::HWND;

// Three outcomes are kept apart: entries found, a well-formed call with no entries (an empty
// list), and anything else (no value). The array must sit inside a call, so the bare
// `["ab",[["abc"]]]` gives no value while `cb([])` gives an empty list. The ")" in "x (live)" must
// not end the call early. An entry yields its first string, so `[1,"first text"]` gives "first
// text" and `[[]]` is skipped.
TEST(SuggestionReply, TheCallsJsonGivesTheFirstTextOfEachEntry) {
    struct Case {
        const char* reply;
        std::optional<std::vector<std::string>> suggestions;
    } cases[] = {
        {R"js(cb.x(["ab",[["abc",0,[]],["abd"]],{"k":1}]))js", std::vector<std::string>{"abc", "abd"}},
        {R"js(cb(["a",[["x (live)"],["y"]]]))js", std::vector<std::string>{"x (live)", "y"}},
        {R"js(window.site.ac.h(["a",[[1,"first text"],[[]],["z"]]]) ;)js", std::vector<std::string>{"first text", "z"}},
        {R"js(["ab",[["abc"]]])js", std::nullopt},
        {R"js(cb({"a":[["b"]]}))js", std::nullopt},
        {R"js(cb(["a",[["b"]])js", std::nullopt},
        {R"js(cb(["a", not json]))js", std::nullopt},
        {R"js(cb([]))js", std::vector<std::string>{}},
        {R"js(cb(["only text"]))js", std::vector<std::string>{}},
        {"", std::nullopt},
        {"(", std::nullopt},
    };
    // The reply is printed on failure, as the table is walked in one test and a bare mismatch
    // would not tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(ss::ParseSuggestions(c.reply), c.suggestions) << c.reply;
}

// Size alone must neither lose entries nor bring the parser down; both the long list and the
// malformed bodies have to come back as a normal return value.
TEST(SuggestionReply, HugeRepliesEndInAListOrNone) {
    std::string many = "cb([\"q\",[";
    // The comma goes before each entry but the first, giving `["s0"],["s1"]` and so on up to
    // "s99999", which the check on the last element relies on.
    for (int i = 0; i < 100000; ++i)
        many += (i ? ",[\"s" : "[\"s") + std::to_string(i) + "\"]";
    many += "]])";
    const auto parsed = ss::ParseSuggestions(many);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 100000u);
    EXPECT_EQ(parsed->back(), "s99999");
    // Ten MiB with one "(" at index 5 and no ")" at all: the call opens but never closes, so there
    // is nothing to parse.
    std::string noise(10u << 20, 'a');
    noise[5] = '(';
    EXPECT_FALSE(ss::ParseSuggestions(noise));
    // About a million arrays are opened and none closed. A parser that recursed once per bracket
    // without a limit would use up the stack here instead of returning no value.
    std::string deep = "cb(" + std::string(1u << 20, '[') + ")";
    EXPECT_FALSE(ss::ParseSuggestions(deep));
}

TEST(SuggestionRequest, HttpsToTheSuggestionHostWithTheThreeKeysInOrder) {
    // The text holds a space, a slash and a letter of two UTF-8 bytes, so each kind of escaping
    // shows in the last check: %20, %2F and %C3%BC.
    const std::string url = ss::SuggestionUrl("a b/ü");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the same form is used for the scheme.
    EXPECT_EQ(url.rfind(std::string(site::suggest_origin) + "/complete/search?", 0), 0u) << url;
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    const std::string query = url.substr(url.find('?') + 1);
    std::vector<std::string> keys;
    // Each turn takes one key=value pair. The last pair has no "&" after it, so the minimum turns
    // npos into the query's length, and end + 1 then lies past the end and stops the loop.
    for (std::size_t at = 0; at < query.size();) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        keys.push_back(pair.substr(0, pair.find('=')));
        at = end + 1;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"client", "ds", "q"}));
    // As q is the last key, everything from the last "q=" on is its value, which pins the exact
    // escaping.
    EXPECT_EQ(query.substr(query.rfind("q=")), "q=a%20b%2F%C3%BC");
}

class Autocomplete : public ::testing::Test {
protected:
    // The order matters: the edit needs its parent first, and the completions object needs the
    // edit. Focus goes to the edit at the end because a reply that finds the box without the focus
    // shows no list.
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 300, 120, nullptr,
                                  nullptr, nullptr, nullptr);
        edit = ui::CreateWindowEx(0, "Edit", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::WS_BORDER, 10,
                                  10, 200, 24, host, reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(kEdit)),
                                  nullptr, nullptr);
        // An edit reports its changes to its parent, so the host is subclassed to turn them into
        // requests. The fixture pointer travels as the reference data.
        ui::SetWindowSubclass(host, HostProc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
        // The setting is read through a callable, so a test can flip `enabled` later. The second
        // callable stands where the network would be: it keeps the request and reports it as
        // accepted, and nothing is sent until a test replies.
        ac = std::make_unique<ss::SearchAutocomplete>(edit, [this] { return enabled; },
                                                      [this](const inet::Request& r) {
                                                          requests.push_back(r);
                                                          return true;
                                                      });
        ui::SetFocus(edit);
        drv.pump();
    }
    void TearDown() override {
        // The object goes before its windows. With `ac` empty, HostProc also stops passing changes
        // on while the host is being destroyed.
        ac.reset();
        if (ui::IsWindow(host)) ui::DestroyWindow(host);
    }
    static ui::LRESULT HostProc(HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                                ui::DWORD_PTR data) {
        auto* self = reinterpret_cast<Autocomplete*>(data);
        // The high word of wParam carries the notification code. The check on `ac` covers changes
        // reported before the object is made or after it is reset.
        if (msg == ui::WM_COMMAND && ui::HIWORD(wparam) == ui::EN_CHANGE && self->ac) self->ac->Request();
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    // The typed texts in the order they were asked for, read back from the URLs; the 2 skips "q="
    // itself.
    std::vector<std::string> queries() const {
        std::vector<std::string> out;
        for (const auto& r : requests)
            out.push_back(util::UrlDecode(r.url.substr(r.url.rfind("q=") + 2)));
        return out;
    }
    // The reply to request i, as the HTTP worker hands it over.
    void reply(std::size_t i, const std::string& body, int kind = 0, int status = 200) {
        // A fatal check in a helper leaves only the helper, so the calling test runs on after it;
        // the failure is still recorded.
        ASSERT_LT(i, requests.size());
        bool pause = false;
        // Body, end of body, then result: the result comes last because showing the list needs the
        // complete text.
        requests[i].get_data->Write(body.data(), body.size(), pause);
        inet::Result result;
        // If the receiver refuses the body at its end, the result becomes kind 1 whatever the
        // caller passed. With the defaults, kind 0 and status 200, the reply counts as a success.
        result.kind = requests[i].get_data->Finish() ? kind : 1;
        result.status = status;
        requests[i].result->OnResult(result);
        drv.pump();
    }
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        HWND list = ac->List();
        // No open list and a list without rows both read as an empty vector here, so tests that
        // care check List() as well.
        if (!list) return out;
        const auto n = ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            // LB_GETTEXT writes a terminating zero that LB_GETTEXTLEN does not count. The buffer
            // is one longer for it, and the zero is dropped again afterwards.
            std::string text(static_cast<std::size_t>(ui::SendMessage(list, ui::LB_GETTEXTLEN, i, 0)) + 1, '\0');
            ui::SendMessage(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LPARAM>(text.data()));
            text.pop_back();
            out.push_back(text);
        }
        return out;
    }
    std::string box() {
        char text[256] = {};
        ui::GetWindowText(edit, text, sizeof text);
        return text;
    }
    void type_ab_and_show() {
        // Setting the text raises EN_CHANGE, HostProc calls Request(), and the recorded request is
        // answered. Taking the last request lets this work after earlier ones too.
        ui::SetWindowText(edit, "ab");
        drv.pump();
        reply(requests.size() - 1, R"js(cb.x(["ab",[["abc",0,[]],["abd"],["abe"]],{"k":1}]))js");
    }

    static constexpr int kEdit = 3101;
    ui::test::Driver drv;
    HWND host = nullptr;
    HWND edit = nullptr;
    bool enabled = true;
    // Each entry keeps the receivers for body and result, so a test may answer late, out of order
    // or not at all.
    std::vector<inet::Request> requests;
    std::unique_ptr<ss::SearchAutocomplete> ac;
};

TEST_F(Autocomplete, EachChangedTextIsAskedForOnceAndAnOffSettingAsksNothing) {
    ui::SetWindowText(edit, "ab");
    drv.pump();
    // The caret is put behind "ab" with nothing selected, so that Backspace removes the "b" and
    // the typed "b" restores it.
    ui::SendMessage(edit, ui::EM_SETSEL, 2, 2);
    drv.use(host);
    drv.key("Backspace");
    drv.chr("b");
    drv.pump();
    // The second "ab" is asked for again because "a" came between: only a text equal to the last
    // one asked for is skipped, not each text ever seen.
    EXPECT_EQ(queries(), (std::vector<std::string>{"ab", "a", "ab"}));
    for (const auto& r : requests)
        EXPECT_EQ(r.url.rfind("https://", 0), 0u) << r.url;
    ui::SetWindowText(edit, "ab");
    drv.pump();
    EXPECT_EQ(requests.size(), 3u) << "the same text is not asked again";
    enabled = false;
    // This text is new, so the setting alone keeps the count at 3.
    ui::SetWindowText(edit, "abc");
    drv.pump();
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(Autocomplete, TheListShowsUnderTheBoxSizedByItsEntriesAndTheBoxKeepsTheFocus) {
    type_ab_and_show();
    HWND list = ac->List();
    ASSERT_TRUE(list);
    EXPECT_EQ(entries(), (std::vector<std::string>{"abc", "abd", "abe"}));
    EXPECT_EQ(ui::GetFocus(), edit);
    const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(list, ui::GWL_EXSTYLE));
    // All three styles are required together; masking first lets other extended styles be set
    // without failing the test. WS_EX_NOACTIVATE is the one that keeps a click from activating the
    // list.
    EXPECT_EQ(ex & (ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE),
              ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE);
    ui::RECT lr, er;
    ui::GetWindowRect(list, &lr);
    ui::GetWindowRect(edit, &er);
    EXPECT_EQ(lr.left, er.left);
    EXPECT_EQ(lr.top, er.bottom);
    const int item = static_cast<int>(ui::SendMessage(list, ui::LB_GETITEMHEIGHT, 0, 0));
    // Ten pixels are added to the rows in height and to the widest text in width. With rows of 16
    // pixels, three entries give 3 * 16 + 10 = 58.
    EXPECT_EQ(lr.bottom - lr.top, 3 * item + 10);
    ui::HDC dc = ui::GetDC(list);
    // Text extents depend on the font selected into the device context, so the list's own font is
    // selected before measuring.
    ui::SelectObject(dc, reinterpret_cast<ui::HFONT>(ui::SendMessage(list, ui::WM_GETFONT, 0, 0)));
    int widest = 0;
    for (const char* s : {"abc", "abd", "abe"}) {
        ui::SIZE size{};
        ui::GetTextExtentPoint32(dc, s, 3, &size);
        widest = std::max<int>(widest, size.cx);
    }
    ui::ReleaseDC(list, dc);
    EXPECT_EQ(lr.right - lr.left, widest + 10);
    drv.snapshot(nullptr, "Autocomplete.ListUnderTheBox");
    // Near the bottom of the work area it opens above the box.
    ac->Cancel();
    ui::MONITORINFO info;
    ui::GetMonitorInfo(ui::MonitorFromWindow(host, ui::MONITOR_DEFAULTTONEAREST), &info);
    // The edit spans 10 to 34 inside a host 40 high, so only 6 pixels of work area remain under
    // it, too few for two rows.
    ui::SetWindowPos(host, nullptr, 100, info.rcWork.bottom - 40, 300, 40, ui::SWP_NOZORDER);
    ui::SetWindowText(edit, "abz");
    drv.pump();
    reply(requests.size() - 1, R"js(cb(["abz",[["abz one"],["abz two"]]]))js");
    ASSERT_TRUE(ac->List());
    ui::GetWindowRect(ac->List(), &lr);
    ui::GetWindowRect(edit, &er);
    // Above the box the edges swap: the list's bottom meets the box's top, where below it the
    // list's top met the box's bottom.
    EXPECT_EQ(lr.bottom, er.top);
}

TEST_F(Autocomplete, OldRepliesFailuresAndRepliesAfterTheFocusLeftShowNoList) {
    ui::SetWindowText(edit, "a");
    drv.pump();
    ui::SetWindowText(edit, "ab");
    drv.pump();
    ASSERT_EQ(requests.size(), 2u);
    // The answer to "a" arrives while "ab" is the newest request; showing it would offer
    // completions for a text no longer in the box.
    reply(0, R"js(cb(["a",[["old"]]]))js");
    EXPECT_FALSE(ac->List()) << "a reply to an older request is dropped";
    // The transfer itself succeeded (kind 0) and the body is well formed, so only the status can
    // keep the list away.
    reply(1, R"js(cb(["ab",[["new"]]]))js", 0, 404);
    EXPECT_FALSE(ac->List()) << "an HTTP error shows nothing";
    ui::SetWindowText(edit, "abc");
    drv.pump();
    reply(2, "no call here");
    EXPECT_FALSE(ac->List());
    ui::SetWindowText(edit, "abcd");
    drv.pump();
    // The request is already out when the focus moves, so the check has to be made when the reply
    // arrives, not when asking.
    ui::SetFocus(host);
    drv.pump();
    reply(3, R"js(cb(["abcd",[["late"]]]))js");
    EXPECT_FALSE(ac->List()) << "the box lost the focus before the reply";
}

TEST_F(Autocomplete, DownAndUpWalkTheListIntoTheBoxWithoutNewRequests) {
    type_ab_and_show();
    // Counted before the walk, because each step changes the box's text and so raises EN_CHANGE
    // just as typing does.
    const std::size_t asked = requests.size();
    drv.use(host);
    struct Step {
        const char* key;
        const char* box;
    } steps[] = {{"Down", "abc"}, {"Down", "abd"}, {"Down", "abe"}, {"Down", "abc"}, {"Up", "abe"}};
    for (const Step& s : steps) {
        drv.key(s.key);
        EXPECT_EQ(box(), s.box) << s.key;
    }
    EXPECT_EQ(requests.size(), asked) << "texts set from the list are not asked for";
    // Up from none: the last.
    ac->Cancel();
    ui::SetWindowText(edit, "abq");
    drv.pump();
    reply(requests.size() - 1, R"js(cb(["abq",[["q1"],["q2"]]]))js");
    drv.key("Up");
    EXPECT_EQ(box(), "q2");
}

TEST_F(Autocomplete, EscapeClosesOnlyTheListAndAClickOnAnEntryPressesEnter) {
    std::vector<ui::WPARAM> keys;
    // Subclasses run newest first, so this recorder sees each key press before the procedures
    // installed earlier can keep it. Keys are recorded and passed on unchanged.
    ui::SetWindowSubclass(
        edit,
        [](HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l, ui::UINT_PTR, ui::DWORD_PTR data) -> ui::LRESULT {
            if (m == ui::WM_KEYDOWN) reinterpret_cast<std::vector<ui::WPARAM>*>(data)->push_back(w);
            return ui::DefSubclassProc(h, m, w, l);
        },
        7, reinterpret_cast<ui::DWORD_PTR>(&keys));
    type_ab_and_show();
    // A dialog's message loop asks the focused control with WM_GETDLGCODE and the pending message
    // in lParam. Answering DLGC_WANTALLKEYS keeps Escape from being taken as the dialog's cancel.
    ui::MSG escape{};
    escape.message = ui::WM_KEYDOWN;
    escape.wParam = ui::VK_ESCAPE;
    EXPECT_TRUE(ui::SendMessage(edit, ui::WM_GETDLGCODE, ui::VK_ESCAPE, reinterpret_cast<ui::LPARAM>(&escape)) &
                ui::DLGC_WANTALLKEYS)
        << "while the list shows, Escape is the box's";
    drv.use(host);
    drv.key("Escape");
    EXPECT_FALSE(ac->List());
    EXPECT_TRUE(ui::IsWindow(host));
    EXPECT_FALSE(ui::SendMessage(edit, ui::WM_GETDLGCODE, ui::VK_ESCAPE, reinterpret_cast<ui::LPARAM>(&escape)) &
                 ui::DLGC_WANTALLKEYS)
        << "a second Escape goes on to the window";
    // A click on the second entry puts it in the box and presses Enter.
    ac->Cancel();
    ui::SetWindowText(edit, "abx");
    drv.pump();
    reply(requests.size() - 1, R"js(cb(["abx",[["abx one"],["abx two"]]]))js");
    HWND list = ac->List();
    ASSERT_TRUE(list);
    // Forgets the Escape recorded above, so the check below sees just what the click produced.
    keys.clear();
    const int item = static_cast<int>(ui::SendMessage(list, ui::LB_GETITEMHEIGHT, 0, 0));
    // One and a half rows down is the middle of the second row: with rows of 16 pixels, y = 24
    // lies between 16 and 32.
    drv.mouse_move(list, 10, item + item / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(box(), "abx two");
    // One Return and nothing else: the click acts through the same key the user would press, so
    // whatever handles Enter in the box handles the click too.
    EXPECT_EQ(keys, (std::vector<ui::WPARAM>{ui::VK_RETURN}));
    EXPECT_FALSE(ac->List()) << "Enter closes the list";
    EXPECT_EQ(ui::GetFocus(), edit);
}

TEST_F(Autocomplete, AReplyWhileTheBoxGoesAndManySuggestionsAreHarmless) {
    ui::SetWindowText(edit, "ab");
    drv.pump();
    std::string many = "cb([\"q\",[";
    for (int i = 0; i < 100000; ++i)
        many += (i ? ",[\"s" : "[\"s") + std::to_string(i) + "\"]";
    many += "]])";
    // The reply names "q" while the box holds "ab", and the list still shows: a reply is matched
    // to its request, not by the text it repeats.
    reply(0, many);
    ASSERT_TRUE(ac->List());
    EXPECT_EQ(ui::SendMessage(ac->List(), ui::LB_GETCOUNT, 0, 0), 100000);
    ui::SetWindowText(edit, "abc");
    drv.pump();
    // Copied so that its receivers are still at hand once the edit is gone.
    const inet::Request late = requests.back();
    // The box goes while its list is open and a request is unanswered; the list has to go with it,
    // and the late answer must find nothing to show.
    ui::DestroyWindow(edit);
    EXPECT_FALSE(ac->List());
    bool pause = false;
    // 17 is the length of the literal without its terminating zero; the body itself is a valid
    // reply.
    late.get_data->Write("cb([\"x\",[[\"y\"]]])", 17, pause);
    inet::Result result;
    result.kind = late.get_data->Finish() ? 0 : 1;
    late.result->OnResult(result);
    drv.pump();
    EXPECT_FALSE(ac->List());
}

} // namespace
