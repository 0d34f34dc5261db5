// "Search on Site" on a real desktop (scripts/xvfb_run.sh with openbox, which
// the suite starts): with three stored rows and "...get more", its client
// area read from the screen is the window as a headless session paints it,
// pixel for pixel. Typed into with xdotool, its box shows the suggestion list
// under it while keeping the focus, and the search brings the rows of the
// site's peers, which a screen reader lists. Peers: ImageMagick's compare,
// xdotool, python3 TLS servers on loopback playing the suggestion host and
// the Data API host (a certificate of a test CA, reached through the HTTP
// worker's connect-to hook), and the AT-SPI reader of the window layer's
// bridge tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/views/list_view.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/feed/task_list_feed.h"
#include "plugins/video/testing/modeless_runner.h"
#include "plugins/video/testing/site_peer.h"
#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/ui/search/search_page.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

using video_desktop::client_pixels;
using video_desktop::pump;

void write_results() {
    pb::TaskListFeed feed;
    feed.set_query("x");
    for (const char* title : {"one", "two", "three"}) {
        auto* task = feed.mutable_tasks()->add_tasks();
        task->set_location(std::string("https://www.deridod.test/watch?v=") + title);
        auto* p = task->add_properties();
        p->set_id(0);
        p->set_value(title);
    }
    feed.mutable_tasks()->add_tasks()->set_location("search://deridod.web?query=x&pos=3");
    std::ofstream(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile, std::ios::binary)
        << feed.SerializeAsString();
}

// No focus in the window: neither the box's blinking caret nor a focus
// mark, so both pictures show the same.
void without_focus() {
    SetFocus(nullptr);
}

backing_store headless_picture() {
    backing_store out;
    video_desktop::on_a_headless_session([&] {
        HWND window = zu::search::ShowPage(true);
        if (window) without_focus();
        pump();
        POINT at;
        if (window) client_pixels(window, out, at);
        zu::search::ClosePage();
        pump();
    });
    return out;
}

class SearchPageOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        // The desktop's colours are the process's from here on, the headless
        // picture's too.
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        write_results();
        // Kept beside the test's output when the pictures differ.
        make_folder("video-search-page", true);
    }
};

TEST_F(SearchPageOnTheDesktop, TheScreenShowsTheHeadlessPictureOfTheThreeRows) {
    const backing_store painted = headless_picture();
    ASSERT_GT(painted.width, 0);
    write_results();
    HWND window = zu::search::ShowPage(true);
    ASSERT_NE(window, nullptr);
    POINT at{};
    video_desktop::wait_until_screen_shows(window, painted, at, without_focus);
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (dir / "page").string()), "0");
    zu::search::ClosePage();
    pump();
}

// ---- typed into on the desktop, against the site's peers ------------------

using site_peer::ApiPeer;
using site_peer::Reply;
using desktop_test::active_window;
using desktop_test::has_state;

std::string host_of(const char* origin) {
    const std::string text = origin;
    const std::size_t start = text.find("://") + 3;
    return text.substr(start, text.find('/', start) - start);
}

// The Data API's reply of results first to last (titles "Cat n"), with a
// next page when token is set, and the videos reply of them.
std::pair<std::string, std::string> results_page(int first, int last, const std::string& token) {
    std::string items, videos;
    for (int n = first; n <= last; ++n) {
        const std::string id = "vid" + std::to_string(n);
        items += std::string(items.empty() ? "" : ",") +
                 R"({"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": ")" + id + R"("}})";
        videos += std::string(videos.empty() ? "" : ",") + R"({"kind": "deridod#video", "id": ")" + id +
                  R"(", "snippet": {"title": "Cat )" + std::to_string(n) + R"("}, "contentDetails": {"duration": "PT)" +
                  std::to_string(n) + R"(S"}})";
    }
    std::string search = R"({"kind": "deridod#searchListResponse", "pageInfo": {"resultsPerPage": 50}, )";
    if (!token.empty()) search += R"("nextPageToken": ")" + token + R"(", )";
    search += R"("items": [)" + items + "]}";
    return {search, R"({"kind": "deridod#videoListResponse", "items": [)" + videos + "]}"};
}

// The suggestion host and the Data API host on loopback, the HTTP worker
// mapped to them, the page set to search the Data API's videos, and the
// progress runner that runs the page's jobs beside the loop.
class SearchPageAgainstPeers : public SearchPageOnTheDesktop {
protected:
    void SetUp() override {
        SearchPageOnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::remove(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile);
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        const auto page = results_page(1, 3, "T2");
        api = std::make_unique<ApiPeer>(folder, *authority, host_of(site::data_api_origin),
                                        std::map<std::string, std::vector<Reply>>{
                                            {"/deridod/v3/search", {{200, page.first}}},
                                            {"/deridod/v3/videos", {{200, page.second}}}});
        suggest = std::make_unique<ApiPeer>(
            folder, *authority, host_of(site::suggest_origin),
            std::map<std::string, std::vector<Reply>>{
                {"/complete/search",
                 {{200, R"js(cb(["ab",[["abc",0,[]],["abd",0,[]]],{"k":1}]))js", 0, "text/javascript"}}}});
        inet::StartManager();
        inet::SetTestNetworkHooks({api->mapping, suggest->mapping}, authority->certificate());
        saved_options = stored::site_search_ex.get();
        pb::SiteSearchEx options = saved_options;
        options.mutable_site_search()->set_kind(pb::SITE_SEARCH_VIDEO);
        stored::site_search_ex.set(options);
    }
    void TearDown() override {
        zu::search::ClosePage();
        runner.close();
        pump();
        stored::site_search_ex.set(saved_options);
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
        SearchPageOnTheDesktop::TearDown();
    }
    // The page opened, its jobs on the runner, its window the active one.
    HWND open_active() {
        HWND window = zu::search::ShowPage(true);
        if (!window) return nullptr;
        zu::search::PageFeed()->SetProgressRunner(service_ptr_t<threaded_process>(&runner));
        SetForegroundWindow(window);
        if (!desktop_test::pump_until([&] { return active_window() == gtk::native_window(window); })) return nullptr;
        return window;
    }
    HWND box_edit(HWND window) {
        HWND box = GetDlgItem(window, zu::search::kQueryBox);
        HWND edit = GetWindow(box, GW_CHILD);
        return edit ? edit : box;
    }
    // The open suggestion list, or null.
    static HWND suggestion_list() {
        HWND found = nullptr;
        EnumThreadWindows(
            0,
            [](HWND w, LPARAM p) -> BOOL {
                char name[32] = {};
                GetClassName(w, name, sizeof name);
                if (std::string(name) != "LISTBOX" && std::string(name) != "ListBox") return TRUE;
                if (!IsWindowVisible(w)) return TRUE;
                *reinterpret_cast<HWND*>(p) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    static std::vector<std::string> entries(HWND list) {
        std::vector<std::string> out;
        const auto n = SendMessage(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            std::string text(static_cast<std::size_t>(SendMessage(list, LB_GETTEXTLEN, i, 0)) + 1, '\0');
            SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            text.pop_back();
            out.push_back(text);
        }
        return out;
    }
    static std::vector<std::string> titles(HWND window) {
        std::vector<std::string> out;
        HWND list = GetDlgItem(window, zu::search::kResults);
        const auto rows = SendMessage(list, LVM_GETITEMCOUNT, 0, 0);
        for (int row = 0; row < rows; ++row) {
            char text[256] = {};
            LVITEM item;
            item.iSubItem = 1;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }
    // Pumps until the first page has come (rows, then "...get more") and the
    // search's job has ended.
    bool first_page(HWND window) {
        return desktop_test::pump_until(
            [&] {
                const auto rows = titles(window);
                return rows.size() > 1 && rows.back() == "...get more" && !runner.busy();
            },
            60);
    }

    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
    std::unique_ptr<ApiPeer> api, suggest;
    pb::SiteSearchEx saved_options;
    service_impl_single_t<video_testing::ModelessRunner> runner;
};

TEST_F(SearchPageAgainstPeers, TypedIntoItsBoxTheListOpensUnderItAndDownAndEnterSearchTheSuggestion) {
    HWND window = open_active();
    ASSERT_NE(window, nullptr) << "the page did not become the active window";
    HWND edit = box_edit(window);
    SetFocus(edit);
    pump();
    desktop_test::xdotool("type --delay 30 ab");
    HWND list = nullptr;
    ASSERT_TRUE(desktop_test::pump_until([&] { return (list = suggestion_list()) && entries(list).size() == 2; }, 60))
        << "no suggestion list";
    EXPECT_EQ(entries(list), (std::vector<std::string>{"abc", "abd"}));
    const Window xl = gtk::native_window(list), xw = gtk::native_window(window);
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xl, "_NET_WM_STATE_SKIP_TASKBAR"); }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xl, "_NET_WM_STATE_ABOVE"); }));
    // A moment for the manager to act on the new window.
    desktop_test::pump_until([] { return false; }, 1);
    EXPECT_EQ(active_window(), xw) << "the list took the activation";
    EXPECT_EQ(GetFocus(), edit);
    RECT box{}, shown{};
    GetWindowRect(edit, &box);
    GetWindowRect(list, &shown);
    EXPECT_EQ(shown.top, box.bottom) << "the list is not under the box";
    EXPECT_EQ(shown.left, box.left);

    desktop_test::xdotool("key --delay 50 Down Return");
    ASSERT_TRUE(first_page(window)) << ::testing::PrintToString(titles(window)) << " after "
                                    << api->requests().size() << " request(s) of the Data API";
    EXPECT_EQ(titles(window), (std::vector<std::string>{"Cat 1", "Cat 2", "Cat 3", "...get more"}));
    EXPECT_EQ(desktop_test::text_of(edit), "abc");
    std::vector<std::string> searched;
    for (const auto& request : api->requests())
        if (request.path == "/deridod/v3/search") searched.push_back(request.Query("q"));
    EXPECT_EQ(searched, (std::vector<std::string>{"abc"}));

    // The found rows on the screen are the headless picture of the same
    // rows, read back from the file the closed window wrote.
    zu::search::ClosePage();
    pump();
    const backing_store painted = headless_picture();
    ASSERT_GT(painted.width, 0);
    window = zu::search::ShowPage(true);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(titles(window), (std::vector<std::string>{"Cat 1", "Cat 2", "Cat 3", "...get more"}));
    POINT at{};
    video_desktop::wait_until_screen_shows(window, painted, at, without_focus);
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (dir / "found").string()), "0");
}

// On the accessibility bus of the ScreenReader run: after a search typed
// into the box, the reader lists the rows' titles and the last row.
TEST_F(SearchPageAgainstPeers, ReaderListsTheFoundRowsTitlesAndGetMore) {
    HWND window = open_active();
    ASSERT_NE(window, nullptr) << "the page did not become the active window";
    SetFocus(box_edit(window));
    pump();
    desktop_test::xdotool("type --delay 30 abc");
    desktop_test::xdotool("key Return");
    ASSERT_TRUE(first_page(window)) << ::testing::PrintToString(titles(window));
    const std::string printed =
        video_desktop::peer_while_pumping(video_desktop::reader_command("described_rows 'Search on Site'"));
    // A row is named by its first cell, the number; the title comes with
    // the other cells in its description.
    for (const char* row : {"row 1 | Title: Cat 1, Duration: 00:01\n", "row 2 | Title: Cat 2, Duration: 00:02\n",
                            "row 3 | Title: Cat 3, Duration: 00:03\n", "row  | Title: ...get more\n"})
        EXPECT_NE(printed.find(row), std::string::npos) << row << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
}

} // namespace
