// The plug-in's preferences pages as a user meets them under the driver:
// the two page services, the tabbed frames with their remembered tab and
// the Maintenance request, the Network tab and the Maintenance tab. One
// outside program is a recording fake registered here, so the Maintenance
// list is known.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/tests/support/fake_logind.h"
#include "platform/ui/controls/colours/colour_dialog.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/icons.h"
#include "platform/ui/theme/theme.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/album/stats/text_defaults.h"
#include "sdk/ui/modal_dialog.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/core/ui/multi_monitor.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/updates/managed.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/ui/cookie_editor.h"
#include "plugins/video/extbin/ui/file_picker.h"
#include "plugins/video/extbin/ui/ytdl_dialogs.h"
#include "plugins/video/tasks/settings/hosts_filter.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/tests/support/tab_pages.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/decoding_page.h"
#include "plugins/video/ui/prefs/maintenance_page.h"
#include "plugins/video/ui/prefs/network_page.h"
#include "plugins/video/ui/prefs/options_dlg.h"
#include "plugins/video/ui/prefs/preferences_pages.h"
#include "plugins/video/ui/prefs/prefs_resources.h"
#include "plugins/video/ui/prefs/search_page.h"
#include "plugins/video/ui/prefs/video_frame_page.h"
#include "plugins/video/ui/prefs/video_playback_page.h"
#include "sdk/config/config_object.h"
#include "sdk/preferences_page.h"
#include "sdk/service/component.h"
#include "sdk/testing/counting_page_callback.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui_control.h"

namespace {

using namespace ui;
namespace r = options::res;

// One id serves the fake member, its options and the Maintenance requests, so a request that
// carries it can be matched to the fake's row.
constexpr GUID kFakeId = {0x1B2C3D4E, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the fake member's options were asked to do.
struct FakeRecord {
    // The counters tell how often a download was started and how often the options were applied.
    // Neither action does anything else in the fake.
    int downloads = 0;
    int applies = 0;
    // Two sources are kept apart: the one last applied and the one chosen on the page. Their
    // difference is what the fake reports as a change.
    std::string stored_source = "System";
    std::string pending_source = "System";
};
// The record is one object for the whole process, because options objects are made anew on request
// while the checks need a place that outlives them. SetUp puts it back to its defaults.
FakeRecord& record() {
    static FakeRecord r;
    return r;
}

// A member with two sources: "System" (the default) and "Managed", chosen
// through its menu's radio items 100 and 101; changing it needs a restart.
class FakeOptions : public extbin::Options {
public:
    GUID GetId() override { return kFakeId; }
    // The pending source is returned, so a row shows a choice at once and not only after it is
    // applied.
    std::string GetSourceText() override { return record().pending_source; }
    std::optional<bool> GetStatus() override { return true; }
    // Ids are handed out from first_id upwards, and OnMenuCommand decodes them against the same
    // base. A new entry has to be added in both methods.
    void BuildMenu(extbin::Menu& menu, uint32_t first_id) override {
        menu.Append(first_id, "System").radio = record().pending_source == "System";
        menu.Append(first_id + 1, "Managed").radio = record().pending_source == "Managed";
    }
    void OnMenuCommand(uint32_t id, uint32_t first_id, platform::window_handle) override {
        record().pending_source = id == first_id ? "System" : "Managed";
    }
    void StartManagedDownload(platform::window_handle) override { ++record().downloads; }
    // A difference between pending and stored is both a change and a reason to restart. With
    // "Managed" pending over "System" both answers are true; after Apply the two agree and both
    // are false.
    bool IsChanged(bool& needs_restart) override {
        const bool changed = record().pending_source != record().stored_source;
        needs_restart = changed;
        return changed;
    }
    // Being resettable is measured against the default and not against the stored source. An
    // applied "Managed" is therefore unchanged and still resettable.
    bool IsResettable() override { return record().pending_source != "System"; }
    // Only the pending source goes back. The stored one follows when the options are applied.
    void Reset() override { record().pending_source = "System"; }
    void Apply() override {
        ++record().applies;
        record().stored_source = record().pending_source;
    }
};

class FakeBinary : public extbin::Binary {
public:
    GUID GetId() override { return kFakeId; }
    std::string GetName() override { return "fakeprog"; }
    std::string GetDescription() override { return "fakeprog (system): 1.2.3"; }
    // A new options object is made for each call. They all work on the shared record, so a choice
    // is not lost when one object is replaced by another.
    std::shared_ptr<extbin::Options> CreateOptions() override { return std::make_shared<FakeOptions>(); }
};
// The factory registers the fake when the program starts, so it is listed in every Maintenance tab
// opened here and not only where a case asks for it.
service_factory_single_t<FakeBinary, extbin::Binary> g_fake_binary;

// A top-level window standing for the Preferences dialog's page area.
INT_PTR owner_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}
// The window is made without WS_VISIBLE. A frame created in it stays hidden until the window is
// shown, which the case about an untouched request relies on.
HWND make_owner() {
    static const DialogTemplate t{
        .cx = 360, .cy = 270, .style = WS_POPUP | WS_CAPTION | DS_SETFONT, .caption = "Preferences"};
    return CreateDialogIndirectParam(nullptr, &t, nullptr, owner_proc, 0);
}

using FakeHost = tam_testing::counting_page_callback;

// The base of the page fixtures. A case sets stored values, calls open, points the driver at a tab
// with use_tab, and then reads the page's state through the frame as the Preferences dialog would.
// Settings not reset here must be reset by the case that changes them.
class PreferencesPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { video_test::core(); }
    void SetUp() override {
        // The record and the settings are shared by the whole process, so values left by an
        // earlier case are removed before the page reads them on opening.
        record() = FakeRecord{};
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &options::OptionsDlgTab(), &options::VideoOptionsDlgTab(), &settings::net_proxy_type,
                 &settings::net_proxy_port, &settings::net_proxy_login, &settings::net_proxy_pass,
                 &settings::net_proxy_user, &settings::net_proxy_server, &settings::net_doh_type,
                 &settings::net_doh_url, &settings::net_store_cookies, &settings::yt_api_key})
            s->reset();
        // Ages of Maintenance requests are measured against a clock that stands still, so a
        // request can be exactly one or two seconds old. The lambda reads this fixture, and
        // TearDown takes it back.
        options::SetMaintenanceClock([this] { return now; });
        // A request left over from another case would make the next frame open on the Maintenance
        // tab, so waiting ones are taken out until none is left.
        while (options::TakeMaintenanceRequest()) {
        }
    }
    void TearDown() override {
        // The page is let go before the window it lies in is destroyed, and the queue is then
        // drained. The clock is replaced last, so closing pages can still ask it.
        frame.release();
        if (owner) DestroyWindow(owner);
        drv.pump();
        options::SetMaintenanceClock({});
    }

    // Opens the main page (or the Video page) as the host does, inside a
    // top-level window standing for the Preferences dialog.
    void open(bool video = false) {
        // The raw pointer is kept only to read the call counter. The reference handed to
        // instantiate below is the one that owns the object.
        host = new service_impl_t<FakeHost>();
        // The window is reused when a case opens a second frame, so frames may be opened and
        // released in turn within one case.
        if (!owner) owner = make_owner();
        ASSERT_NE(owner, nullptr);
        service_ptr_t<preferences_page> service =
            video ? static_cast<preferences_page*>(new service_impl_t<options::VideoPreferencesPage>())
                  : static_cast<preferences_page*>(new service_impl_t<options::PreferencesPage>());
        service_ptr_t<preferences_page_v3> v3;
        // The page is created through the version 3 interface, so the service must answer the
        // query for it before anything can be instantiated.
        ASSERT_TRUE(service->service_query_t(v3));
        frame = v3->instantiate(detail::to_handle(owner), service_ptr_t<preferences_page_callback>(host));
        ASSERT_TRUE(frame.is_valid());
        HWND window = detail::to_hwnd(frame->get_wnd());
        ShowWindow(owner, SW_SHOW);
        // Size, position and order are all left alone by the flags. The call does nothing but show
        // the frame, and that is the moment a waiting request is acted on.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        drv.use(window);
        drv.pump();
    }
    // The reference is good only while the frame is held. After a release or a second open it has
    // to be fetched again.
    options::TabbedDlg& tabbed() { return *dynamic_cast<options::TabbedDlg*>(frame.get_ptr()); }
    std::vector<std::string> tab_titles() { return video_test::TabTitles(drv.item(r::tab_control)); }
    // Makes a tab current as a click on it does.
    void click_tab(int tab) {
        video_test::ChooseTab(detail::to_hwnd(frame->get_wnd()), drv.item(r::tab_control), tab);
        drv.pump();
    }
    // Replaces an edit's text as a user does: click, select all, type.
    void retype(int id, const std::string& text) {
        // The click gives the box the focus and Ctrl+A selects its text, so that typing replaces
        // it. An empty text has no character to type and needs the Delete key instead.
        drv.click(id);
        drv.key("Ctrl+A");
        if (text.empty())
            drv.key("Delete");
        else
            drv.chr(text);
        drv.pump();
    }
    // Points the driver at the current tab's page.
    HWND use_tab(int tab) {
        // Ids are looked up in the window the driver is pointed at. The tab control belongs to the
        // frame and the other controls to the page, so a case must point the driver back at the
        // frame before it clicks another tab.
        HWND page = detail::to_hwnd(tabbed().page(tab)->get_wnd());
        drv.use(page);
        return page;
    }

    // Every test's clock starts past the last one's: the drop-downs share
    // the tick their last menu closed at, and a clock that started over
    // would read it as a moment ago.
    static uint64_t next_start() {
        // The start is moved on before it is returned: the first driver begins at 5,010,000,000
        // and the next one at 5,020,000,000. No two drivers share a starting point.
        static uint64_t start = 5'000'000'000;
        return start += 10'000'000;
    }

public:
    // The dialogs' fixture further down does not derive from this class, yet its driver has to
    // take its start from the same rising sequence.
    static uint64_t next_start_for_others() { return next_start(); }

protected:
    // The framework makes a new fixture object for each case, so this initialiser gives each case
    // a driver of its own with a later clock.
    test::Driver drv{next_start()};
    HWND owner = nullptr;
    FakeHost* host = nullptr;
    service_ptr_t<preferences_page_instance> frame;
    int64_t now = 1'700'000'000;
};

TEST_F(PreferencesPages, TheMainPageSitsUnderToolsAndVideoBeneathIt) {
    service_ptr_t<options::PreferencesPage> main = new service_impl_t<options::PreferencesPage>();
    service_ptr_t<options::VideoPreferencesPage> video = new service_impl_t<options::VideoPreferencesPage>();
    EXPECT_EQ(main->get_guid(), options::kPreferencesPageGuid);
    EXPECT_EQ(main->get_parent_guid(), options::kToolsBranchGuid);
    // The parent ids form a chain: the Video page names the main page, and the main page names the
    // Tools branch. A wrong parent would hang a page in another place of the tree.
    EXPECT_EQ(video->get_guid(), options::kVideoPreferencesPageGuid);
    EXPECT_EQ(video->get_parent_guid(), options::kPreferencesPageGuid);
    EXPECT_STREQ(main->get_name(), ::GetComponentName());
    EXPECT_STREQ(video->get_name(), "Video");
    zcl::stringLite help;
    ASSERT_TRUE(main->get_help_url(help));
    // Only the last six characters are compared, the length of "/help/", so the rest of the
    // address may change without touching this check.
    EXPECT_EQ(std::string(help.c_str()).substr(std::string(help.c_str()).size() - 6), "/help/");
}

TEST_F(PreferencesPages, TheFramesShowTheirTabsInOrder) {
    open();
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"Decoding", "Metadata", "Search", "Playlist", "Network",
                                                      "Maintenance"}));
    drv.snapshot(owner, "PreferencesPages.Main");
    // The main frame is released before the Video page opens, because the helper keeps a single
    // frame and a single host at a time.
    frame.release();
    open(true);
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"Playback", "Window"}));
}

TEST_F(PreferencesPages, AStoredTabOutsideTheRangeOpensTheLastTab) {
    // Six tabs have the numbers 0 to 5, and anything above ends at 5. The two largest values would
    // turn negative as signed numbers, so they show that the limit is applied without such a
    // detour.
    const struct {
        unsigned stored;
        int shown;
    } cases[] = {{9u, 5}, {UINT_MAX, 5}, {1u << 31, 5}, {2u, 2}, {0u, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        options::OptionsDlgTab().set(c.stored);
        open();
        EXPECT_EQ(SendMessage(drv.item(r::tab_control), TCM_GETCURSEL, 0, 0), c.shown);
        // The selected tab and the visible page are separate things, so both are checked for the
        // same index.
        EXPECT_TRUE(IsWindowVisible(detail::to_hwnd(tabbed().page(c.shown)->get_wnd())));
        frame.release();
        drv.pump();
    }
}

TEST_F(PreferencesPages, TheStateAlwaysCarriesDarkModeAndTheCurrentTabAgainCallsNothing) {
    options::OptionsDlgTab().set(4);
    open();
    // The whole state is compared here, not a single bit, so a changed, resettable or restart flag
    // raised by opening would be noticed.
    EXPECT_EQ(frame->get_state(), preferences_state::dark_mode_supported) << "opening changes nothing";
    // Opening may already have called the host, so only calls made from here on are counted.
    const int calls = host->calls;
    click_tab(4);
    EXPECT_EQ(host->calls, calls) << "the current tab again";
    click_tab(5);
    // Exactly one call is expected for a real switch. The tab number is stored at the same moment,
    // without waiting for Apply.
    EXPECT_EQ(host->calls, calls + 1);
    EXPECT_EQ(options::OptionsDlgTab().get(), 5u) << "remembered";
    EXPECT_NE(frame->get_state() & preferences_state::dark_mode_supported, 0u);
}

TEST_F(PreferencesPages, ApplyFollowsTheCurrentTab) {
    // A proxy type other than none is stored first, because the port box is disabled without one
    // and could not be typed into.
    settings::net_proxy_type.set(inet::ProxyType::http);
    options::OptionsDlgTab().set(4);
    open();
    use_tab(4);
    retype(r::nw_port, "8080");
    drv.pump();
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    // The driver still looks into the Network page, where no tab control can be found. It has to
    // be pointed at the frame before the click.
    drv.use(detail::to_hwnd(frame->get_wnd()));
    click_tab(5);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u) << "the Maintenance tab has nothing changed";
    // This apply reaches the Maintenance tab alone. The port therefore still reads its default of
    // 80, and the typed 8080 waits in the page until its own tab is current again.
    frame->apply();
    EXPECT_EQ(settings::net_proxy_port.get(), 80u) << "the Network edit waits for its tab";
    click_tab(4);
    EXPECT_NE(frame->get_state() & options::kChanged, 0u) << "the edit was kept";
    frame->apply();
    EXPECT_EQ(settings::net_proxy_port.get(), 8080u);
}

TEST_F(PreferencesPages, ARecentMaintenanceRequestStartsTheDownloadAndAnOldOneOnlySwitches) {
    // The limit lies between one and two seconds: a request aged 0 or 1 starts the download, one
    // aged 2 only brings up the tab. Time 0 marks a request that never wanted a download.
    const struct {
        int64_t age; // seconds; -1: a request for the tab only (time 0)
        int downloads;
    } cases[] = {{0, 1}, {1, 1}, {2, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        record().downloads = 0;
        // The remembered tab is set to the first one, so the frame can only arrive at tab 5
        // because of the request.
        options::OptionsDlgTab().set(0);
        options::SetMaintenanceRequest(kFakeId, c.age < 0 ? 0 : now - c.age);
        open();
        EXPECT_EQ(SendMessage(drv.item(r::tab_control), TCM_GETCURSEL, 0, 0), 5);
        EXPECT_EQ(record().downloads, c.downloads);
        // Taking the request again must find nothing, or the next frame opened would start the
        // same download once more.
        EXPECT_FALSE(options::TakeMaintenanceRequest()) << "consumed";
        frame.release();
        drv.pump();
    }
}

TEST_F(PreferencesPages, AFrameDestroyedBeforeItShowsLeavesTheRequestUntouched) {
    options::SetMaintenanceRequest(kFakeId, now);
    host = new service_impl_t<FakeHost>();
    HWND parent = make_owner();
    // The frame is created in a window that is never shown. The request is handled on showing and
    // not on creation, so it must survive this frame.
    frame = options::CreateOptionsDlg(parent, service_ptr_t<preferences_page_callback>(host));
    frame.release();
    drv.pump();
    EXPECT_EQ(record().downloads, 0);
    // The check also takes the request out, so it does not reach the next case.
    EXPECT_TRUE(options::TakeMaintenanceRequest()) << "left for the next frame that shows";
    DestroyWindow(parent);
}

// ---- Network ----

class NetworkTab : public PreferencesPages {
protected:
    void open_network() {
        // The remembered tab is written before opening, because the frame reads it when it is
        // created.
        options::OptionsDlgTab().set(4);
        open();
        use_tab(4);
    }
};

// At opening the stored flags decide for each control by itself: no type chosen disables server,
// port and login, while user and password follow the login flag. Once a type is chosen from the
// menu, all five controls follow it together.
TEST_F(NetworkTab, TheProxyControlsFollowTypeAndLogin) {
    settings::net_proxy_login.set(true);
    open_network();
    EXPECT_FALSE(drv.enabled(r::nw_server));
    EXPECT_FALSE(drv.enabled(r::nw_port));
    EXPECT_FALSE(drv.enabled(r::nw_login));
    EXPECT_TRUE(drv.enabled(r::nw_user)) << "the stored login flag decides at opening";
    EXPECT_TRUE(drv.enabled(r::nw_pass));

    // The script for the menu is set before the click, since the menu opens and is answered while
    // the click is still being handled.
    drv.expect_menu([](test::Menu& m) { m.choose("SOCKS5"); });
    drv.click(r::nw_proxy_type);
    drv.pump();
    for (int id : {r::nw_server, r::nw_port, r::nw_login, r::nw_user, r::nw_pass})
        EXPECT_TRUE(drv.enabled(id)) << id;

    // The drop-down remembers when its last menu closed and could take an immediate click as part
    // of that closing. The clock is moved on before it is clicked again.
    drv.advance(500);
    drv.expect_menu([](test::Menu& m) { m.choose("None"); });
    drv.click(r::nw_proxy_type);
    drv.pump();
    for (int id : {r::nw_server, r::nw_port, r::nw_login, r::nw_user, r::nw_pass})
        EXPECT_FALSE(drv.enabled(id)) << id;
    drv.lint_layout();
}

TEST_F(NetworkTab, ThePortIsClampedIntoItsRange) {
    // Numbers outside 1 to 65535 go to the nearer end, also when the forty digits fit no integer
    // type. A text without digits leaves 80, the value the reset gave.
    const struct {
        const char* typed;
        unsigned stored;
    } cases[] = {{"0", 1u},
                 {"70000", 65535u},
                 {"8080", 8080u},
                 {"1234567890123456789012345678901234567890", 65535u},
                 {"port", 80u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        settings::net_proxy_port.reset();
        // The type is set again for each case because the port box takes typing only while a proxy
        // type is chosen.
        settings::net_proxy_type.set(inet::ProxyType::http);
        open_network();
        retype(r::nw_port, c.typed);
        drv.pump();
        frame->apply();
        EXPECT_EQ(settings::net_proxy_port.get(), c.stored);
        frame.release();
        drv.pump();
    }
}

TEST_F(NetworkTab, CookieStorageIsEnabledOnlyWhileCheckedAndAHugeUserAgentIsStored) {
    settings::net_store_cookies.set(true);
    open_network();
    EXPECT_TRUE(drv.enabled(r::nw_storage));
    // Unchecking is not applied yet, but the button must follow the box right away, so the page
    // decides by what is shown and not by what is stored.
    drv.check(r::nw_store_cookies, false);
    drv.pump();
    EXPECT_FALSE(drv.enabled(r::nw_storage)) << "at once";

    // The text is 1 << 20 = 1,048,576 characters long and is set directly instead of being typed.
    // Equal sizes after applying show that neither the box nor the setting cuts it.
    const std::string agent(1 << 20, 'a');
    SetDlgItemText(drv.current(), r::nw_user_agent, agent.c_str());
    drv.pump();
    frame->apply();
    EXPECT_EQ(settings::net_user_agent.get().size(), agent.size());
    // The fixture's reset list does not hold this setting, so the large value has to be removed
    // here.
    settings::net_user_agent.reset();
}

// The box runner is a plain function that cannot capture anything, so the texts it sees are kept
// in a variable outside it.
std::vector<std::string> g_networkBoxes;
int record_network_box(const std::string& text, unsigned, void*, const std::string&) {
    g_networkBoxes.push_back(text);
    return 1;
}

TEST_F(NetworkTab, AUserAgentWithAControlCharacterIsRefusedWithAMessage) {
    settings::net_user_agent.set("Stored/1");
    g_networkBoxes.clear();
    SetMessageBoxRunner(&record_network_box);
    // The three texts hold a line break, a low control character and the delete character. They
    // are set directly into the box, which a keyboard could not do for all of them.
    for (const char* typed : {"Typed/1\r\nInjected: 1", "Typed/1\x01", "Typed/1\x7f"}) {
        SCOPED_TRACE(typed);
        open_network();
        SetDlgItemText(drv.current(), r::nw_user_agent, typed);
        drv.pump();
        frame->apply();
        EXPECT_EQ(settings::net_user_agent.get(), "Stored/1");
        // Each round closes the page, so the next one opens with the stored agent again and not
        // with the refused text of the round before.
        frame.release();
        drv.pump();
    }
    // Three equal messages are expected, one for each refused text. The count must stay at three
    // after the accepted text that follows.
    EXPECT_EQ(g_networkBoxes, std::vector<std::string>(
                                  3, "The User-Agent string holds a control character (a line break, for "
                                     "instance) and is not stored"));
    // A TAB is no control character of a header.
    open_network();
    SetDlgItemText(drv.current(), r::nw_user_agent, "Typed/1\tx");
    drv.pump();
    frame->apply();
    EXPECT_EQ(settings::net_user_agent.get(), "Typed/1\tx");
    EXPECT_EQ(g_networkBoxes.size(), 3u);
    // The runner is taken back before the page closes, so no later case records its boxes here
    // without knowing.
    SetMessageBoxRunner(nullptr);
    frame.release();
    drv.pump();
    settings::net_user_agent.reset();
}

TEST_F(NetworkTab, ThePasswordIsMaskedCopiedNowhereAndExportedAsStars) {
    const std::string secret = "Zq7#secret";
    settings::net_proxy_type.set(inet::ProxyType::http);
    settings::net_proxy_login.set(true);
    open_network();
    retype(r::nw_pass, secret);
    drv.pump();
    // The clipboard may already hold something, so the sizes before and after are compared rather
    // than expecting it to be empty.
    const std::vector<clipboard_format> before = drv.clipboard();
    SetFocus(drv.item(r::nw_pass));
    drv.key("Ctrl+A");
    drv.key("Ctrl+C");
    drv.pump();
    EXPECT_EQ(drv.clipboard().size(), before.size()) << "Ctrl+C in the password box copies nothing";
    for (const clipboard_format& f : drv.clipboard())
        EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()).find(secret), std::string::npos);

    // The tree is walked by a function that calls itself, and a lambda needs a named std::function
    // for that. Names and values are both searched, since a screen reader may read either.
    std::function<void(const acc::node&)> no_secret = [&](const acc::node& n) {
        EXPECT_EQ(n.name.find(secret), std::string::npos) << n.name;
        if (n.value) EXPECT_EQ(n.value->find(secret), std::string::npos);
        for (const acc::node& child : n.children)
            no_secret(child);
    };
    no_secret(drv.accessible_tree(drv.current()));
    drv.snapshot(owner, "NetworkTab.Password");

    uint64_t cursor = 0;
    // This call moves the cursor past everything logged so far, so the loop below sees only the
    // lines written while applying.
    util::log::TheLog().fetchNew(cursor);
    // The lowest level is switched on for the apply, so even lines normally dropped would be
    // caught if they held the password. It goes back to info afterwards.
    util::log::TheLog().setLevel(util::log::Severity::trace);
    frame->apply();
    for (const std::string& line : util::log::TheLog().fetchNew(cursor))
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    util::log::TheLog().setLevel(util::log::Severity::info);
    EXPECT_EQ(settings::net_proxy_pass.get(), secret);
    // The setting itself returns the real password, while its exported entry carries only stars
    // under the same key. Both are checked, so the masking must happen on export and not on
    // storing.
    const auto exported = settings::net_proxy_pass.entry(1, false);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->key, "net.proxy.pass");
    EXPECT_EQ(std::get<std::string>(exported->value), "***");
}

// The tab control repaints itself whole when it gains or loses the focus;
// the page lies over it and must stay drawn, its labels and frames
// included, not only the controls that repaint themselves.
TEST_F(NetworkTab, ThePageStaysDrawnWhenTheTabsLoseTheFocus) {
    settings::net_proxy_type.set(inet::ProxyType::http);
    open_network();
    drv.pump();
    RECT top;
    GetWindowRect(owner, &top);
    // What the page shows where its labels are, read from the Preferences
    // window's pixels.
    const auto shown = [&] {
        // The function returns the label pixels row by row in a fixed order of labels, so two
        // calls can be compared element by element.
        std::vector<uint32_t> out;
        const auto store = drv.backend().store(owner);
        // A fatal assertion needs a function without a return value, so this is a plain
        // expectation, followed by an early return with an empty list.
        EXPECT_TRUE(store);
        if (!store) return out;
        for (const int id : {r::nw_port_label, r::nw_server_label, r::nw_user_label}) {
            RECT rc;
            GetWindowRect(drv.item(id), &rc);
            // Label rectangles come in screen coordinates, while the pixels start at the window's
            // corner. The window's own left and top are therefore subtracted before indexing by y
            // * width + x.
            for (int y = rc.top - top.top; y < rc.bottom - top.top; ++y)
                for (int x = rc.left - top.left; x < rc.right - top.left; ++x)
                    out.push_back(store->pixels[static_cast<size_t>(y) * store->width + x]);
        }
        return out;
    };
    const std::vector<uint32_t> before = shown();
    ASSERT_FALSE(before.empty());
    // If all pixels had one colour, the labels would be blank already and the later comparison
    // would prove nothing.
    ASSERT_NE(std::count(before.begin(), before.end(), before.front()), static_cast<long>(before.size()))
        << "the labels draw text";
    // The tab control gets the focus here and loses it with the click on the server box. Both
    // changes make it repaint, and the page's labels must come out of it unchanged.
    SetFocus(GetDlgItem(detail::to_hwnd(frame->get_wnd()), r::tab_control));
    drv.pump();
    drv.click(r::nw_server);
    drv.pump();
    // The comparison is wrapped in EXPECT_TRUE, so a failure names the snapshot instead of
    // printing two long lists of pixels.
    EXPECT_TRUE(shown() == before) << "the page was painted over: " << drv.snapshot(owner);
}

TEST_F(NetworkTab, ACustomResolverLeftEmptyFallsBackToNone) {
    settings::net_doh_type.set(inet::Doh::custom);
    settings::net_doh_url.set("https://127.0.0.1:8443/dns-query");
    open_network();
    EXPECT_EQ(drv.text(r::nw_doh), "https://127.0.0.1:8443/dns-query");
    // The prompt's script is queued along with the menu's before the click, because choosing
    // "Custom" opens the prompt from inside the menu command.
    drv.expect_modal(0, [](test::Driver& d) {
        SetDlgItemText(d.current(), 71, "");
        d.click(IDOK);
    });
    drv.expect_menu([](test::Menu& m) { m.choose("Custom"); });
    drv.click(r::nw_doh);
    drv.pump();
    EXPECT_EQ(drv.text(r::nw_doh), "None");
    // With nothing entered, both settings have to change: the type goes to none and the stored
    // address is cleared, so the old resolver does not stay behind.
    frame->apply();
    EXPECT_EQ(settings::net_doh_type.get(), inet::Doh::none);
    EXPECT_EQ(settings::net_doh_url.get(), "");
}

// The player's folder picker as a script answers it.
class ScriptedFolderPicker : public tlyn::fileDialogProvider {
public:
    // The recorded lists grow with each picker run or filter list, and a case may read them after
    // several picks. The answer stays in force until it is changed, and no answer means the user
    // cancelled.
    std::vector<std::string> started_in;
    std::vector<std::string> types;
    std::optional<std::string> answer;

    class Setup : public tlyn::fileDialogSetup {
    public:
        explicit Setup(ScriptedFolderPicker& owner) : m_owner(owner) {}
        void setTitle(const char*) override {}
        void setMultiSelect(int) override {}
        // A null list of types is recorded as empty text, since a string must not be built from a
        // null pointer.
        void setFileTypes(const char* types) override { m_owner.types.emplace_back(types ? types : ""); }
        void setDefaultType(int) override {}
        void setDefaultExtension(const char*) override {}
        void setDirectory(const char* folder) override { m_folder = folder; }
        void setFileName(const char*) override {}
        void setParent(platform::window_handle) override {}
        void reserved() override {}
        // The pages are expected to wait for the result with runSync. Use of the other way to run
        // the picker is reported as a failure and not silently ignored.
        void run(const tlyn::fileDialogNotify::ptr&) override { ADD_FAILURE() << "the picker runs modal"; }
        bool query() override { return false; }
        tlyn::array::ptr runSync() override {
            // The folder is recorded before the answer is looked at, so cancelled picks are
            // counted as well.
            m_owner.started_in.push_back(m_folder);
            if (!m_owner.answer) return {};
            // The chosen path is returned as an array of one string object, because the picker's
            // interface can also return several files.
            return tlyn::makeArrayFixed(std::vector<service_ptr>{tlyn::makeString(m_owner.answer->c_str())});
        }

    private:
        ScriptedFolderPicker& m_owner;
        std::string m_folder;
    };

    // Opening a file and choosing a folder share one scripted setup. The other kinds return
    // nothing, as no page here asks for them.
    service_ptr setupOpen() override { return new service_impl_t<Setup>(*this); }
    service_ptr setupSave() override { return {}; }
    service_ptr setupFolder() override { return new service_impl_t<Setup>(*this); }
    service_ptr setupAddLocation() override { return {}; }
    service_ptr setupSavePlaylist() override { return {}; }
    // The picker lives on the stack of a case or inside a fixture, so the reference count is
    // constant and releasing it never deletes it.
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    // Only the provider's own class id is answered. Any other query fails, as it would for a
    // service without that interface.
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != tlyn::fileDialogProvider::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
};

// The system's entry as the environment of this process names it.
std::string system_temp_entry() {
    // A variable that is unset and one that is set to nothing are treated alike, and both give
    // /tmp.
    const char* tmpdir = std::getenv("TMPDIR");
    return std::string("System TEMP (") + (tmpdir && *tmpdir ? tmpdir : "/tmp") + ")";
}

TEST_F(NetworkTab, TheSystemEntryNamesTheFolderTheEnvironmentGives) {
    struct Case {
        const char* tmpdir; // null: unset
        const char* shown;
    };
    const Case cases[] = {
        {"/var/tmp/tam-temp-folder", "System TEMP (/var/tmp/tam-temp-folder)"},
        {nullptr, "System TEMP (/tmp)"},
        {"", "System TEMP (/tmp)"},
    };
    // The value is copied into a string before the loop, because the pointer from getenv may no
    // longer be good once the variable is changed.
    const char* was = std::getenv("TMPDIR");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    settings::net_tmpdir_type.reset();
    settings::net_tmpdir_path.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        // The page is opened anew for each case, since the text of the entry is made from the
        // environment at that time.
        open_network();
        EXPECT_EQ(drv.text(r::nw_tmpdir), c.shown);
        // The box's menu offers it under the same name, checked.
        std::vector<test::menu_item_state> items;
        // The entries are copied out and examined after the menu has closed. Dismissing it leaves
        // the choice as it was, so the page must report no change.
        drv.expect_menu([&](test::Menu& m) {
            items = m.items();
            m.dismiss();
        });
        drv.click(r::nw_tmpdir);
        drv.pump();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().text, c.shown);
        EXPECT_TRUE(items.front().checked);
        EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
        frame.release();
        drv.pump();
        drv.advance(1000);
    }
    // Whether the variable existed at all is part of what is restored: it is written back if it
    // was there and removed if it was not.
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(NetworkTab, TheTemporaryFolderIsTheSystemOneOrAFolderChosenWithThePicker) {
    ScriptedFolderPicker picker;
    // Any provider registered before is removed first, so the page can find only the scripted one.
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&picker));
    settings::net_tmpdir_type.reset();
    settings::net_tmpdir_path.reset();
    open_network();
    EXPECT_EQ(drv.text(r::nw_tmpdir), system_temp_entry());

    // The cancelled pick comes first, while the system entry is still shown, so that a wrongly
    // accepted empty result would be visible as a changed text.
    picker.answer = std::nullopt;
    drv.expect_menu([](test::Menu& m) { m.choose("Browse"); });
    drv.click(r::nw_tmpdir);
    drv.pump();
    EXPECT_EQ(drv.text(r::nw_tmpdir), system_temp_entry()) << "a cancelled pick changes nothing";

    picker.answer = "/tmp/x";
    drv.advance(1000);
    drv.pump();
    drv.expect_menu([](test::Menu& m) { m.choose("Browse"); });
    drv.click(r::nw_tmpdir);
    drv.pump();
    // Both picks are counted, the cancelled one too, which shows that the second choice really
    // opened the picker again.
    EXPECT_EQ(picker.started_in.size(), 2u);
    EXPECT_EQ(drv.text(r::nw_tmpdir), "/tmp/x");
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    frame->apply();
    // Type and path are two settings and are stored together. A path without the custom type would
    // be kept but not used as the choice.
    EXPECT_EQ(settings::net_tmpdir_type.get(), TempDir::custom);
    EXPECT_EQ(settings::net_tmpdir_path.get(), "/tmp/x");

    frame.release();
    drv.pump();
    settings::net_tmpdir_type.reset();
    settings::net_tmpdir_path.reset();
    // The picker is a local object, so its registration is removed before it goes out of scope.
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
}

// ---- Network: the Storage menu ----

class PopupRecorder : public popup_message_v2 {
public:
    // Title and text are joined with a bar, so a single comparison covers both, as in
    // "Information|Could not ...".
    void show(platform::window_handle, const char* message, std::ptrdiff_t, const char* title,
              std::ptrdiff_t) override {
        shown.push_back(std::string(title) + "|" + message);
    }
    std::vector<std::string> shown;
};

// The player's "remember window positions" switch, on.
class RememberPositions : public config_object {
public:
    GUID get_guid() override {
        return {0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};
    }
    // The switch is read as a stream holding one byte, and a 1 means on. Writing is accepted and
    // ignored, so the switch cannot be turned off by a case.
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char on = 1;
        stream->write(&on, 1, abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};
service_factory_single_t<RememberPositions> g_remember_positions;

class StorageMenu : public NetworkTab {
protected:
    // The files are removed before the manager starts, so it begins without cookies from an
    // earlier case. The recorder for messages is registered before the page can report anything.
    void SetUp() override {
        NetworkTab::SetUp();
        video_test::core().clear_class(popup_message_v2::class_guid);
        video_test::core().add<popup_message_v2>(service_ptr_t<popup_message_v2>(&popups));
        settings::net_store_cookies.set(true);
        clear_files();
        inet::StartManager();
    }
    void TearDown() override {
        // The page closes first, then the manager stops, and only then are the files deleted, so
        // nothing written while stopping is left for the next case.
        NetworkTab::TearDown();
        inet::StopManager();
        video_test::core().clear_class(popup_message_v2::class_guid);
        clear_files();
        settings::net_store_cookies.reset();
    }
    static void clear_files() {
        std::error_code ignored;
        // remove_all is used for both paths because one case puts a folder in the marker's place.
        // Errors are ignored, as the files are often not there.
        std::filesystem::remove_all(inet::CookiesFilePath(), ignored);
        std::filesystem::remove_all(inet::CookiesDeleteMarkerPath(), ignored);
    }
    static void write_cookies() {
        std::filesystem::create_directories(std::filesystem::path(inet::CookiesFilePath()).parent_path());
        // One line of the tab-separated cookie file: domain, subdomain flag, path, secure flag,
        // expiry, name and value. The menu looks for a file, and this gives it a well-formed one.
        std::ofstream(inet::CookiesFilePath(), std::ios::binary) << "a.test\tTRUE\t/\tTRUE\t0\ta\t1\r\n";
    }
    // Opens the menu with a click on the button; the script sees it.
    void menu(std::function<void(test::Menu&)> script) {
        drv.expect_menu(std::move(script));
        drv.click(r::nw_storage);
        drv.pump();
    }
    // The expected menu is built from two facts. A file enables Locate and Delete, a pending
    // removal checks Delete, and Modify is available in either case.
    static std::vector<test::menu_item_state> items(bool file, bool pending) {
        return {{.text = "Modify"},
                {.text = "Locate", .grayed = !file},
                {.text = "Delete", .grayed = !file, .checked = pending}};
    }
    // Only the changed and restart bits are kept, so the dark mode bit that is set in each state
    // does not disturb the comparisons.
    uint32_t state() { return frame->get_state() & (options::kChanged | options::kNeedsRestart); }

    service_impl_single_t<PopupRecorder> popups;
};

TEST_F(StorageMenu, WithoutAFileOnlyModifyIsOfferedAndOpensTheEmptyEditor) {
    open_network();
    HWND storage = drv.item(r::nw_storage);
    EXPECT_EQ(GetWindowLongPtr(storage, GWL_STYLE) & BS_TYPEMASK, BS_SPLITBUTTON);
    BUTTON_SPLITINFO split;
    // The mask names the field that is to be filled in. Without it the message would have nothing
    // to return.
    split.mask = BCSIF_STYLE;
    SendMessage(storage, BCM_GETSPLITINFO, 0, reinterpret_cast<LPARAM>(&split));
    EXPECT_EQ(split.uSplitStyle, BCSS_NOSPLIT) << "one click target";
    drv.snapshot(owner, "StorageMenu.Page");
    RECT button{};
    GetWindowRect(drv.item(r::nw_storage), &button);
    menu([&](test::Menu& m) {
        EXPECT_EQ(m.items(), items(false, false));
        // The menu window exists only while it is open, so its place is measured inside the
        // script, before an entry is chosen.
        const auto open = detail::open_menus();
        ASSERT_FALSE(open.empty());
        RECT shown{};
        GetWindowRect(open.front().second, &shown);
        EXPECT_EQ(shown.left, button.left) << "at the button's lower-left corner";
        EXPECT_EQ(shown.top, button.bottom);
        drv.snapshot(nullptr, "StorageMenu.Menu");
        // The editor's script is set from inside the menu's script and before the choice, because
        // choosing the entry opens the editor at once.
        drv.expect_modal(inet::kEditorDialog, [](test::Driver& d) {
            EXPECT_TRUE(d.rows(inet::kEditorList).empty());
            // The window is resized and then cancelled. The second opening expects 1300 by 500, so
            // the size is remembered however the editor is closed.
            SetWindowPos(d.current(), nullptr, 0, 0, 1300, 500, SWP_NOMOVE | SWP_NOZORDER);
            d.click(IDCANCEL);
        });
        m.choose("Modify");
    });
    // Looking into the editor and cancelling it must leave the page unchanged, with no message
    // shown.
    EXPECT_EQ(state(), 0u);
    EXPECT_TRUE(popups.shown.empty());
    drv.advance(1000);
    // The editor opens again at the size it was left at.
    menu([&](test::Menu& m) {
        drv.expect_modal(inet::kEditorDialog, [](test::Driver& d) {
            RECT r{};
            GetWindowRect(d.current(), &r);
            EXPECT_EQ(r.right - r.left, 1300);
            EXPECT_EQ(r.bottom - r.top, 500);
            d.lint_layout();
            d.click(IDCANCEL);
        });
        m.choose("Modify");
    });
}

TEST_F(StorageMenu, DeleteTogglesThePendingRemovalAndApplyWritesTheMarkerEachTime) {
    write_cookies();
    open_network();
    menu([](test::Menu& m) {
        EXPECT_EQ(m.items(), items(true, false));
        m.choose("Delete");
    });
    // The removal waits for the next start, so it counts as a change and as a reason to restart
    // together. Choosing the entry a second time withdraws both.
    EXPECT_EQ(state(), options::kChanged | options::kNeedsRestart);
    menu([](test::Menu& m) {
        EXPECT_EQ(m.items(), items(true, true)) << "checked while pending";
        m.choose("Delete");
    });
    EXPECT_EQ(state(), 0u);
    // The entry has now been chosen three times and is pending again. The page is then closed
    // without applying, which must leave no marker on the disk.
    menu([](test::Menu& m) { m.choose("Delete"); });
    frame.release();
    drv.pump();
    EXPECT_FALSE(std::filesystem::exists(inet::CookiesDeleteMarkerPath())) << "closed without Apply";

    open_network();
    menu([](test::Menu& m) { m.choose("Delete"); });
    frame->apply();
    EXPECT_TRUE(std::filesystem::exists(inet::CookiesDeleteMarkerPath()));
    EXPECT_EQ(state(), options::kChanged | options::kNeedsRestart) << "still pending after Apply";
    // The marker is removed behind the page's back. The removal is still pending in the page, so
    // applying again has to write the marker anew.
    std::filesystem::remove(inet::CookiesDeleteMarkerPath());
    frame->apply();
    EXPECT_TRUE(std::filesystem::exists(inet::CookiesDeleteMarkerPath())) << "written again";
    // Applying only writes the marker. The cookie file is still there, because the running program
    // may go on using it until it ends.
    EXPECT_TRUE(std::filesystem::exists(inet::CookiesFilePath())) << "removed only at the next start";
    EXPECT_TRUE(popups.shown.empty());
}

TEST_F(StorageMenu, AMarkerThatCannotBeMadeIsReportedAndTheRemovalStaysPending) {
    write_cookies();
    // A folder in the marker's place: root writes into read-only folders.
    std::filesystem::create_directories(inet::CookiesDeleteMarkerPath());
    open_network();
    menu([](test::Menu& m) { m.choose("Delete"); });
    // Opening a folder for writing fails with "Is a directory" for any user, root included, and
    // that reason has to appear in the message.
    frame->apply();
    EXPECT_EQ(popups.shown, std::vector<std::string>{
                                "Information|Could not schedule cookie file deletion: Is a directory"});
    // A failed apply must not pretend the work is done: the removal stays pending, so the user can
    // apply it again.
    EXPECT_EQ(state(), options::kChanged | options::kNeedsRestart);
}

TEST_F(StorageMenu, LocateAsksTheFileManagerToShowTheFile) {
    write_cookies();
    // A bus of its own keeps the request from a real file manager on the desktop. Its address is
    // put into the environment that the page's code reads.
    logind_test::private_bus bus;
    const std::filesystem::path record = std::filesystem::path(bus.folder) / "shown.txt";
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = old_bus ? old_bus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // The script reports over a pipe that it is ready. Both ends close on exec, so the child keeps
    // only the copy made as its standard output.
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string python = "/usr/bin/python3";
    std::string script =
        std::string(TAM_SOURCE_DIR) + "/player/playlists/incoming/tests/fake_file_manager.py";
    std::string record_arg = record.string();
    std::vector<char*> argv = {python.data(), script.data(), record_arg.data(), nullptr};
    pid_t manager = -1;
    ASSERT_EQ(posix_spawn(&manager, python.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string said;
    char c;
    // Reading one byte at a time stops exactly at the line break. The parent has closed its
    // writing end, so a child that dies early ends the loop instead of blocking it for ever.
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
        said += c;
    ::close(out[0]);
    ASSERT_EQ(said, "ready\n");

    open_network();
    menu([](test::Menu& m) { m.choose("Locate"); });
    // The process is ended and waited for before the record is read, so it can no longer be
    // writing to it.
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
    if (old_bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::ifstream in(record);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    // Exactly one call is expected, and it names the file itself as a file URI, so the file
    // manager can select it.
    EXPECT_EQ(calls, std::vector<std::string>{"file://" + inet::CookiesFilePath()});
}

TEST_F(StorageMenu, LocateWithoutAFileManagerOpensTheFolderWithOneArgument) {
    write_cookies();
    // A recording opener first on the path, and no session bus.
    const std::filesystem::path bin = std::filesystem::temp_directory_path() / "storage_menu_bin";
    const std::filesystem::path record = bin / "args";
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        // The script prints the number of arguments and then each one on its own line. It writes
        // to a temporary name and renames it, so once the record exists it is complete.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp'\nmv '"
               << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = old_bus ? old_bus : "";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Folder lookup and the missing bus are arranged before the page opens, so that Locate finds
    // no file manager to ask and has to turn to the opener on the path.
    open_network();
    menu([](test::Menu& m) { m.choose("Locate"); });
    // The opener runs as a separate process and nothing waits for its end, so the record is polled
    // for. The time limit makes a missing call fail instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::setenv("PATH", old_path.c_str(), 1);
    if (old_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    std::ifstream in(record);
    std::string count, folder;
    std::getline(in, count);
    std::getline(in, folder);
    // One argument followed by the whole folder shows that the path was passed as a single word
    // and not split by a shell.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(folder, std::filesystem::path(inet::CookiesFilePath()).parent_path().string());
    std::filesystem::remove_all(bin);
}

// ---- Maintenance ----

class MaintenanceTab : public PreferencesPages {
protected:
    // The returned page belongs to the frame, so the reference must not be used after the frame is
    // released.
    options::MaintenancePage& open_maintenance() {
        options::OptionsDlgTab().set(5);
        open();
        use_tab(5);
        return *dynamic_cast<options::MaintenancePage*>(tabbed().page(5));
    }
    // Other members may be registered in the program, so the fake's row is found by its name and
    // not assumed to be the first. The callers assert that the result is not -1 before indexing.
    int fake_row(options::MaintenancePage& page) {
        for (std::size_t i = 0; i < page.rows().size(); ++i)
            if (page.rows()[i].name == "fakeprog") return static_cast<int>(i);
        return -1;
    }
};

TEST(StatusReport, PutsEachMessageIndentedUnderItsName) {
    // Each status is split at its first ": " only, so "b: y: z" keeps "y: z" as its message. Empty
    // statuses give no line, and a text without the separator is passed through unchanged.
    const struct {
        std::vector<std::string> statuses;
        std::string report;
    } cases[] = {
        {{"ffmpeg: found 6.0"}, "ffmpeg:\n\tfound 6.0"},
        {{"a: x", "", "b: y: z"}, "a:\n\tx\nb:\n\ty: z"},
        {{"", ""}, ""},
        {{"plain"}, "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(options::StatusReport(c.statuses), c.report);
}

TEST_F(MaintenanceTab, ListsTheMembersWithSourceAndFound) {
    options::MaintenancePage& page = open_maintenance();
    const int row = fake_row(page);
    ASSERT_GE(row, 0);
    const auto cells = drv.cells(r::mt_list);
    ASSERT_GT(cells.size(), static_cast<std::size_t>(row));
    EXPECT_EQ(cells[static_cast<size_t>(row)], (std::vector<std::string>{"fakeprog", "System", "yes"}));
    // A screen reader reads the member's description line with its row.
    ui::com_ptr<ui::IAccessible> list;
    ASSERT_EQ(ui::S_OK,
              ui::AccessibleObjectFromWindow(drv.item(r::mt_list), ui::OBJID_CLIENT, ui::IID_IAccessible,
                                             reinterpret_cast<void**>(list.put())));
    std::string description;
    // Accessible children are numbered from 1, because 0 means the list itself. Row 0 is therefore
    // child 1.
    ASSERT_EQ(ui::S_OK, list->get_accDescription(ui::child_variant(row + 1), &description));
    EXPECT_EQ(description, "fakeprog (system): 1.2.3");
    // The notice is hidden while nothing is pending, also right after opening.
    EXPECT_FALSE(drv.visible(r::mt_restart_text));
    drv.snapshot(owner, "MaintenanceTab.List");
    drv.lint_layout();
}

TEST_F(MaintenanceTab, ASourceChangedInTheRowMenuRefreshesTheRowAndAsksForARestart) {
    options::MaintenancePage& page = open_maintenance();
    const int row = fake_row(page);
    ASSERT_GE(row, 0);
    // The script looks at the menu before it chooses. The page adds its own "Reset" after the
    // entries the member built, and it is grey while the row holds its default.
    drv.expect_menu([](test::Menu& m) {
        const auto items = m.items();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().text, "Reset");
        EXPECT_TRUE(items.back().grayed) << "the row holds its default";
        m.choose("Managed");
    });
    page.show_row_menu(row, POINT{10, 10});
    drv.pump();
    EXPECT_EQ(drv.cells(r::mt_list)[static_cast<size_t>(row)][1], "Managed");
    const uint32_t state = frame->get_state();
    // All three bits are compared together: the source differs from the stored one, the change
    // needs a restart, and it differs from the default.
    EXPECT_EQ(state & (options::kChanged | options::kNeedsRestart | options::kResettable),
              options::kChanged | options::kNeedsRestart | options::kResettable);
    EXPECT_TRUE(drv.visible(r::mt_restart_text)) << "the restart notice";

    // The second menu is built from the pending state, so "Reset" is enabled although nothing has
    // been applied yet.
    drv.expect_menu([](test::Menu& m) {
        EXPECT_FALSE(m.items().back().grayed);
        m.choose("Reset");
    });
    // Going back to the default also goes back to the stored source here, so the change, the
    // restart and the notice disappear together.
    page.show_row_menu(row, POINT{10, 10});
    drv.pump();
    EXPECT_EQ(drv.cells(r::mt_list)[static_cast<size_t>(row)][1], "System");
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    EXPECT_FALSE(drv.visible(r::mt_restart_text));
}

TEST_F(MaintenanceTab, AnotherLanguageShowsTheRestartNoticeAndTheCurrentOneHidesIt) {
    video_test::TestDir dir;
    // The component is made to appear in a temporary folder, because the language files are looked
    // for beside the library. The second argument is the name those files start with.
    module_component_client_get(false).set_library_path((dir / "tam_deridod.so").c_str(), "tam_deridod");
    // Each line of the language file is a number, a tab and a text. A few lines are enough for the
    // file to be listed as a language of its own.
    std::ofstream(dir / "tam_deridod.qe.lang") << "92\tWEXOZU\n94\tqe\n99\tTestese\n";
    TheMultiLanguage().Reload();
    const auto& languages = TheMultiLanguage().Languages();
    ASSERT_GE(languages.size(), 2u);
    const int current = static_cast<int>(TheMultiLanguage().CurrentIndex());
    // Any index other than the current one will do. With at least two languages asserted above, 0
    // or 1 is always such an index.
    const int other = current == 0 ? 1 : 0;

    open_maintenance();
    EXPECT_FALSE(drv.visible(r::mt_restart_text));
    // The count is taken after opening, so only calls caused by the new selection are seen.
    const int calls = host->calls;
    drv.select(r::mt_language, languages[static_cast<size_t>(other)].name);
    drv.pump();
    EXPECT_GT(host->calls, calls) << "the host is told";
    EXPECT_EQ(frame->get_state() & (options::kChanged | options::kNeedsRestart),
              options::kChanged | options::kNeedsRestart);
    EXPECT_TRUE(drv.visible(r::mt_restart_text));
    // Beside it the warning sign, as tall as its line and no taller.
    EXPECT_TRUE(drv.visible(r::mt_restart_icon));
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(drv.item(r::mt_restart_icon), STM_GETICON, 0, 0)),
              LoadIcon(nullptr, IDI_WARNING));
    RECT sign{}, line{};
    GetWindowRect(drv.item(r::mt_restart_icon), &sign);
    GetWindowRect(drv.item(r::mt_restart_text), &line);
    // The sign is smaller than a system icon's normal size and ends to the left of the text, so it
    // fits the line without covering it.
    EXPECT_LT(sign.bottom - sign.top, system_icon_size);
    EXPECT_LE(sign.right, line.left);
    // Selecting the current language again withdraws the change: the page compares the selection
    // with the language in use and does not remember that the box was touched.
    drv.select(r::mt_language, languages[static_cast<size_t>(current)].name);
    drv.pump();
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    EXPECT_FALSE(drv.visible(r::mt_restart_text));

    // The page is closed before the languages are loaded again, so it does not go on showing
    // entries from a list that has been replaced.
    frame.release();
    drv.pump();
    module_component_client_get(false).set_library_path("", "");
    TheMultiLanguage().Reload();
}

// The message boxes shown, answered with OK.
class RecordingQueries : public popup_message_v3 {
public:
    // The answer is given inside the call, so the asking code has its reply before the call
    // returns. A query without a reply object is only recorded.
    void show_query_async(const query& q) override {
        messages.emplace_back(q.message ? q.message : "");
        if (q.reply.is_valid()) q.reply->on_completion(buttonOK);
    }
    uint32_t show_query(const query& q) override {
        messages.emplace_back(q.message ? q.message : "");
        return buttonOK;
    }
    // Constant counts, because the recorder is a local object of the case that registers it.
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != popup_message_v3::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
    std::vector<std::string> messages;
};

// Capabilities belong to a thread on Linux: without the ones that override
// file permissions in its effective set, this thread meets a folder it may
// not write to as an ordinary user does, even when the tests run as root.
// Ends by giving them back.
class WithoutFileOverrides {
public:
    WithoutFileOverrides() {
        // If the present sets cannot be read, nothing is dropped and the flag stays false, so the
        // destructor will not write back sets that were never filled in.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        // Capabilities come in two words of 32 bits. The word is cap / 32 and the bit is cap % 32,
        // so CAP_DAC_OVERRIDE, number 1, is bit 1 of the first word.
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            dropped[cap / 32].effective &= ~(1u << (cap % 32));
        // Only the effective bits were cleared. The permitted ones remain, and they are what
        // allows the destructor to raise the same capabilities again.
        m_dropped = ::syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~WithoutFileOverrides() {
        // The sets are written back only after a successful drop. The object must end on the
        // thread that made it, since the change applies to the calling thread alone.
        if (m_dropped) ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool dropped() const { return m_dropped; }

private:
    // The process id 0 means the calling thread, and the version constant tells the kernel to
    // expect two data words.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

TEST_F(MaintenanceTab, AFailedWipeSaysWhyAndLeavesThePageAsItWas) {
    namespace fs = std::filesystem;
    // A package in a folder of the cache that cannot be written to.
    const fs::path locked = fs::path(extbin::ManagedCacheDir()) / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "package") << "kept";
    // Removing an entry needs write permission on the folder that holds it. With reading and
    // entering only, the package can be found but not deleted.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    RecordingQueries queries;
    // The services already registered are collected first, because clearing the class removes them
    // too. They are added again at the end.
    std::vector<service_ptr_t<popup_message_v3>> before;
    {
        service_enum_t<popup_message_v3> e;
        service_ptr_t<popup_message_v3> one;
        while (e.next(one))
            before.push_back(one);
    }
    video_test::core().clear_class(popup_message_v3::class_guid);
    video_test::core().add<popup_message_v3>(service_ptr_t<popup_message_v3>(&queries));

    options::MaintenancePage& page = open_maintenance();
    // Rows, state and call count are taken before the attempt, so the failure can be shown to have
    // changed none of them.
    const auto rows = drv.rows(r::mt_list);
    const uint32_t state = frame->get_state();
    const int calls = host->calls;
    {
        // Rights are dropped for the click alone. Opening the page before and clearing up
        // afterwards need the usual ones.
        WithoutFileOverrides unprivileged;
        ASSERT_TRUE(unprivileged.dropped());
        std::vector<test::menu_item_state> items;
        drv.expect_menu([&](test::Menu& m) {
            items = m.items();
            m.choose("Wipe cache");
        });
        drv.click(r::mt_managed);
        drv.pump();
        // The menu has a single entry, and it is enabled because the cache is not empty. The size
        // is asserted before the entry is read.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(items[0].grayed) << "the cache holds a package";
    }
    // One message with the system's reason is expected. The package must still be there, and the
    // page must not have been told that anything changed.
    ASSERT_EQ(queries.messages.size(), 1u);
    EXPECT_EQ(queries.messages[0], "Managed: could not wipe cache: Permission denied");
    EXPECT_TRUE(fs::exists(locked / "package"));
    EXPECT_EQ(drv.rows(r::mt_list), rows);
    EXPECT_EQ(frame->get_state(), state);
    EXPECT_EQ(host->calls, calls);
    // The address is compared to show that the page was neither closed nor rebuilt after the
    // failure.
    EXPECT_EQ(&page, tabbed().page(5));

    video_test::core().clear_class(popup_message_v3::class_guid);
    for (const auto& one : before)
        video_test::core().add<popup_message_v3>(one);
    // Write permission is given back before the removal, which would otherwise fail on the locked
    // folder just as the wipe did.
    fs::permissions(locked, fs::perms::owner_all);
    fs::remove_all(extbin::ManagedCacheDir());
}

TEST_F(MaintenanceTab, TheApiKeyIsMaskedAndAppliedUnchanged) {
    const std::string key = "AIzaKEY-0123456789_xyz";
    // The key is stored before the page opens, so the page shows it from the settings and the
    // following apply writes back something it did not get by typing.
    settings::yt_api_key.set(key);
    open_maintenance();
    SetFocus(drv.item(r::mt_api_key));
    const std::vector<clipboard_format> before = drv.clipboard();
    drv.key("Ctrl+A");
    drv.key("Ctrl+C");
    drv.pump();
    for (const clipboard_format& f : drv.clipboard())
        EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()).find(key), std::string::npos);
    // The contents are searched for the key and the number of formats is compared as well, so
    // neither the key nor a masked copy of it may have been added.
    EXPECT_EQ(drv.clipboard().size(), before.size());
    std::function<void(const acc::node&)> no_key = [&](const acc::node& n) {
        EXPECT_EQ(n.name.find(key), std::string::npos) << n.name;
        if (n.value) EXPECT_EQ(n.value->find(key), std::string::npos);
        for (const acc::node& child : n.children)
            no_key(child);
    };
    no_key(drv.accessible_tree(drv.current()));
    drv.snapshot(owner, "MaintenanceTab.ApiKey");
    // Selecting and trying to copy must not count as an edit, so the page still reports no change
    // before it is applied.
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    uint64_t cursor = 0;
    // The cursor is moved to the end of the log first, and the level is lowered afterwards, so the
    // loop sees exactly what the apply wrote, in full detail.
    util::log::TheLog().fetchNew(cursor);
    util::log::TheLog().setLevel(util::log::Severity::trace);
    frame->apply();
    for (const std::string& line : util::log::TheLog().fetchNew(cursor))
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    util::log::TheLog().setLevel(util::log::Severity::info);
    EXPECT_EQ(settings::yt_api_key.get(), key);
    // The member's options are applied along with the page, once, even though nothing was changed
    // on them.
    EXPECT_EQ(record().applies, 1);
    settings::yt_api_key.reset();
}

} // namespace

// ---- Decoding, Metadata, Playlist ----

// The four criteria repositories the Decoding tab chooses from, each with
// the entry names the player's own lists start with.
void register_repos() {
    // The initialiser runs once in the process, so several fixtures can call the function without
    // adding the same repositories twice.
    static const bool registered = [] {
        // The storage is static, so the four repositories stay alive for the rest of the process
        // and not just for the case that registered them first.
        static cr::repo::cfgex_repo storage[] = {
            cr::repo::cfgex_repo(GUID{0x7a1c0201, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}),
            cr::repo::cfgex_repo(GUID{0x7a1c0202, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}),
            cr::repo::cfgex_repo(GUID{0x7a1c0203, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}}),
            cr::repo::cfgex_repo(GUID{0x7a1c0204, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}})};
        const char* names[] = {"Audio Decoder", "Audio Quality", "Video Downloader", "Video Quality"};
        // Names and storage are paired by index. The two entries come in the same order in each
        // repository, and the Decoding checks read both names back.
        for (int i = 0; i < 4; ++i) {
            storage[i].set(util::json::Array{util::json::Object{{"name", "Best"}},
                                             util::json::Object{{"name", "Discard all"}}});
            cr::repo::TheMgr()->AddStoredRepo(names[i], storage[i], {});
        }
        return true;
    }();
    (void)registered;
}

class MainTabs : public PreferencesPages {
protected:
    void SetUp() override {
        // The base is set up first and the repositories are registered next, all before any page
        // is opened, because the Decoding tab fills its boxes from them.
        PreferencesPages::SetUp();
        register_repos();
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &settings::auto_feed_max_tracks, &settings::auto_feed_request_timeout,
                 &settings::auto_feed_max_stats_lines, &settings::feed_channel_action, &settings::meta_way,
                 &settings::meta_title_pattern, &settings::meta_cache_dst, &settings::meta_cache_path,
                 &settings::album_art_enable, &settings::album_art_cache_limit, &settings::audio_quality_other,
                 &settings::audio_quality_override_other, &settings::audio_quality_playback,
                 &settings::analysis_probe})
            s->reset();
    }
    void TearDown() override {
        // The replaced edit dialog captures variables of the case that set it, so it is taken back
        // here even if that case ended early.
        cr::repo::SetEditDialog(nullptr);
        PreferencesPages::TearDown();
    }
    void open_tab(int tab) {
        // The tab is chosen through the remembered number and not with a click, so the frame opens
        // directly on it and makes no call for a switch.
        options::OptionsDlgTab().set(static_cast<unsigned>(tab));
        open();
        use_tab(tab);
    }
    // Chooses a drop-down's entry through its menu.
    void choose(int combo, std::string_view entry) {
        // The clock moves on before each click, since a drop-down that closed a moment ago may
        // take the click as the one that closed it.
        drv.advance(1000);
        drv.expect_menu([entry](test::Menu& m) { m.choose(entry); });
        drv.click(combo);
        drv.pump();
    }
    std::vector<std::string> menu_of(int combo) {
        std::vector<std::string> entries;
        drv.advance(1000);
        drv.expect_menu([&](test::Menu& m) {
            // Separators are listed as "-", so a comparison also notices one that is missing or
            // misplaced. The menu is dismissed and leaves the choice alone.
            for (const test::menu_item_state& item : m.items())
                entries.push_back(item.separator ? "-" : item.text);
            m.dismiss();
        });
        drv.click(combo);
        drv.pump();
        return entries;
    }
};

TEST_F(MainTabs, PlaylistNumbersAreClampedAndTheChannelActionListsBothWays) {
    // Each typed number lies outside its range and is brought to the nearer end: 0 becomes 1, 5
    // becomes 10, and the forty digits become 1000, although they fit no integer type.
    const struct {
        int edit;
        const char* typed;
        cfgex::int_t<unsigned>* setting;
        unsigned stored;
    } cases[] = {{r::fd_max_tracks, "0", &settings::auto_feed_max_tracks, 1u},
                 {r::fd_timeout, "5", &settings::auto_feed_request_timeout, 10u},
                 {r::fd_stats_lines, "1234567890123456789012345678901234567890", &settings::auto_feed_max_stats_lines,
                  1000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        open_tab(3);
        EXPECT_EQ(frame->get_state() & (options::kChanged | preferences_state::needs_restart), 0u);
        retype(c.edit, c.typed);
        EXPECT_NE(frame->get_state() & options::kChanged, 0u);
        frame->apply();
        EXPECT_EQ(c.setting->get(), c.stored);
        // The typed number and the stored one differ, so the page has to show the corrected number
        // after applying. Otherwise it would go on reporting a change.
        EXPECT_EQ(frame->get_state() & options::kChanged, 0u) << "what was stored is what is shown";
        frame.release();
        drv.pump();
    }
    open_tab(3);
    EXPECT_EQ(drv.text(r::fd_channel_action), "Get channel's uploads playlist");
    EXPECT_EQ(menu_of(r::fd_channel_action),
              (std::vector<std::string>{"Get channel's uploads playlist", "Get channel playlists"}));
    drv.snapshot(owner, "MainTabs.Playlist");
    drv.lint_layout();
}

TEST_F(MainTabs, MetadataPatternIsLiveOnlyWhileTitlesAreParsedAndResetShowsTheDefault) {
    open_tab(1);
    EXPECT_EQ(drv.text(r::md_way), "Use video properties");
    EXPECT_FALSE(drv.enabled(r::md_pattern));
    EXPECT_FALSE(drv.enabled(r::md_pattern_label));
    EXPECT_EQ(drv.text(r::md_cache_dir), "%profile_dir%/tam_deridod/cache/meta");
    EXPECT_EQ(drv.text(r::md_art_cache_dir), "%profile_dir%/tam_deridod/cache/img");
    // The choice enables the pattern box without being applied, because the page goes by what the
    // drop-down shows.
    choose(r::md_way, "Parse original title");
    EXPECT_TRUE(drv.enabled(r::md_pattern)) << "at once, before apply";

    retype(r::md_pattern, "%title%");
    // Reset acts on the page and not on the settings. It replaces the typed pattern and sets the
    // way back as well, which disables the box again.
    frame->reset();
    drv.pump();
    EXPECT_EQ(drv.text(r::md_pattern), settings::meta_title_pattern.get_default());
    // The length is checked in addition to the text, so a default shortened in both places would
    // still be noticed.
    EXPECT_EQ(drv.text(r::md_pattern).size(), 147u);
    EXPECT_FALSE(drv.enabled(r::md_pattern)) << "the default way again";
    drv.snapshot(owner, "MainTabs.Metadata");
    drv.lint_layout();
}

TEST_F(MainTabs, MetadataAlbumArtControlsFollowTheirCheckBoxAndKeepTheirValues) {
    settings::album_art_enable.set(true);
    open_tab(1);
    // The number is typed while the box is still enabled. Unchecking disables it, but its content
    // must survive until the apply.
    retype(r::md_art_limit, "25");
    drv.check(r::md_art_enable, false);
    drv.pump();
    for (int id : {r::md_art_black_areas, r::md_art_limit_label, r::md_art_limit, r::md_art_limit_spin,
                   r::md_art_cache_dir})
        EXPECT_FALSE(drv.enabled(id)) << id;
    frame->apply();
    EXPECT_FALSE(settings::album_art_enable.get());
    // The typed 25 is stored although its box is disabled, so switching album art on again finds
    // the last limit.
    EXPECT_EQ(settings::album_art_cache_limit.get(), 25u) << "a disabled control is still applied";
}

TEST_F(MainTabs, AMetadataCacheFolderIsChosenWithThePlayersFolderPicker) {
    ScriptedFolderPicker picker;
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&picker));
    open_tab(1);
    picker.answer = std::nullopt;
    // The picker's empty answer has to bring back the entry shown before. "Browse" is a command in
    // the list and must not remain as the chosen text.
    choose(r::md_cache_dir, "Browse");
    EXPECT_EQ(drv.text(r::md_cache_dir), "%profile_dir%/tam_deridod/cache/meta");
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u) << "a cancelled pick changes nothing";
    picker.answer = "/tmp/x";
    choose(r::md_cache_dir, "Browse");
    EXPECT_EQ(picker.started_in.size(), 2u);
    EXPECT_EQ(drv.text(r::md_cache_dir), "/tmp/x");
    frame->apply();
    // The destination and the path go together: the path is what was picked, and the destination
    // says that it is to be used.
    EXPECT_EQ(settings::meta_cache_dst.get(), zu::cache::Destination::custom);
    EXPECT_EQ(settings::meta_cache_path.get(), "/tmp/x");
    frame.release();
    drv.pump();
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
}

TEST_F(MainTabs, TheNonPlaybackQualityIsStoredOnlyWhileItsOverrideIsChecked) {
    open_tab(0);
    EXPECT_EQ(drv.text(r::dc_playback_quality), "Best");
    EXPECT_EQ(drv.text(r::dc_video_quality), "Best");
    EXPECT_FALSE(drv.enabled(r::dc_other_quality));
    // Unchecked, the box is emptied and not only disabled. Its entries are put in when the
    // override is checked.
    EXPECT_EQ(SendMessage(drv.item(r::dc_other_quality), CB_GETCOUNT, 0, 0), 0) << "unchecked: empty";
    drv.check(r::dc_override_other, true);
    drv.pump();
    EXPECT_TRUE(drv.enabled(r::dc_other_quality));
    // The box opens on the second entry, not the first, so the choice that follows is a real
    // change.
    EXPECT_EQ(drv.text(r::dc_other_quality), "Discard all");
    choose(r::dc_other_quality, "Best");
    EXPECT_EQ(drv.text(r::dc_other_quality), "Best");
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    frame->apply();
    EXPECT_TRUE(settings::audio_quality_override_other.get());
    EXPECT_EQ(settings::audio_quality_other.get(), "Best");
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);

    // Unchecked, a new choice is no longer stored.
    choose(r::dc_other_quality, "Discard all");
    drv.check(r::dc_override_other, false);
    drv.pump();
    EXPECT_EQ(SendMessage(drv.item(r::dc_other_quality), CB_GETCOUNT, 0, 0), 0);
    frame->apply();
    EXPECT_FALSE(settings::audio_quality_override_other.get());
    EXPECT_EQ(settings::audio_quality_other.get(), "Best") << "kept its last stored value";

    EXPECT_EQ(drv.text(r::dc_playback_quality), "Best");
    // The override is checked again without applying, so the reset has something to undo: it
    // clears the check and empties the box.
    drv.check(r::dc_override_other, true);
    drv.pump();
    frame->reset();
    drv.pump();
    EXPECT_EQ(drv.text(r::dc_playback_quality), "Best");
    EXPECT_FALSE(drv.checked(r::dc_override_other));
    EXPECT_EQ(SendMessage(drv.item(r::dc_other_quality), CB_GETCOUNT, 0, 0), 0) << "reset empties it";
    frame->apply();
    // Even the reset does not touch the stored quality. It is written only by an apply that finds
    // the override checked.
    EXPECT_EQ(settings::audio_quality_other.get(), "Best") << "apply after reset leaves it";
    drv.snapshot(owner, "MainTabs.Decoding");
    drv.lint_layout();
}

TEST_F(MainTabs, ProbingControlsFollowTheProbeBox) {
    // Probing is stored as on before the page opens, so the limit starts enabled and the change
    // comes from the box alone.
    settings::analysis_probe.set(true);
    open_tab(0);
    EXPECT_TRUE(drv.enabled(r::dc_probe_limit));
    drv.check(r::dc_probe, false);
    drv.pump();
    for (int id : {r::dc_probe_limit_label, r::dc_probe_limit, r::dc_probe_limit_spin})
        EXPECT_FALSE(drv.enabled(id)) << id;
}

// The boxes are recorded here for several fixtures. Each user empties the list before installing
// the runner.
std::vector<std::string> g_boxes;
int record_box(const std::string& text, unsigned, void*, const std::string&) {
    g_boxes.push_back(text);
    return IDOK;
}

TEST_F(MainTabs, ConfigureOpensTheChosenRepositoryWithATestWindowThatKnowsTheCacheIsEmpty) {
    // An empty analysis cache: the test windows are built from it when the
    // page is made.
    service_ptr_t<history::History> empty = new service_impl_t<history::HistoryImpl>();
    video_test::core().clear_class(history::History::class_guid);
    video_test::core().add<history::History>(empty);
    open_tab(0);
    std::vector<std::string> repos;
    std::shared_ptr<cr::Test> tester;
    // The replaced dialog keeps what it was given: the name of the repository and the test window
    // handed along. It opens nothing itself.
    cr::repo::SetEditDialog([&](const std::string& repo, cr::repo::cfgex_repo&, const cr::repo::Templates&, HWND,
                                const std::shared_ptr<cr::Test>& test) {
        repos.push_back(repo);
        tester = test;
    });
    const struct {
        int combo;
        const char* repo;
    } cases[] = {{r::dc_decoder, "Audio Decoder"},
                 {r::dc_playback_quality, "Audio Quality"},
                 {r::dc_downloader, "Video Downloader"},
                 {r::dc_video_quality, "Video Quality"}};
    g_boxes.clear();
    SetMessageBoxRunner(&record_box);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repo);
        // Both variables are cleared for each case, so a drop-down that opens nothing cannot pass
        // with the values of the one before.
        repos.clear();
        tester.reset();
        choose(c.combo, "Configure");
        EXPECT_EQ(repos, (std::vector<std::string>{c.repo}));
        ASSERT_TRUE(tester);
        // The window is shown while the box runner is installed. With an empty cache it only says
        // so, and that message is what the final count relies on.
        tester->Show(drv.current());
        drv.pump();
    }
    SetMessageBoxRunner(nullptr);
    // Four equal messages, one for each repository's test window.
    EXPECT_EQ(g_boxes, std::vector<std::string>(4, "There are no tracks in analysis cache"));
    frame.release();
    drv.pump();
    video_test::core().clear_class(history::History::class_guid);
}

// ---- Video playback ----

// Two monitors, the second the primary one.
class TwoMonitors : public MultiMonitor {
public:
    // An empty connection is returned, since the monitors never change here and no handler has to
    // be called.
    boost::signals2::connection ConnectChanged(std::function<void()>, bool) override { return {}; }
    int64_t Count() override { return 2; }
    // An index outside 0 and 1 has no name, so a caller that counts too far gets nothing and not a
    // wrong monitor.
    std::optional<std::string> DeviceName(int index) override {
        if (index == 0) return std::string("Left");
        if (index == 1) return std::string("Right");
        return std::nullopt;
    }
    // The second monitor is the primary one, so the mark in the list cannot be explained by taking
    // the first entry.
    bool IsPrimary(int index) override { return index == 1; }
    BOOL KeepInWorkArea(const std::string&, HWND) override { return FALSE; }
    BOOL MonitorRect(const std::string&, HMONITOR, RECT&) override { return FALSE; }
    HMONITOR MonitorOfWindow(HWND) override { return nullptr; }
    void PlaceBeside(HMONITOR, const RECT&, RECT&) override {}
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != MultiMonitor::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
};

// The player's interface, which records the preferences pages asked for.
class RecordingUi : public ui_control {
public:
    bool is_visible() override { return true; }
    void activate() override {}
    void hide() override {}
    ui_control_icon* get_main_icon() override { return nullptr; }
    ui_control_icon* load_main_icon(unsigned, unsigned) override { return nullptr; }
    // The request is only recorded. The dialog does not open, so a case can check which page was
    // asked for.
    void show_preferences(const GUID& page) override { pages.push_back(page); }
    bool override_status_text_create(service_ptr_t<status_text_override>&) override { return false; }
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != ui_control::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
    std::vector<GUID> pages;
};

class VideoTabs : public MainTabs {
protected:
    void SetUp() override {
        MainTabs::SetUp();
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &settings::video_popup_seekbar_show, &settings::video_uie_stop_when_invisible})
            s->reset();
        // This setting is written directly and not reset with the others, before and after each
        // case, as the cases store names in it.
        settings::fullscreen_monitor.set("");
    }
    void TearDown() override {
        // The page is closed by the base first. It may still use the two services, so their
        // classes are cleared only afterwards.
        MainTabs::TearDown();
        video_test::core().clear_class(MultiMonitor::class_guid);
        video_test::core().clear_class(ui_control::class_guid);
        settings::fullscreen_monitor.set("");
    }
    void open_video_tab(int tab) {
        // The Video page remembers its tab in a setting of its own, separate from the main page's.
        options::VideoOptionsDlgTab().set(static_cast<unsigned>(tab));
        open(true);
        use_tab(tab);
    }
    std::vector<std::string> monitor_entries() {
        std::vector<std::string> out;
        HWND combo = drv.item(r::vp_monitor);
        // The entries are read with the drop-down's own messages, without opening its menu, which
        // also works while the control is disabled. Each text has to fit the buffer of 128
        // characters.
        const auto count = SendMessage(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[128] = {};
            SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    // Outlive the services' registration, which TearDown clears.
    TwoMonitors monitors;
    RecordingUi player;
};

TEST_F(VideoTabs, OneMonitorShowsOnlyCurrentDisabledAndLeavesTheStoredNameAlone) {
    // The stored name belongs to no monitor in the list. With only one entry the box is disabled,
    // and applying must not overwrite the name, so it is still there when more monitors are
    // connected.
    settings::fullscreen_monitor.set("Elsewhere");
    open_video_tab(0);
    EXPECT_EQ(monitor_entries(), (std::vector<std::string>{"Current"}));
    EXPECT_EQ(drv.text(r::vp_monitor), "Current");
    EXPECT_FALSE(drv.enabled(r::vp_monitor));
    EXPECT_EQ(frame->get_state() & (options::kChanged | options::kResettable), 0u) << "opening changes nothing";
    frame->apply();
    EXPECT_EQ(settings::fullscreen_monitor.get(), "Elsewhere");
    drv.snapshot(owner, "VideoTabs.Playback");
    drv.lint_layout();
}

TEST_F(VideoTabs, TheStoredMonitorIsFoundByItsBareName) {
    video_test::core().clear_class(MultiMonitor::class_guid);
    video_test::core().add<MultiMonitor>(service_ptr_t<MultiMonitor>(&monitors));
    const struct {
        // Names are compared without the mark for the primary monitor: "Right" is shown as "Right
        // (primary)", while a stored "Right (primary)" matches no monitor and shows "Current".
        const char* stored;
        const char* shown;
    } cases[] = {{"Right", "Right (primary)"}, {"Right (primary)", "Current"}, {"Gone", "Current"}, {"", "Current"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings::fullscreen_monitor.set(c.stored);
        open_video_tab(0);
        // The monitors come in their own order with "Current" as the last entry.
        EXPECT_EQ(monitor_entries(), (std::vector<std::string>{"Left", "Right (primary)", "Current"}));
        EXPECT_TRUE(drv.enabled(r::vp_monitor));
        EXPECT_EQ(drv.text(r::vp_monitor), c.shown);
        frame.release();
        drv.pump();
    }

    // With several monitors the box is live, so an unknown name is replaced on the next apply.
    // This differs from the single monitor, where the name is left alone and no change is
    // reported.
    settings::fullscreen_monitor.set("Gone");
    open_video_tab(0);
    EXPECT_NE(frame->get_state() & options::kChanged, 0u) << "a name no monitor has is stored empty next";
    choose(r::vp_monitor, "Left");
    EXPECT_EQ(frame->get_state() & (options::kChanged | options::kResettable),
              options::kChanged | options::kResettable);
    frame->apply();
    EXPECT_EQ(settings::fullscreen_monitor.get(), "Left");
    // The reset selects "Current" on the page only. The stored "Left" goes away with the apply
    // after it.
    frame->reset();
    drv.pump();
    EXPECT_EQ(drv.text(r::vp_monitor), "Current");
    frame->apply();
    EXPECT_EQ(settings::fullscreen_monitor.get(), "");
}

TEST_F(VideoTabs, SeekbarNeverDisablesTheGradientAndThePanelOptionAsksForARestart) {
    open_video_tab(0);
    EXPECT_TRUE(drv.enabled(r::vp_seekbar_transparent));
    // The gradient option depends on the seek bar being shown at all, so "Never" disables it and
    // any showing mode enables it again, without an apply between.
    choose(r::vp_seekbar, "Never");
    EXPECT_FALSE(drv.enabled(r::vp_seekbar_transparent)) << "at once";
    choose(r::vp_seekbar, "By mouse move");
    EXPECT_TRUE(drv.enabled(r::vp_seekbar_transparent));

    EXPECT_EQ(frame->get_state() & preferences_state::needs_restart, 0u);
    // The box is set to the opposite of its present state, so the change is real whatever its
    // default is.
    drv.check(r::vp_uie_stop, !drv.checked(r::vp_uie_stop));
    drv.pump();
    EXPECT_EQ(frame->get_state() & (options::kChanged | preferences_state::needs_restart),
              options::kChanged | preferences_state::needs_restart);
}

TEST_F(VideoTabs, AFilterThatCannotBeUsedIsLinkedToTheMaintenanceTab) {
    video_test::core().clear_class(ui_control::class_guid);
    video_test::core().add<ui_control>(service_ptr_t<ui_control>(&player));
    open_video_tab(0);
    // Neither outside filter is there in this program.
    EXPECT_TRUE(drv.visible(r::vp_lav_link));
    EXPECT_TRUE(drv.visible(r::vp_vsfilter_link));
    EXPECT_NE(drv.text(r::vp_lav_link).find("configure"), std::string::npos);
    // A click on the link reaches the page as a notification, which is built by hand here with the
    // link's window, id and the click code.
    NMHDR click{drv.item(r::vp_vsfilter_link), static_cast<UINT_PTR>(r::vp_vsfilter_link), NM_CLICK};
    SendMessage(drv.current(), WM_NOTIFY, r::vp_vsfilter_link, reinterpret_cast<LPARAM>(&click));
    drv.pump();
    EXPECT_EQ(player.pages, (std::vector<GUID>{options::kPreferencesPageGuid}));
    const auto request = options::TakeMaintenanceRequest();
    ASSERT_TRUE(request);
    // The request carries time 0, the mark for showing the tab without starting a download. No
    // member is singled out by a click on this link.
    EXPECT_EQ(request->second, 0) << "only the tab, no member's download";
}

// ---- Video window ----

class WindowTab : public VideoTabs {
protected:
    // The initialisation of the fallback text runs before the settings are reset and the page
    // opens, so the defaults shown by the page are those of a started program.
    void SetUp() override {
        VideoTabs::SetUp();
        zu::props::FallbackTextCfgInit::OnInitStage(30);
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &settings::fallback_text_font, &settings::fallback_text_position,
                 &settings::background_image_position, &settings::background_image_source,
                 &settings::background_image_path, &settings::fallback_text_pattern})
            s->reset();
        // All bits set is the value -1 seen as unsigned, which stands for the system's colour. It
        // is written directly for both colours so that each case starts from it.
        settings::fallback_text_color.set(0xFFFFFFFF);
        settings::background_color.set(0xFFFFFFFF);
    }
    void TearDown() override {
        // The chooser captures variables of the case that set it. It is taken back before the page
        // is closed.
        options::SetColourChooser({});
        VideoTabs::TearDown();
    }
    options::VideoFramePage& page() {
        return *dynamic_cast<options::VideoFramePage*>(tabbed().page(1));
    }
    // A click on a swatch, as the static tells its parent.
    void click_swatch(int id) {
        // A static control reports a click to its parent with a command that carries its id and
        // STN_CLICKED. The message is sent directly, so the swatch need not be hit with the mouse.
        SendMessage(drv.current(), WM_COMMAND, MAKEWPARAM(id, STN_CLICKED),
                    reinterpret_cast<LPARAM>(drv.item(id)));
        drv.pump();
    }
};

TEST_F(WindowTab, AFreshProfileShowsTheSystemColoursTheTallerIconFontAndDefaultPlaces) {
    open_video_tab(1);
    LOGFONT icon;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0));
    EXPECT_EQ(page().pending_text_colour(), 0xFFFFFFFFu);
    EXPECT_EQ(page().pending_background_colour(), 0xFFFFFFFFu);
    // The default font is 1.3 times as tall as the icon title font, rounded to whole units. A
    // height of -12 gives -15.6 and so -16; negative heights stay negative.
    EXPECT_EQ(page().pending_font().height, std::lround(icon.lfHeight * 1.3));
    // The text of the font box is built from the pending font at 96 dots per inch, so the same
    // function and resolution are used for the expected text.
    EXPECT_EQ(drv.text(r::vf_font), options::FontComboBox::describe(options::ToLogFont(page().pending_font()), 96));
    EXPECT_EQ(page().pending_text_position(), options::top_left);
    EXPECT_EQ(page().pending_image_position(), options::center);
    EXPECT_EQ(frame->get_state() & (options::kChanged | options::kResettable), 0u);
    EXPECT_EQ(drv.text(r::vf_image), "None");
    // The cursor is cleared first, so the hand found afterwards can only come from the swatch's
    // answer to the message.
    SetCursor(nullptr);
    SendMessage(drv.item(r::vf_bg_color), WM_SETCURSOR, reinterpret_cast<WPARAM>(drv.item(r::vf_bg_color)), 0);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND)) << "the pointer over a swatch";
    // Size, position and transparency mean something only for a picture. They are disabled while
    // the image is "None" and follow each new choice at once.
    for (int id : {r::vf_size_label, r::vf_size, r::vf_image_position_label, r::vf_image_position,
                   r::vf_transparency_label, r::vf_transparency, r::vf_transparency_spin})
        EXPECT_FALSE(drv.enabled(id)) << id;
    drv.snapshot(owner, "WindowTab.Fresh");
    drv.lint_layout();

    choose(r::vf_image, "Album Art");
    for (int id : {r::vf_size, r::vf_image_position, r::vf_transparency})
        EXPECT_TRUE(drv.enabled(id)) << id;
    choose(r::vf_image, "None");
    for (int id : {r::vf_size, r::vf_image_position, r::vf_transparency})
        EXPECT_FALSE(drv.enabled(id)) << "at once " << id;
}

TEST_F(WindowTab, AChosenColourIsPendingUntilApplyAndResetThenClosingStoresNothing) {
    std::vector<uint32_t> started;
    std::optional<uint32_t> answer;
    // The chooser records the colour it starts from and returns the case's present answer. Without
    // an answer it acts as a cancelled dialog.
    options::SetColourChooser([&](HWND, uint32_t initial) {
        started.push_back(initial);
        return answer;
    });
    open_video_tab(1);
    click_swatch(r::vf_text_color);
    EXPECT_EQ(started, (std::vector<uint32_t>{GetSysColor(COLOR_BTNTEXT)})) << "-1 starts at the system colour";
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u) << "cancelled";

    answer = 0x00336699;
    // The count is taken just before the click, so a higher number afterwards means the host was
    // told of this colour.
    const int calls = host->calls;
    click_swatch(r::vf_bg_color);
    EXPECT_EQ(page().pending_background_colour(), 0x00336699u);
    EXPECT_GT(host->calls, calls);
    EXPECT_EQ(frame->get_state() & (options::kChanged | options::kResettable),
              options::kChanged | options::kResettable);
    // The page already reports the new colour as pending while the setting still holds the system
    // value. Only the apply moves it over.
    EXPECT_EQ(settings::background_color.get(), 0xFFFFFFFFu) << "pending until apply";
    frame->apply();
    EXPECT_EQ(settings::background_color.get(), 0x00336699u);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);

    frame->reset();
    drv.pump();
    EXPECT_EQ(page().pending_background_colour(), 0xFFFFFFFFu);
    EXPECT_EQ(frame->get_state() & options::kResettable, 0u);
    // The reset put the system colour back on the page, but the frame is closed without applying,
    // so the stored colour has to remain.
    frame.release();
    drv.pump();
    EXPECT_EQ(settings::background_color.get(), 0x00336699u) << "reset then closing stores nothing";
    // Font and pattern were not touched. They must not be marked as modified merely because the
    // page was open and applied.
    EXPECT_FALSE(settings::fallback_text_font.is_modified());
    EXPECT_FALSE(settings::fallback_text_pattern.is_modified());
}

// The colour painted at the middle of a control of the page, read from the
// Preferences window's pixels.
COLORREF PaintedColour(ui::test::Driver& drv, HWND top, HWND control) {
    // Painting that is still waiting is done now, so the pixels read below show the latest state.
    UpdateWindow(top);
    RECT outer, inner;
    GetWindowRect(top, &outer);
    GetWindowRect(control, &inner);
    auto store = drv.backend().store(top);
    if (!store) return CLR_INVALID;
    // The middle of the control is found in screen coordinates and moved into the window's own.
    // Edges at 100 and 140 with the window at 20 give x = 120 - 20 = 100.
    const int x = (inner.left + inner.right) / 2 - outer.left;
    const int y = (inner.top + inner.bottom) / 2 - outer.top;
    // A control outside the stored pixels gives an invalid colour, which equals no real one, so a
    // comparison fails instead of reading past the buffer.
    if (x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
    const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
    // The store keeps red in the high byte and blue in the low one, the reverse of a COLORREF. The
    // pixel 0x00336699 therefore becomes 0x00996633.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

TEST_F(WindowTab, TheSwatchOpensTheColourDialogOverThePreferencesAtThePendingColour) {
    namespace cd = ui::colour_dialog;
    open_video_tab(1);
    const COLORREF system = GetSysColor(COLOR_BTNTEXT);
    EXPECT_EQ(PaintedColour(drv, owner, drv.item(r::vf_text_color)), system);
    drv.expect_modal(cd::template_id, [&](ui::test::Driver& d) {
        // The dialog belongs to the Preferences window and not to the tab page inside it, so the
        // whole window is blocked while it is open.
        EXPECT_EQ(GetWindow(d.current(), GW_OWNER), owner);
        RECT outer, dialog;
        GetWindowRect(owner, &outer);
        GetWindowRect(d.current(), &dialog);
        // The sums of the edges are twice the centres. A difference of at most 1 allows for half a
        // pixel lost when an odd size is divided.
        EXPECT_LE(std::abs((outer.left + outer.right) - (dialog.left + dialog.right)), 1) << "centred";
        EXPECT_LE(std::abs((outer.top + outer.bottom) - (dialog.top + dialog.bottom)), 1) << "centred";
        EXPECT_EQ(d.text(cd::red), std::to_string(GetRValue(system))) << "-1 starts at the system colour";
        EXPECT_EQ(d.text(cd::green), std::to_string(GetGValue(system)));
        EXPECT_EQ(d.text(cd::blue), std::to_string(GetBValue(system)));
        // The boxes hold the system colour's parts, so each is emptied before typing. Green is
        // left alone, which is why the expected colour takes it from the system.
        SetDlgItemText(d.current(), cd::red, "");
        d.type(cd::red, "200");
        SetDlgItemText(d.current(), cd::blue, "");
        d.type(cd::blue, "17");
        // The mixed colour is also put among the custom ones, and the next opening of the dialog
        // looks for it there.
        d.click(cd::add_custom);
        d.click(IDOK);
    });
    int calls = host->calls;
    click_swatch(r::vf_text_color);
    const COLORREF chosen = RGB(200, GetGValue(system), 17);
    EXPECT_EQ(page().pending_text_colour(), chosen);
    EXPECT_EQ(PaintedColour(drv, owner, drv.item(r::vf_text_color)), chosen) << "the swatch repainted";
    EXPECT_GT(host->calls, calls);
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    EXPECT_EQ(settings::fallback_text_color.get(), 0xFFFFFFFFu) << "pending until apply";

    frame->apply();
    drv.pump();
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    calls = host->calls;
    drv.expect_modal(cd::template_id, [&](ui::test::Driver& d) {
        EXPECT_EQ(d.text(cd::red), "200") << "at the pending colour";
        EXPECT_EQ(d.text(cd::blue), "17");
        // A basic colour is chosen first, so that the numbers 200 and 17 after the second click
        // must come from the custom field.
        d.click(cd::first_basic);
        d.click(cd::first_custom); // the colour added last time is still there
        EXPECT_EQ(d.text(cd::red), "200");
        EXPECT_EQ(d.text(cd::blue), "17");
        // Another colour is selected before cancelling, so a dialog that returned its selection in
        // spite of Cancel would change the swatch.
        d.click(cd::first_basic + 8);
        d.click(IDCANCEL);
    });
    click_swatch(r::vf_text_color);
    EXPECT_EQ(page().pending_text_colour(), chosen) << "cancelled";
    EXPECT_EQ(PaintedColour(drv, owner, drv.item(r::vf_text_color)), chosen);
    EXPECT_EQ(host->calls, calls);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);

    drv.expect_modal(cd::template_id, [&](ui::test::Driver& d) {
        // The background swatch starts from the colour of button faces, while the text swatch
        // started from that of button text.
        EXPECT_EQ(d.text(cd::red), std::to_string(GetRValue(GetSysColor(COLOR_BTNFACE))));
        d.click(cd::first_basic + 8);
        d.key("Enter");
    });
    click_swatch(r::vf_bg_color);
    EXPECT_EQ(page().pending_background_colour(), cd::basic[8]) << "Enter is OK";
    EXPECT_EQ(PaintedColour(drv, owner, drv.item(r::vf_bg_color)), cd::basic[8]);
    // Changing the background must leave the text colour alone, since both swatches go through the
    // same dialog.
    EXPECT_EQ(page().pending_text_colour(), chosen);
}

TEST_F(WindowTab, WhileAnotherModalDialogRunsTheSwatchBringsItForward) {
    // The object stands for a modal dialog that is already open: it refuses a new one and counts
    // how often it is asked to come forward.
    class busy_modal : public modal_dialog_state {
    public:
        int pokes = 0;
        bool can_create_new() override { return false; }
        void poke_existing() override { ++pokes; }
    };
    service_impl_single_t<busy_modal> modal;
    // The service is added on top of any others, so the class is cleared again before the local
    // object goes out of scope.
    video_test::core().add<modal_dialog_state>(service_ptr_t<modal_dialog_state>(&modal));
    open_video_tab(1);
    click_swatch(r::vf_text_color); // a chooser opened here would fail the test unscripted
    click_swatch(r::vf_bg_color);
    video_test::core().clear_class(modal_dialog_state::class_guid);
    // Two clicks, two pokes, and neither swatch changed its pending colour.
    EXPECT_EQ(modal.pokes, 2);
    EXPECT_EQ(page().pending_text_colour(), 0xFFFFFFFFu);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
}

TEST_F(WindowTab, ResetBringsTheTextPositionBackToTopLeft) {
    // The stored value 8 is read back by the page as the bottom right place. It is stored before
    // opening, so the page shows it without a change.
    settings::fallback_text_position.set(static_cast<Alignment>(8));
    open_video_tab(1);
    EXPECT_EQ(page().pending_text_position(), options::bottom_right);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    frame->reset();
    drv.pump();
    EXPECT_EQ(page().pending_text_position(), options::top_left);
    // The default place now differs from the stored one, so the reset counts as a change until it
    // is applied.
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    frame->apply();
    EXPECT_EQ(settings::fallback_text_position.get(), Alignment::top_left);
}

TEST_F(WindowTab, ABackgroundPictureIsChosenWithThePlayersFilePicker) {
    ScriptedFolderPicker picker;
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&picker));
    open_video_tab(1);
    picker.answer = std::nullopt;
    choose(r::vf_image, "Browse");
    EXPECT_EQ(drv.text(r::vf_image), "None") << "cancelled";
    EXPECT_FALSE(drv.enabled(r::vf_size));
    picker.answer = "/tmp/bg.png";
    choose(r::vf_image, "Browse");
    // The size is asserted first, since the file types of the second pick are read by index. The
    // cancelled pick passed its types as well, which makes two.
    ASSERT_EQ(picker.types.size(), 2u);
    EXPECT_NE(picker.types[1].find("*.png;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.bmp"), std::string::npos) << picker.types[1];
    EXPECT_EQ(drv.text(r::vf_image), "/tmp/bg.png");
    EXPECT_TRUE(drv.enabled(r::vf_size));
    frame->apply();
    // The source is stored along with the path. It tells the picture from a file apart from the
    // album art that the same box offers.
    EXPECT_EQ(settings::background_image_source.get(), zu::video::BgImageSource::external);
    EXPECT_EQ(settings::background_image_path.get(), "/tmp/bg.png");
    frame.release();
    drv.pump();
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
}

// ---- Search ----

class SearchTab : public MainTabs {
protected:
    void SetUp() override {
        MainTabs::SetUp();
        stored::search_context_menu.reset();
        // The prompt for a query is replaced by one that records its caption and returns the
        // case's answer, so no window opens. An answer without a value means the user cancelled.
        options::SetSearchQueryDialog([this](HWND, const std::string& caption, const std::string&,
                                             const std::string&) {
            query_captions.push_back(caption);
            return query_answer;
        });
    }
    void TearDown() override {
        MainTabs::TearDown();
        // Both hooks capture variables of the fixture or a case, so they are taken back after the
        // page has closed.
        options::SetSearchQueryDialog({});
        options::SetSearchSettingsEditor({});
        stored::search_context_menu.reset();
    }
    // The templates are named "1", "2" and so on, with the queries "q1", "q2". Their search
    // settings are left out, which gives each the plain description.
    static pb::SearchContextMenu numbered(int count) {
        pb::SearchContextMenu menu;
        for (int i = 1; i <= count; ++i) {
            auto* item = menu.add_items();
            item->set_caption(std::to_string(i));
            item->set_query_pattern("q" + std::to_string(i));
        }
        return menu;
    }
    options::SearchPage& page() { return *dynamic_cast<options::SearchPage*>(tabbed().page(2)); }
    void command(int id) {
        // The command is sent without a control handle, the way a menu entry or a key would send
        // it.
        SendMessage(drv.current(), WM_COMMAND, static_cast<WPARAM>(id), 0);
        drv.pump();
    }
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        // The captions are read from the page's working copy and not from the stored templates, so
        // changes are visible before they are applied.
        for (const auto& item : page().working_copy().items())
            out.push_back(item.caption());
        return out;
    }
    LVTILEVIEWINFO tiles() {
        LVTILEVIEWINFO info;
        // The mask selects what is to be returned, here the tile size and the number of text
        // lines.
        info.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
        SendMessage(drv.item(r::sr_list), LVM_GETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&info));
        return info;
    }
    int list_width() {
        RECT client{};
        GetClientRect(drv.item(r::sr_list), &client);
        // A client rectangle starts at 0, so its right edge is its width.
        return client.right;
    }
    std::vector<std::string> query_captions;
    std::optional<std::string> query_answer;
    // What a template with the default search settings says of them.
    static inline const std::string kPlainDescription = "deridod.web: Order by relevance";
};

// Each template is a tile as wide as the list: its name, then its query and
// the description of its search settings. A list that changes size gets its
// tiles fitted again once rows come or go, and after a reset.
TEST_F(SearchTab, TemplatesAreTilesOfNameQueryAndDescriptionAsWideAsTheList) {
    stored::search_context_menu.set(numbered(3));
    open_tab(2);
    HWND list = drv.item(r::sr_list);
    EXPECT_EQ(SendMessage(list, LVM_GETVIEW, 0, 0), static_cast<LRESULT>(LV_VIEW_TILE));
    EXPECT_NE(SendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_DOUBLEBUFFER, 0);
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    // The three columns exist also in the tile view, where no header is seen, because tiles take
    // their lines from the columns.
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);
    char title[64] = {};
    HDITEM column;
    column.mask = HDI_TEXT;
    // The header copies the title into the caller's buffer, so pointer and length must be set
    // before the message is sent.
    column.pszText = title;
    column.cchTextMax = sizeof title;
    SendMessage(header, HDM_GETITEM, 2, reinterpret_cast<LPARAM>(&column));
    EXPECT_STREQ(title, "Description");
    EXPECT_EQ(tiles().dwFlags, LVTVIF_FIXEDWIDTH);
    EXPECT_EQ(tiles().sizeTile.cx, list_width());
    EXPECT_EQ(tiles().cLines, 2);
    UINT shown[4] = {};
    LVTILEINFO tile;
    tile.iItem = 1;
    // The field is used both ways: it gives the room for four column numbers on the way in and
    // holds the number used on the way out. The comparison reads only that many.
    tile.cColumns = 4;
    tile.puColumns = shown;
    ASSERT_TRUE(SendMessage(list, LVM_GETTILEINFO, 0, reinterpret_cast<LPARAM>(&tile)));
    EXPECT_EQ(std::vector<UINT>(shown, shown + tile.cColumns), (std::vector<UINT>{1, 2}));
    // The second line, index 1, holds the template "2" with its query and the description of its
    // settings.
    EXPECT_EQ(drv.cells(r::sr_list)[1], (std::vector<std::string>{"2", "q2", kPlainDescription}));
    RECT first{}, second{};
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // A tile takes the full width of the list, so the second one starts at the left edge directly
    // under the first.
    EXPECT_EQ(first.right - first.left, list_width());
    EXPECT_EQ(second.left, 0);
    EXPECT_EQ(second.top, first.bottom);
    drv.snapshot(owner, "SearchTab.Tiles");
    drv.lint_layout();

    // The settings editor's change shows in the description at once.
    options::SetSearchSettingsEditor([](HWND, pb::SearchIntegrated& settings, POINT, bool) {
        settings.mutable_site_search()->set_add_track_number(true);
        return true;
    });
    // The editor set above changes the settings of the selected template and returns true, which
    // is what makes the page describe it again.
    drv.list(r::sr_list).select(1);
    command(options::SearchPage::cmd_configure);
    EXPECT_EQ(drv.cells(r::sr_list)[1][2], "add %tracknumber%, " + kPlainDescription);

    // Narrower: the next row added fits the tiles to the new width.
    RECT box{};
    GetWindowRect(list, &box);
    SetWindowPos(list, nullptr, 0, 0, (box.right - box.left) / 2, box.bottom - box.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    const int narrow = list_width();
    // The tiles still have their old width here, so narrowing the list does not fit them by
    // itself. The new row further down does.
    ASSERT_LT(narrow, tiles().sizeTile.cx);
    query_answer = "new query";
    command(options::SearchPage::cmd_add);
    EXPECT_EQ(tiles().sizeTile.cx, narrow);
    // The new template's name is left empty: it goes again.
    SendMessage(list, LVM_CANCELEDITLABEL, 0, 0);
    drv.pump();
    EXPECT_EQ(page().working_copy().items_size(), 3);
    // Wider again: a reset fits them too, and the fit command itself does.
    SetWindowPos(list, nullptr, 0, 0, box.right - box.left, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    // The list was made wide again while its tiles were still narrow, so equal widths after the
    // reset show that the reset fitted them.
    frame->reset();
    EXPECT_EQ(tiles().sizeTile.cx, list_width());
    SetWindowPos(list, nullptr, 0, 0, (box.right - box.left) / 2, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    // The fit command is sent on its own, with no row added and no reset, so the new width can
    // come only from it.
    SendMessage(drv.current(), WM_COMMAND, MAKEWPARAM(r::sr_fit_tiles, 1538), 0);
    EXPECT_EQ(tiles().sizeTile.cx, narrow);
}

TEST_F(SearchTab, MoveTopSwapsWithTheFirstAndEveryMoveTellsTheHost) {
    stored::search_context_menu.set(numbered(5));
    open_tab(2);
    const std::string d = " | " + kPlainDescription;
    EXPECT_EQ(drv.rows(r::sr_list),
              (std::vector<std::string>{"1 | q1" + d, "2 | q2" + d, "3 | q3" + d, "4 | q4" + d, "5 | q5" + d}));
    // The third row is selected. Moving it to the top exchanges it with the first, 1 2 3 4 5
    // becoming 3 2 1 4 5, and the rows between keep their places.
    drv.list(r::sr_list).select(2);
    const int calls = host->calls;
    command(options::SearchPage::cmd_move_top);
    EXPECT_EQ(captions(), (std::vector<std::string>{"3", "2", "1", "4", "5"})) << "a swap, not a rotation";
    EXPECT_EQ(page().selection(), 0);
    EXPECT_GT(host->calls, calls);
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    EXPECT_FALSE(page().command_enabled(options::SearchPage::cmd_move_up));
    // The selected row is already the first. The command is sent although it is disabled, and it
    // has to do nothing.
    command(options::SearchPage::cmd_move_up);
    EXPECT_EQ(captions(), (std::vector<std::string>{"3", "2", "1", "4", "5"})) << "nothing above the first";
    // The first and last rows are exchanged, which turns 3 2 1 4 5 into 5 2 1 4 3.
    command(options::SearchPage::cmd_move_bottom);
    EXPECT_EQ(captions(), (std::vector<std::string>{"5", "2", "1", "4", "3"}));
    frame->apply();
    EXPECT_EQ(stored::search_context_menu.get().items(0).caption(), "5");
    drv.snapshot(owner, "SearchTab.Moved");
    drv.lint_layout();
}

TEST_F(SearchTab, ANewTemplateLeftWithoutAQueryIsRemovedAndThePreviousRowSelected) {
    stored::search_context_menu.set(numbered(3));
    open_tab(2);
    drv.list(r::sr_list).select(1);
    // The prompt for the query will be answered as cancelled, which decides what becomes of the
    // new template.
    query_answer = std::nullopt;
    command(options::SearchPage::cmd_add);
    // The new template goes in behind the selected row, at index 2, with an empty name, and is
    // selected while its label is edited.
    EXPECT_EQ(captions(), (std::vector<std::string>{"1", "2", "", "3"}));
    EXPECT_EQ(page().selection(), 2);
    // The label edit the page opened: a name typed, then Enter.
    drv.chr("Fresh");
    drv.key("Enter");
    drv.pump();
    EXPECT_EQ(query_captions, (std::vector<std::string>{"Enter search query"})) << "asked for the query";
    EXPECT_EQ(captions(), (std::vector<std::string>{"1", "2", "3"})) << "cancelled: removed again";
    EXPECT_EQ(page().selection(), 1) << "the previous row";
    // Adding and removing leaves the working copy equal to the stored templates, so no change
    // remains.
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
}

TEST_F(SearchTab, ARenameAloneTellsTheHostNothingButIsStored) {
    stored::search_context_menu.set(numbered(2));
    open_tab(2);
    drv.list(r::sr_list).select(0);
    const int calls = host->calls;
    // The end of a label edit is reported as a notification with the row and the new text. It is
    // built by hand, so no edit box has to be opened.
    NMLVDISPINFO info{};
    info.hdr = NMHDR{drv.item(r::sr_list), static_cast<UINT_PTR>(r::sr_list), LVN_ENDLABELEDIT};
    info.item.iItem = 0;
    // The text is held in an array because the notification carries a pointer to writable
    // characters.
    char text[] = "Renamed";
    info.item.pszText = text;
    SendMessage(drv.current(), WM_NOTIFY, r::sr_list, reinterpret_cast<LPARAM>(&info));
    drv.pump();
    EXPECT_EQ(host->calls, calls);
    EXPECT_TRUE(query_captions.empty()) << "the template has a query";
    EXPECT_EQ(drv.rows(r::sr_list)[0], "Renamed | q1 | " + kPlainDescription);
    // The host was not told, yet the new name is in the working copy, and applying stores it.
    frame->apply();
    EXPECT_EQ(stored::search_context_menu.get().items(0).caption(), "Renamed");
}

TEST_F(SearchTab, ResetRestoresTheDefaultTemplatesAndIsResettableNoMore) {
    stored::search_context_menu.set(numbered(4));
    open_tab(2);
    // Four numbered templates differ from the defaults, so the page can be reset before it is
    // touched.
    EXPECT_NE(frame->get_state() & options::kResettable, 0u);
    frame->reset();
    drv.pump();
    EXPECT_EQ(frame->get_state() & options::kResettable, 0u);
    // The defaults are compared by their number, once in the working copy and once in the rows of
    // the list, so both have to be filled again.
    EXPECT_EQ(page().working_copy().items_size(), messages::DefaultSearchContextMenu().items_size());
    EXPECT_EQ(static_cast<int>(drv.rows(r::sr_list).size()), messages::DefaultSearchContextMenu().items_size());
}

// Without an editor of their own, Configure and a double click on a
// template open the search's options menu; a choice in it shows in the
// row's description and is the page's change, a dismissed menu changes
// nothing.
TEST_F(SearchTab, ConfigureOpensTheSearchsOptionsMenuAndItsChoiceShowsInTheRow) {
    stored::search_context_menu.set(numbered(3));
    open_tab(2);
    HWND list = drv.item(r::sr_list);
    // The description is kept as the reference for the dismissed menu and for the row that must
    // not change later.
    const std::string described = drv.cells(r::sr_list)[1][2];
    ASSERT_EQ(described, kPlainDescription);

    drv.list(r::sr_list).select(1);
    std::vector<test::menu_item_state> items;
    drv.expect_menu([&](test::Menu& m) {
        items = m.items();
        m.dismiss();
    });
    command(options::SearchPage::cmd_configure);
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [](const test::menu_item_state& i) { return i.text == "add %tracknumber%"; }))
        << "the search's options are not in the menu";
    EXPECT_EQ(drv.cells(r::sr_list)[1][2], described);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u) << "a dismissed menu changed the page";

    // A double click on the row opens the same menu.
    RECT row{};
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    drv.expect_menu([](test::Menu& m) { m.choose("add %tracknumber%"); });
    // The pointer is placed in the middle of the row, and two presses follow without moving the
    // clock, so they count as a double click.
    drv.mouse_move(list, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    for (int click = 0; click < 2; ++click) {
        drv.mouse_down();
        drv.mouse_up();
    }
    drv.pump();
    EXPECT_EQ(drv.cells(r::sr_list)[1][2], "add %tracknumber%, " + kPlainDescription);
    EXPECT_EQ(drv.cells(r::sr_list)[0][2], described) << "another row changed";
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    frame->apply();
    // The option reaches the settings of the second template, index 1, after the page is applied.
    EXPECT_TRUE(stored::search_context_menu.get().items(1).search().site_search().add_track_number());
}

TEST_F(SearchTab, ConfigureOpensTheSettingsEditorAndTenThousandTemplatesStillWork) {
    int edits = 0;
    // The editor counts its calls and changes nothing, so the only addition to the template is the
    // settings message that the page makes for it.
    options::SetSearchSettingsEditor([&](HWND, pb::SearchIntegrated&, POINT, bool) {
        ++edits;
        return true;
    });
    stored::search_context_menu.set(numbered(10000));
    open_tab(2);
    EXPECT_EQ(drv.rows(r::sr_list).size(), 10000u);
    // The last of the ten thousand is selected, so the removal has no row to move up and the
    // selection must fall back from 9999 to 9998.
    drv.list(r::sr_list).select(9999);
    command(options::SearchPage::cmd_configure);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(page().working_copy().items(9999).has_search()) << "a default settings message is made first";
    command(options::SearchPage::cmd_remove);
    EXPECT_EQ(page().working_copy().items_size(), 9999);
    EXPECT_EQ(page().selection(), 9998) << "the last row removed: the one before it";
}

// ---- File picker ----

class FilePicker : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
        video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&picker));
        // The installed chooser is returned by the call and kept, so that TearDown can put it back
        // for the other cases.
        previous = extbin::SetPathChooser(&extbin::ChooseWithPlayerDialogs);
    }
    void TearDown() override {
        extbin::SetPathChooser(previous);
        video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    }
    ScriptedFolderPicker picker;
    extbin::PathChooser previous;
};

TEST_F(FilePicker, AnEmptyFilterListShowsNoDialog) {
    picker.answer = "/usr/bin/node";
    // The picker has an answer ready, so an empty result can come only from the missing filters.
    // No start folder is recorded, which means the picker was not run.
    EXPECT_FALSE(extbin::shellBrowseForFile({}, {}, "/usr/bin"));
    EXPECT_TRUE(picker.started_in.empty());
}

TEST_F(FilePicker, TheFiltersGoInOrderAndAMissingStartFolderStillOpens) {
    picker.answer = "/usr/bin/node";
    // Filter names and patterns are joined in pairs with bars into a single text, in the order
    // given. The start folder is passed on without a check that it exists.
    const auto chosen = extbin::shellBrowseForFile({{"node", "node"}, {"Libraries", "*.so"}}, {}, "/no/such/folder");
    EXPECT_EQ(chosen, std::optional<std::string>("/usr/bin/node"));
    EXPECT_EQ(picker.types, (std::vector<std::string>{"node|node|Libraries|*.so"}));
    EXPECT_EQ(picker.started_in, (std::vector<std::string>{"/no/such/folder"}));
}

TEST_F(FilePicker, TheExternalChoiceOfAMemberGoesThroughThePlayersDialog) {
    // Cancelled: nothing, whatever was stored.
    picker.answer = std::nullopt;
    // The directory of the stored file is used as the starting folder, "/opt/old" for
    // "/opt/old/node", and the stored path is not returned in place of a cancelled choice.
    EXPECT_FALSE(extbin::ChoosePath("/opt/old/node", false, "node", "node", {}));
    EXPECT_EQ(picker.started_in, (std::vector<std::string>{"/opt/old"})) << "starts beside the stored file";
    picker.answer = "/usr/bin/node";
    EXPECT_EQ(extbin::ChoosePath("/opt/old/node", false, "node", "node", {}),
              std::optional<std::string>("/usr/bin/node"));
    // A folder request takes the folder dialog.
    picker.answer = "/opt/filters";
    // The second argument asks for a folder. The filter names are not needed then, and an unset
    // stored path is accepted.
    EXPECT_EQ(extbin::ChoosePath("", true, "", "", {}), std::optional<std::string>("/opt/filters"));
}

// ---- The extractor program's dialogs ----

// The player's switch that windows remember their places and sizes: on.
class RememberOn : public config_object {
public:
    GUID get_guid() override { return {0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}}; }
    // The byte 1 is the whole content of the switch. The dialogs read it when they decide whether
    // to remember their size.
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char on = 1;
        stream->write(&on, 1, abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};
service_factory_single_t<RememberOn> g_remember_on;

class YtdlDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // The recorded boxes are emptied before the runner is installed, because other fixtures
        // fill the same list.
        g_boxes.clear();
        SetMessageBoxRunner(&record_box);
        owner = make_owner();
        ShowWindow(owner, SW_SHOW);
        // The dialogs write straight into these settings on OK, so each case starts with both
        // repositories at their defaults.
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &settings::video_lav_repo_custom, &settings::video_lav_repo_owner, &settings::video_lav_repo_name,
                 &settings::video_lav_repo_release, &settings::video_lav_repo_asset, &settings::ytdl_custom_owner,
                 &settings::ytdl_custom_name, &settings::ytdl_custom_release, &settings::ytdl_custom_asset})
            s->reset();
    }
    void TearDown() override {
        SetMessageBoxRunner(nullptr);
        DestroyWindow(owner);
        drv.pump();
    }
    // The first argument points to the flag for a custom repository. With it the dialog offers the
    // choice between Default and Custom; a null pointer, used further down, gives the plain form.
    extbin::RepoConfigDlg lav() {
        using namespace settings;
        return extbin::RepoConfigDlg(&video_lav_repo_custom, video_lav_repo_owner, video_lav_repo_name,
                                     video_lav_repo_release, video_lav_repo_asset);
    }
    // The driver takes its start from the page fixtures' sequence, so the clock does not run
    // backwards between the two groups.
    test::Driver drv{PreferencesPages::next_start_for_others()};
    HWND owner = nullptr;
};

TEST_F(YtdlDialogs, TheFilterDialogShowsItsTextInAFixedPitchFontAndRemembersItsSize) {
    // The width is set inside the first dialog and checked inside the second, so it has to live
    // outside both scripts.
    int width = 0;
    drv.expect_modal(0, [&](test::Driver& d) {
        EXPECT_EQ(d.title(), "Filter");
        EXPECT_EQ(d.text(extbin::kFilterEdit), "allow all");
        EXPECT_EQ(d.text(IDOK), "OK");
        EXPECT_EQ(d.text(extbin::kFilterReset), "Reset");
        EXPECT_EQ(d.text(IDCANCEL), "Cancel");
        LOGFONT font{};
        GetObject(reinterpret_cast<HFONT>(SendMessage(d.item(extbin::kFilterEdit), WM_GETFONT, 0, 0)), sizeof font,
                  &font);
        EXPECT_STREQ(font.lfFaceName, "Courier New");
        DWORD start = 1, end = 1;
        SendMessage(d.item(extbin::kFilterEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                    reinterpret_cast<LPARAM>(&end));
        // Equal ends mean a caret without a selection. Typing right after opening then adds to the
        // text and does not replace it.
        EXPECT_EQ(start, end) << "the text is not selected on opening";
        EXPECT_EQ(d.focus(), extbin::kFilterEdit);
        d.snapshot(d.current(), "YtdlDialogs.Filter");
        d.lint_layout();
        RECT r{};
        GetWindowRect(d.current(), &r);
        // The width is changed by 120, so the second opening can be told from one at the default
        // size.
        width = r.right - r.left + 120;
        SetWindowPos(d.current(), nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        d.pump();
        d.lint_layout();
        d.click(IDOK);
    });
    extbin::YtdlFilterDlg first("allow all");
    EXPECT_TRUE(first.DoModal(owner));
    EXPECT_EQ(first.filter(), "allow all");

    drv.expect_modal(0, [&](test::Driver& d) {
        RECT r{};
        GetWindowRect(d.current(), &r);
        EXPECT_EQ(r.right - r.left, width) << "the last size";
        // Reset shows the default, Cancel keeps the opener's text.
        d.click(extbin::kFilterReset);
        // The default is shown in the box only. Cancel follows, and the dialog must still return
        // the text it was opened with.
        EXPECT_EQ(d.text(extbin::kFilterEdit), settings::ytdl_filter.get_default());
        d.click(IDCANCEL);
    });
    extbin::YtdlFilterDlg second("allow all");
    EXPECT_FALSE(second.DoModal(owner));
    EXPECT_EQ(second.filter(), "allow all");
    // The dialog hands its text to the caller and never stores it. The setting is unmodified even
    // after the first dialog was accepted.
    EXPECT_FALSE(settings::ytdl_filter.is_modified());
}

TEST_F(YtdlDialogs, ARefusedFilterKeepsTheDialogOpenWithTheCaretAtTheError) {
    const std::string bad = "allow all\r\n# hosts\r\ndeny -bad\r\n";
    int line = 0, column = 0;
    settings::hosts::Validate(bad, [&](int l, int c) {
        // The callback may run for more than one error. Only the first is kept, as the dialog
        // reports and marks a single place.
        if (!line) line = l, column = c;
    });
    ASSERT_EQ(line, 3);
    bool refused_then_fixed = false;
    drv.expect_modal(0, [&](test::Driver& d) {
        d.click(IDOK);
        ASSERT_TRUE(IsWindowVisible(d.current())) << "kept open";
        DWORD start = 0, end = 0;
        SendMessage(d.item(extbin::kFilterEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                    reinterpret_cast<LPARAM>(&end));
        const auto line_start = static_cast<DWORD>(SendMessage(d.item(extbin::kFilterEdit), EM_LINEINDEX, 2, 0));
        EXPECT_EQ(start, line_start + static_cast<DWORD>(column) - 1);
        EXPECT_EQ(end, start);
        SetDlgItemText(d.current(), extbin::kFilterEdit, "deny example.invalid\r\n");
        // The flag proves that the script went past the refusal. Had the first OK closed the
        // dialog, the second text would never have been entered.
        refused_then_fixed = true;
        d.click(IDOK);
    });
    extbin::YtdlFilterDlg dialog(bad);
    EXPECT_TRUE(dialog.DoModal(owner));
    EXPECT_TRUE(refused_then_fixed);
    // One box is expected for the two clicks on OK: the first text is refused and the second
    // accepted.
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"syntax error on line 3, column " + std::to_string(column)}));
    EXPECT_EQ(dialog.filter(), "deny example.invalid\r\n") << "the accepted text";

    // A megabyte of text ends in a message or an answer, never a crash.
    const std::string huge(1 << 20, 'x');
    drv.expect_modal(0, [&](test::Driver& d) {
        d.click(IDOK);
        // Either outcome is allowed for the large text. If the dialog is still open after OK, it
        // has to be cancelled or the modal loop would not end.
        if (IsWindow(d.current()) && IsWindowVisible(d.current())) d.click(IDCANCEL);
    });
    extbin::YtdlFilterDlg big(huge);
    big.DoModal(owner);
}

TEST_F(YtdlDialogs, TheRepositoryDialogWithTheChoiceEnablesItsBoxesOnlyForCustom) {
    settings::video_lav_repo_custom.set(false);
    drv.expect_modal(extbin::kRepoWithChoice, [&](test::Driver& d) {
        EXPECT_EQ(d.title(), "Repository Config");
        EXPECT_TRUE(d.checked(extbin::kRepoDefault));
        // All four boxes and the Reset button follow the choice, so they are checked as one group
        // for both positions.
        for (int id : {extbin::kRepoOwner, extbin::kRepoName, extbin::kRepoRelease, extbin::kRepoAsset,
                       extbin::kRepoReset})
            EXPECT_FALSE(d.enabled(id)) << id;
        d.click(extbin::kRepoCustom);
        for (int id : {extbin::kRepoOwner, extbin::kRepoName, extbin::kRepoRelease, extbin::kRepoAsset,
                       extbin::kRepoReset})
            EXPECT_TRUE(d.enabled(id)) << id;
        d.snapshot(d.current(), "YtdlDialogs.Repository");
        d.lint_layout();
        SetDlgItemText(d.current(), extbin::kRepoOwner, "someone");
        // Typed, then Default: the text and the flag are stored all the same.
        d.click(extbin::kRepoDefault);
        EXPECT_FALSE(d.enabled(extbin::kRepoOwner));
        d.click(extbin::kRepoCustom);
        d.click(IDOK);
    });
    auto dialog = lav();
    EXPECT_EQ(dialog.DoModal(owner), IDOK);
    EXPECT_TRUE(settings::video_lav_repo_custom.get());
    EXPECT_EQ(settings::video_lav_repo_owner.get(), "someone");
    // The name was shown but not changed, so it must not be written. It stays unmodified and keeps
    // following its default.
    EXPECT_FALSE(settings::video_lav_repo_name.is_modified()) << "only changed fields are stored";

    drv.expect_modal(extbin::kRepoWithChoice, [&](test::Driver& d) {
        // The reset selects Default and fills in the default owner, but Cancel follows, so the
        // owner stored by the first dialog remains.
        d.click(extbin::kRepoReset);
        EXPECT_TRUE(d.checked(extbin::kRepoDefault));
        EXPECT_EQ(d.text(extbin::kRepoOwner), settings::video_lav_repo_owner.get_default());
        d.click(IDCANCEL);
    });
    auto again = lav();
    EXPECT_EQ(again.DoModal(owner), IDCANCEL);
    EXPECT_EQ(settings::video_lav_repo_owner.get(), "someone") << "Reset shows; it stores nothing";
}

TEST_F(YtdlDialogs, ABadAssetPatternIsRefusedAndNothingIsStored) {
    drv.expect_modal(extbin::kRepoPlain, [&](test::Driver& d) {
        EXPECT_EQ(GetDlgItem(d.current(), extbin::kRepoDefault), nullptr) << "no Default/Custom choice";
        EXPECT_EQ(GetDlgItem(d.current(), extbin::kRepoCustom), nullptr);
        EXPECT_TRUE(d.enabled(extbin::kRepoOwner));
        d.lint_layout();
        SetDlgItemText(d.current(), extbin::kRepoName, "other-name");
        // The parenthesis is never closed, so the text is no valid pattern. The name changed
        // beside it is valid and shows that one bad field holds back all of them.
        SetDlgItemText(d.current(), extbin::kRepoAsset, "build-(linux");
        d.click(IDOK);
        EXPECT_TRUE(IsWindowVisible(d.current())) << "kept open";
        d.click(IDCANCEL);
    });
    using namespace settings;
    // No flag is passed, so the form without the choice opens and its boxes are enabled from the
    // start.
    extbin::RepoConfigDlg dialog(nullptr, ytdl_custom_owner, ytdl_custom_name, ytdl_custom_release, ytdl_custom_asset);
    EXPECT_EQ(dialog.DoModal(owner), IDCANCEL);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_FALSE(ytdl_custom_name.is_modified()) << "not even the other fields";
    EXPECT_FALSE(ytdl_custom_asset.is_modified());

    // OK is clicked with nothing changed. The result is IDCANCEL, so a caller can take IDOK to
    // mean that something was stored.
    drv.expect_modal(extbin::kRepoPlain, [&](test::Driver& d) { d.click(IDOK); });
    extbin::RepoConfigDlg unchanged(nullptr, ytdl_custom_owner, ytdl_custom_name, ytdl_custom_release,
                                    ytdl_custom_asset);
    EXPECT_EQ(unchanged.DoModal(owner), IDCANCEL) << "OK without a change ends as Cancel";
}

TEST_F(SearchTab, TheListsKeysRunTheCommands) {
    stored::search_context_menu.set(numbered(3));
    open_tab(2);
    drv.list(r::sr_list).select(1);
    // The keys work only while the list has the focus, as they are handled for the list and not
    // for the whole page.
    SetFocus(drv.item(r::sr_list));
    // The second of three rows is selected. Home exchanges it with the first, giving 2 1 3, and
    // End then exchanges the first with the last, giving 3 1 2.
    drv.key("Ctrl+Shift+Home");
    EXPECT_EQ(captions(), (std::vector<std::string>{"2", "1", "3"}));
    drv.key("Ctrl+Shift+End");
    EXPECT_EQ(captions(), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(page().selection(), 2);
    query_answer = "typed";
    drv.key_down(0x73); // F4
    drv.key_up(0x73);
    drv.pump();
    // One prompt was opened by the key, and its answer went to the selected row, which is now at
    // index 2.
    EXPECT_EQ(query_captions, (std::vector<std::string>{"Enter search query"}));
    EXPECT_EQ(page().working_copy().items(2).query_pattern(), "typed");
    // The removed row was the last, so the selection moves to index 1. The final key then
    // exchanges rows 1 and 0.
    drv.key("Delete");
    EXPECT_EQ(captions(), (std::vector<std::string>{"3", "1"}));
    drv.key("Ctrl+Shift+Up");
    EXPECT_EQ(captions(), (std::vector<std::string>{"1", "3"}));
}

TEST_F(NetworkTab, ARelativeTemporaryFolderIsRefusedWithItsReason) {
    ScriptedFolderPicker picker;
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&picker));
    settings::net_tmpdir_type.reset();
    settings::net_tmpdir_path.reset();
    g_boxes.clear();
    SetMessageBoxRunner(&record_box);
    open_network();
    // The picker returns a path without a leading slash, which the page has to turn down itself,
    // since the scripted picker returns whatever it is told.
    picker.answer = "relative/dir";
    drv.expect_menu([](test::Menu& m) { m.choose("Browse"); });
    drv.click(r::nw_tmpdir);
    drv.pump();
    SetMessageBoxRunner(nullptr);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"temporary directory path 'relative/dir' is not absolute"}));
    // The box goes back to the system's entry and the page reports no change, so the refused
    // folder cannot be stored by a later apply.
    EXPECT_EQ(drv.text(r::nw_tmpdir), system_temp_entry());
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    frame.release();
    drv.pump();
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
}
