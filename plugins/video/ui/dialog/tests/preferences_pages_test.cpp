// The plug-in's preferences pages as a user meets them under the driver:
// the two page services, the tabbed frames with their remembered tab and
// the Maintenance request, the Network tab and the Maintenance tab. One
// outside program is a recording fake registered here, so the Maintenance
// list is known.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/tests/support/fake_logind.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/ui/cookie_editor.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/maintenance_page.h"
#include "plugins/video/ui/prefs/network_page.h"
#include "plugins/video/ui/prefs/options_dlg.h"
#include "plugins/video/ui/prefs/preferences_pages.h"
#include "plugins/video/ui/prefs/prefs_resources.h"
#include "sdk/config/config_object.h"
#include "sdk/preferences_page.h"
#include "sdk/service/component.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/popup_message.h"

namespace {

using namespace ui;
namespace r = options::res;

constexpr GUID kFakeId = {0x1B2C3D4E, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the fake member's options were asked to do.
struct FakeRecord {
    int downloads = 0;
    int applies = 0;
    std::string stored_source = "System";
    std::string pending_source = "System";
};
FakeRecord& record() {
    static FakeRecord r;
    return r;
}

// A member with two sources: "System" (the default) and "Managed", chosen
// through its menu's radio items 100 and 101; changing it needs a restart.
class FakeOptions : public extbin::Options {
public:
    GUID GetId() override { return kFakeId; }
    std::string GetSourceText() override { return record().pending_source; }
    std::optional<bool> GetStatus() override { return true; }
    void BuildMenu(extbin::Menu& menu, uint32_t first_id) override {
        menu.Append(first_id, "System").radio = record().pending_source == "System";
        menu.Append(first_id + 1, "Managed").radio = record().pending_source == "Managed";
    }
    void OnMenuCommand(uint32_t id, uint32_t first_id, platform::window_handle) override {
        record().pending_source = id == first_id ? "System" : "Managed";
    }
    void StartManagedDownload(platform::window_handle) override { ++record().downloads; }
    bool IsChanged(bool& needs_restart) override {
        const bool changed = record().pending_source != record().stored_source;
        needs_restart = changed;
        return changed;
    }
    bool IsResettable() override { return record().pending_source != "System"; }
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
    std::shared_ptr<extbin::Options> CreateOptions() override { return std::make_shared<FakeOptions>(); }
};
service_factory_single_t<FakeBinary, extbin::Binary> g_fake_binary;

// A top-level window standing for the Preferences dialog's page area.
INT_PTR owner_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}
HWND make_owner() {
    static const DialogTemplate t{
        .cx = 360, .cy = 270, .style = WS_POPUP | WS_CAPTION | DS_SETFONT, .caption = "Preferences"};
    return CreateDialogIndirectParam(nullptr, &t, nullptr, owner_proc, 0);
}

class FakeHost : public preferences_page_callback {
public:
    void on_state_changed() override { ++calls; }
    int calls = 0;
};

class PreferencesPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { video_test::core(); }
    void SetUp() override {
        record() = FakeRecord{};
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &options::OptionsDlgTab(), &options::VideoOptionsDlgTab(), &settings::net_proxy_type,
                 &settings::net_proxy_port, &settings::net_proxy_login, &settings::net_proxy_pass,
                 &settings::net_proxy_user, &settings::net_proxy_server, &settings::net_doh_type,
                 &settings::net_doh_url, &settings::net_store_cookies, &settings::yt_api_key})
            s->reset();
        options::SetMaintenanceClock([this] { return now; });
        while (options::TakeMaintenanceRequest()) {
        }
    }
    void TearDown() override {
        frame.release();
        if (owner) DestroyWindow(owner);
        drv.pump();
        options::SetMaintenanceClock({});
    }

    // Opens the main page (or the Video page) as the host does, inside a
    // top-level window standing for the Preferences dialog.
    void open(bool video = false) {
        host = new service_impl_t<FakeHost>();
        if (!owner) owner = make_owner();
        ASSERT_NE(owner, nullptr);
        service_ptr_t<preferences_page> service =
            video ? static_cast<preferences_page*>(new service_impl_t<options::VideoPreferencesPage>())
                  : static_cast<preferences_page*>(new service_impl_t<options::PreferencesPage>());
        service_ptr_t<preferences_page_v3> v3;
        ASSERT_TRUE(service->service_query_t(v3));
        frame = v3->instantiate(detail::to_handle(owner), service_ptr_t<preferences_page_callback>(host));
        ASSERT_TRUE(frame.is_valid());
        HWND window = detail::to_hwnd(frame->get_wnd());
        ShowWindow(owner, SW_SHOW);
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        drv.use(window);
        drv.pump();
    }
    options::TabbedDlg& tabbed() { return *dynamic_cast<options::TabbedDlg*>(frame.get_ptr()); }
    std::vector<std::string> tab_titles() {
        HWND tabs = drv.item(r::tab_control);
        std::vector<std::string> out;
        const auto count = SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            char text[64] = {};
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }
    // Makes a tab current as a click on it does.
    void click_tab(int tab) {
        HWND tabs = drv.item(r::tab_control);
        SendMessage(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
        NMHDR header{tabs, static_cast<UINT_PTR>(r::tab_control), TCN_SELCHANGE};
        SendMessage(detail::to_hwnd(frame->get_wnd()), WM_NOTIFY, r::tab_control,
                    reinterpret_cast<LPARAM>(&header));
        drv.pump();
    }
    // Replaces an edit's text as a user does: click, select all, type.
    void retype(int id, const std::string& text) {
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
        HWND page = detail::to_hwnd(tabbed().page(tab)->get_wnd());
        drv.use(page);
        return page;
    }

    // Every test's clock starts past the last one's: the drop-downs share
    // the tick their last menu closed at, and a clock that started over
    // would read it as a moment ago.
    static uint64_t next_start() {
        static uint64_t start = 5'000'000'000;
        return start += 10'000'000;
    }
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
    EXPECT_EQ(video->get_guid(), options::kVideoPreferencesPageGuid);
    EXPECT_EQ(video->get_parent_guid(), options::kPreferencesPageGuid);
    EXPECT_STREQ(main->get_name(), ::GetComponentName());
    EXPECT_STREQ(video->get_name(), "Video");
    zcl::stringLite help;
    ASSERT_TRUE(main->get_help_url(help));
    EXPECT_EQ(std::string(help.c_str()).substr(std::string(help.c_str()).size() - 6), "/help/");
}

TEST_F(PreferencesPages, TheFramesShowTheirTabsInOrder) {
    open();
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"Decoding", "Metadata", "Search", "Playlist", "Network",
                                                      "Maintenance"}));
    drv.snapshot(owner, "PreferencesPages.Main");
    frame.release();
    open(true);
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"Playback", "Window"}));
}

TEST_F(PreferencesPages, AStoredTabOutsideTheRangeOpensTheLastTab) {
    const struct {
        unsigned stored;
        int shown;
    } cases[] = {{9u, 5}, {UINT_MAX, 5}, {1u << 31, 5}, {2u, 2}, {0u, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        options::OptionsDlgTab().set(c.stored);
        open();
        EXPECT_EQ(SendMessage(drv.item(r::tab_control), TCM_GETCURSEL, 0, 0), c.shown);
        EXPECT_TRUE(IsWindowVisible(detail::to_hwnd(tabbed().page(c.shown)->get_wnd())));
        frame.release();
        drv.pump();
    }
}

TEST_F(PreferencesPages, TheStateAlwaysCarriesDarkModeAndTheCurrentTabAgainCallsNothing) {
    options::OptionsDlgTab().set(4);
    open();
    EXPECT_EQ(frame->get_state(), preferences_state::dark_mode_supported) << "opening changes nothing";
    const int calls = host->calls;
    click_tab(4);
    EXPECT_EQ(host->calls, calls) << "the current tab again";
    click_tab(5);
    EXPECT_EQ(host->calls, calls + 1);
    EXPECT_EQ(options::OptionsDlgTab().get(), 5u) << "remembered";
    EXPECT_NE(frame->get_state() & preferences_state::dark_mode_supported, 0u);
}

TEST_F(PreferencesPages, ApplyFollowsTheCurrentTab) {
    settings::net_proxy_type.set(inet::ProxyType::http);
    options::OptionsDlgTab().set(4);
    open();
    use_tab(4);
    retype(r::nw_port, "8080");
    drv.pump();
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    drv.use(detail::to_hwnd(frame->get_wnd()));
    click_tab(5);
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u) << "the Maintenance tab has nothing changed";
    frame->apply();
    EXPECT_EQ(settings::net_proxy_port.get(), 80u) << "the Network edit waits for its tab";
    click_tab(4);
    EXPECT_NE(frame->get_state() & options::kChanged, 0u) << "the edit was kept";
    frame->apply();
    EXPECT_EQ(settings::net_proxy_port.get(), 8080u);
}

TEST_F(PreferencesPages, ARecentMaintenanceRequestStartsTheDownloadAndAnOldOneOnlySwitches) {
    const struct {
        int64_t age; // seconds; -1: a request for the tab only (time 0)
        int downloads;
    } cases[] = {{0, 1}, {1, 1}, {2, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        record().downloads = 0;
        options::OptionsDlgTab().set(0);
        options::SetMaintenanceRequest(kFakeId, c.age < 0 ? 0 : now - c.age);
        open();
        EXPECT_EQ(SendMessage(drv.item(r::tab_control), TCM_GETCURSEL, 0, 0), 5);
        EXPECT_EQ(record().downloads, c.downloads);
        EXPECT_FALSE(options::TakeMaintenanceRequest()) << "consumed";
        frame.release();
        drv.pump();
    }
}

TEST_F(PreferencesPages, AFrameDestroyedBeforeItShowsLeavesTheRequestUntouched) {
    options::SetMaintenanceRequest(kFakeId, now);
    host = new service_impl_t<FakeHost>();
    HWND parent = make_owner();
    frame = options::CreateOptionsDlg(parent, service_ptr_t<preferences_page_callback>(host));
    frame.release();
    drv.pump();
    EXPECT_EQ(record().downloads, 0);
    EXPECT_TRUE(options::TakeMaintenanceRequest()) << "left for the next frame that shows";
    DestroyWindow(parent);
}

// ---- Network ----

class NetworkTab : public PreferencesPages {
protected:
    void open_network() {
        options::OptionsDlgTab().set(4);
        open();
        use_tab(4);
    }
};

TEST_F(NetworkTab, TheProxyControlsFollowTypeAndLogin) {
    settings::net_proxy_login.set(true);
    open_network();
    EXPECT_FALSE(drv.enabled(r::nw_server));
    EXPECT_FALSE(drv.enabled(r::nw_port));
    EXPECT_FALSE(drv.enabled(r::nw_login));
    EXPECT_TRUE(drv.enabled(r::nw_user)) << "the stored login flag decides at opening";
    EXPECT_TRUE(drv.enabled(r::nw_pass));

    drv.expect_menu([](test::Menu& m) { m.choose("SOCKS5"); });
    drv.click(r::nw_proxy_type);
    drv.pump();
    for (int id : {r::nw_server, r::nw_port, r::nw_login, r::nw_user, r::nw_pass})
        EXPECT_TRUE(drv.enabled(id)) << id;

    drv.advance(500);
    drv.expect_menu([](test::Menu& m) { m.choose("None"); });
    drv.click(r::nw_proxy_type);
    drv.pump();
    for (int id : {r::nw_server, r::nw_port, r::nw_login, r::nw_user, r::nw_pass})
        EXPECT_FALSE(drv.enabled(id)) << id;
    drv.lint_layout();
}

TEST_F(NetworkTab, ThePortIsClampedIntoItsRange) {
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
    drv.check(r::nw_store_cookies, false);
    drv.pump();
    EXPECT_FALSE(drv.enabled(r::nw_storage)) << "at once";

    const std::string agent(1 << 20, 'a');
    SetDlgItemText(drv.current(), r::nw_user_agent, agent.c_str());
    drv.pump();
    frame->apply();
    EXPECT_EQ(settings::net_user_agent.get().size(), agent.size());
    settings::net_user_agent.reset();
}

TEST_F(NetworkTab, ThePasswordIsMaskedCopiedNowhereAndExportedAsStars) {
    const std::string secret = "Zq7#secret";
    settings::net_proxy_type.set(inet::ProxyType::http);
    settings::net_proxy_login.set(true);
    open_network();
    retype(r::nw_pass, secret);
    drv.pump();
    const std::vector<clipboard_format> before = drv.clipboard();
    SetFocus(drv.item(r::nw_pass));
    drv.key("Ctrl+A");
    drv.key("Ctrl+C");
    drv.pump();
    EXPECT_EQ(drv.clipboard().size(), before.size()) << "Ctrl+C in the password box copies nothing";
    for (const clipboard_format& f : drv.clipboard())
        EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()).find(secret), std::string::npos);

    std::function<void(const acc::node&)> no_secret = [&](const acc::node& n) {
        EXPECT_EQ(n.name.find(secret), std::string::npos) << n.name;
        if (n.value) EXPECT_EQ(n.value->find(secret), std::string::npos);
        for (const acc::node& child : n.children)
            no_secret(child);
    };
    no_secret(drv.accessible_tree(drv.current()));
    drv.snapshot(owner, "NetworkTab.Password");

    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);
    util::log::TheLog().setLevel(util::log::Severity::trace);
    frame->apply();
    for (const std::string& line : util::log::TheLog().fetchNew(cursor))
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    util::log::TheLog().setLevel(util::log::Severity::info);
    EXPECT_EQ(settings::net_proxy_pass.get(), secret);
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
        std::vector<uint32_t> out;
        const auto store = drv.backend().store(owner);
        EXPECT_TRUE(store);
        if (!store) return out;
        for (const int id : {r::nw_port_label, r::nw_server_label, r::nw_user_label}) {
            RECT rc;
            GetWindowRect(drv.item(id), &rc);
            for (int y = rc.top - top.top; y < rc.bottom - top.top; ++y)
                for (int x = rc.left - top.left; x < rc.right - top.left; ++x)
                    out.push_back(store->pixels[static_cast<size_t>(y) * store->width + x]);
        }
        return out;
    };
    const std::vector<uint32_t> before = shown();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(std::count(before.begin(), before.end(), before.front()), static_cast<long>(before.size()))
        << "the labels draw text";
    SetFocus(GetDlgItem(detail::to_hwnd(frame->get_wnd()), r::tab_control));
    drv.pump();
    drv.click(r::nw_server);
    drv.pump();
    EXPECT_TRUE(shown() == before) << "the page was painted over: " << drv.snapshot(owner);
}

TEST_F(NetworkTab, ACustomResolverLeftEmptyFallsBackToNone) {
    settings::net_doh_type.set(inet::Doh::custom);
    settings::net_doh_url.set("https://127.0.0.1:8443/dns-query");
    open_network();
    EXPECT_EQ(drv.text(r::nw_doh), "https://127.0.0.1:8443/dns-query");
    drv.expect_modal(0, [](test::Driver& d) {
        SetDlgItemText(d.current(), 71, "");
        d.click(IDOK);
    });
    drv.expect_menu([](test::Menu& m) { m.choose("Custom"); });
    drv.click(r::nw_doh);
    drv.pump();
    EXPECT_EQ(drv.text(r::nw_doh), "None");
    frame->apply();
    EXPECT_EQ(settings::net_doh_type.get(), inet::Doh::none);
    EXPECT_EQ(settings::net_doh_url.get(), "");
}

// The player's folder picker as a script answers it.
class ScriptedFolderPicker : public tlyn::fileDialogProvider {
public:
    std::vector<std::string> started_in;
    std::optional<std::string> answer;

    class Setup : public tlyn::fileDialogSetup {
    public:
        explicit Setup(ScriptedFolderPicker& owner) : m_owner(owner) {}
        void setTitle(const char*) override {}
        void setMultiSelect(int) override {}
        void setFileTypes(const char*) override {}
        void setDefaultType(int) override {}
        void setDefaultExtension(const char*) override {}
        void setDirectory(const char* folder) override { m_folder = folder; }
        void setFileName(const char*) override {}
        void setParent(platform::window_handle) override {}
        void reserved() override {}
        void run(const tlyn::fileDialogNotify::ptr&) override { ADD_FAILURE() << "the picker runs modal"; }
        bool query() override { return false; }
        tlyn::array::ptr runSync() override {
            m_owner.started_in.push_back(m_folder);
            if (!m_owner.answer) return {};
            return tlyn::makeArrayFixed(std::vector<service_ptr>{tlyn::makeString(m_owner.answer->c_str())});
        }

    private:
        ScriptedFolderPicker& m_owner;
        std::string m_folder;
    };

    service_ptr setupOpen() override { return {}; }
    service_ptr setupSave() override { return {}; }
    service_ptr setupFolder() override { return new service_impl_t<Setup>(*this); }
    service_ptr setupAddLocation() override { return {}; }
    service_ptr setupSavePlaylist() override { return {}; }
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != tlyn::fileDialogProvider::class_guid) return false;
        out = static_cast<service_base*>(this);
        return true;
    }
};

TEST_F(NetworkTab, TheTemporaryFolderIsTheSystemOneOrAFolderChosenWithThePicker) {
    ScriptedFolderPicker picker;
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
    video_test::core().add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(&picker));
    settings::net_tmpdir_type.reset();
    settings::net_tmpdir_path.reset();
    open_network();
    EXPECT_EQ(drv.text(r::nw_tmpdir), "System TEMP");

    picker.answer = std::nullopt;
    drv.expect_menu([](test::Menu& m) { m.choose("Browse"); });
    drv.click(r::nw_tmpdir);
    drv.pump();
    EXPECT_EQ(drv.text(r::nw_tmpdir), "System TEMP") << "a cancelled pick changes nothing";

    picker.answer = "/tmp/x";
    drv.advance(1000);
    drv.pump();
    drv.expect_menu([](test::Menu& m) { m.choose("Browse"); });
    drv.click(r::nw_tmpdir);
    drv.pump();
    EXPECT_EQ(picker.started_in.size(), 2u);
    EXPECT_EQ(drv.text(r::nw_tmpdir), "/tmp/x");
    EXPECT_NE(frame->get_state() & options::kChanged, 0u);
    frame->apply();
    EXPECT_EQ(settings::net_tmpdir_type.get(), TempDir::custom);
    EXPECT_EQ(settings::net_tmpdir_path.get(), "/tmp/x");

    frame.release();
    drv.pump();
    settings::net_tmpdir_type.reset();
    settings::net_tmpdir_path.reset();
    video_test::core().clear_class(tlyn::fileDialogProvider::class_guid);
}

// ---- Network: the Storage menu ----

class PopupRecorder : public popup_message_v2 {
public:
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
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char on = 1;
        stream->write(&on, 1, abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};
service_factory_single_t<RememberPositions> g_remember_positions;

class StorageMenu : public NetworkTab {
protected:
    void SetUp() override {
        NetworkTab::SetUp();
        video_test::core().clear_class(popup_message_v2::class_guid);
        video_test::core().add<popup_message_v2>(service_ptr_t<popup_message_v2>(&popups));
        settings::net_store_cookies.set(true);
        clear_files();
        inet::StartManager();
    }
    void TearDown() override {
        NetworkTab::TearDown();
        inet::StopManager();
        video_test::core().clear_class(popup_message_v2::class_guid);
        clear_files();
        settings::net_store_cookies.reset();
    }
    static void clear_files() {
        std::error_code ignored;
        std::filesystem::remove_all(inet::CookiesFilePath(), ignored);
        std::filesystem::remove_all(inet::CookiesDeleteMarkerPath(), ignored);
    }
    static void write_cookies() {
        std::filesystem::create_directories(std::filesystem::path(inet::CookiesFilePath()).parent_path());
        std::ofstream(inet::CookiesFilePath(), std::ios::binary) << "a.test\tTRUE\t/\tTRUE\t0\ta\t1\r\n";
    }
    // Opens the menu with a click on the button; the script sees it.
    void menu(std::function<void(test::Menu&)> script) {
        drv.expect_menu(std::move(script));
        drv.click(r::nw_storage);
        drv.pump();
    }
    static std::vector<test::menu_item_state> items(bool file, bool pending) {
        return {{.text = "Modify"},
                {.text = "Locate", .grayed = !file},
                {.text = "Delete", .grayed = !file, .checked = pending}};
    }
    uint32_t state() { return frame->get_state() & (options::kChanged | options::kNeedsRestart); }

    service_impl_single_t<PopupRecorder> popups;
};

TEST_F(StorageMenu, WithoutAFileOnlyModifyIsOfferedAndOpensTheEmptyEditor) {
    open_network();
    HWND storage = drv.item(r::nw_storage);
    EXPECT_EQ(GetWindowLongPtr(storage, GWL_STYLE) & BS_TYPEMASK, BS_SPLITBUTTON);
    BUTTON_SPLITINFO split;
    split.mask = BCSIF_STYLE;
    SendMessage(storage, BCM_GETSPLITINFO, 0, reinterpret_cast<LPARAM>(&split));
    EXPECT_EQ(split.uSplitStyle, BCSS_NOSPLIT) << "one click target";
    drv.snapshot(owner, "StorageMenu.Page");
    RECT button{};
    GetWindowRect(drv.item(r::nw_storage), &button);
    menu([&](test::Menu& m) {
        EXPECT_EQ(m.items(), items(false, false));
        const auto open = detail::open_menus();
        ASSERT_FALSE(open.empty());
        RECT shown{};
        GetWindowRect(open.front().second, &shown);
        EXPECT_EQ(shown.left, button.left) << "at the button's lower-left corner";
        EXPECT_EQ(shown.top, button.bottom);
        drv.snapshot(nullptr, "StorageMenu.Menu");
        drv.expect_modal(inet::kEditorDialog, [](test::Driver& d) {
            EXPECT_TRUE(d.rows(inet::kEditorList).empty());
            SetWindowPos(d.current(), nullptr, 0, 0, 1300, 500, SWP_NOMOVE | SWP_NOZORDER);
            d.click(IDCANCEL);
        });
        m.choose("Modify");
    });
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
    EXPECT_EQ(state(), options::kChanged | options::kNeedsRestart);
    menu([](test::Menu& m) {
        EXPECT_EQ(m.items(), items(true, true)) << "checked while pending";
        m.choose("Delete");
    });
    EXPECT_EQ(state(), 0u);
    menu([](test::Menu& m) { m.choose("Delete"); });
    frame.release();
    drv.pump();
    EXPECT_FALSE(std::filesystem::exists(inet::CookiesDeleteMarkerPath())) << "closed without Apply";

    open_network();
    menu([](test::Menu& m) { m.choose("Delete"); });
    frame->apply();
    EXPECT_TRUE(std::filesystem::exists(inet::CookiesDeleteMarkerPath()));
    EXPECT_EQ(state(), options::kChanged | options::kNeedsRestart) << "still pending after Apply";
    std::filesystem::remove(inet::CookiesDeleteMarkerPath());
    frame->apply();
    EXPECT_TRUE(std::filesystem::exists(inet::CookiesDeleteMarkerPath())) << "written again";
    EXPECT_TRUE(std::filesystem::exists(inet::CookiesFilePath())) << "removed only at the next start";
    EXPECT_TRUE(popups.shown.empty());
}

TEST_F(StorageMenu, AMarkerThatCannotBeMadeIsReportedAndTheRemovalStaysPending) {
    write_cookies();
    // A folder in the marker's place: root writes into read-only folders.
    std::filesystem::create_directories(inet::CookiesDeleteMarkerPath());
    open_network();
    menu([](test::Menu& m) { m.choose("Delete"); });
    frame->apply();
    EXPECT_EQ(popups.shown, std::vector<std::string>{
                                "Information|Could not schedule cookie file deletion: Is a directory"});
    EXPECT_EQ(state(), options::kChanged | options::kNeedsRestart);
}

TEST_F(StorageMenu, LocateAsksTheFileManagerToShowTheFile) {
    write_cookies();
    logind_test::private_bus bus;
    const std::filesystem::path record = std::filesystem::path(bus.folder) / "shown.txt";
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = old_bus ? old_bus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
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
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
        said += c;
    ::close(out[0]);
    ASSERT_EQ(said, "ready\n");

    open_network();
    menu([](test::Menu& m) { m.choose("Locate"); });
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
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp'\nmv '"
               << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = old_bus ? old_bus : "";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    open_network();
    menu([](test::Menu& m) { m.choose("Locate"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::setenv("PATH", old_path.c_str(), 1);
    if (old_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    std::ifstream in(record);
    std::string count, folder;
    std::getline(in, count);
    std::getline(in, folder);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(folder, std::filesystem::path(inet::CookiesFilePath()).parent_path().string());
    std::filesystem::remove_all(bin);
}

// ---- Maintenance ----

class MaintenanceTab : public PreferencesPages {
protected:
    options::MaintenancePage& open_maintenance() {
        options::OptionsDlgTab().set(5);
        open();
        use_tab(5);
        return *dynamic_cast<options::MaintenancePage*>(tabbed().page(5));
    }
    int fake_row(options::MaintenancePage& page) {
        for (std::size_t i = 0; i < page.rows().size(); ++i)
            if (page.rows()[i].name == "fakeprog") return static_cast<int>(i);
        return -1;
    }
};

TEST(StatusReport, PutsEachMessageIndentedUnderItsName) {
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
    ASSERT_EQ(ui::S_OK, list->get_accDescription(ui::child_variant(row + 1), &description));
    EXPECT_EQ(description, "fakeprog (system): 1.2.3");
    EXPECT_FALSE(drv.visible(r::mt_restart_text));
    drv.snapshot(owner, "MaintenanceTab.List");
    drv.lint_layout();
}

TEST_F(MaintenanceTab, ASourceChangedInTheRowMenuRefreshesTheRowAndAsksForARestart) {
    options::MaintenancePage& page = open_maintenance();
    const int row = fake_row(page);
    ASSERT_GE(row, 0);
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
    EXPECT_EQ(state & (options::kChanged | options::kNeedsRestart | options::kResettable),
              options::kChanged | options::kNeedsRestart | options::kResettable);
    EXPECT_TRUE(drv.visible(r::mt_restart_text)) << "the restart notice";

    drv.expect_menu([](test::Menu& m) {
        EXPECT_FALSE(m.items().back().grayed);
        m.choose("Reset");
    });
    page.show_row_menu(row, POINT{10, 10});
    drv.pump();
    EXPECT_EQ(drv.cells(r::mt_list)[static_cast<size_t>(row)][1], "System");
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    EXPECT_FALSE(drv.visible(r::mt_restart_text));
}

TEST_F(MaintenanceTab, AnotherLanguageShowsTheRestartNoticeAndTheCurrentOneHidesIt) {
    video_test::TestDir dir;
    module_component_client_get(false).set_library_path((dir / "tam_deridod.so").c_str(), "tam_deridod");
    std::ofstream(dir / "tam_deridod.qe.lang") << "92\tWEXOZU\n94\tqe\n99\tTestese\n";
    TheMultiLanguage().Reload();
    const auto& languages = TheMultiLanguage().Languages();
    ASSERT_GE(languages.size(), 2u);
    const int current = static_cast<int>(TheMultiLanguage().CurrentIndex());
    const int other = current == 0 ? 1 : 0;

    open_maintenance();
    EXPECT_FALSE(drv.visible(r::mt_restart_text));
    const int calls = host->calls;
    drv.select(r::mt_language, languages[static_cast<size_t>(other)].name);
    drv.pump();
    EXPECT_GT(host->calls, calls) << "the host is told";
    EXPECT_EQ(frame->get_state() & (options::kChanged | options::kNeedsRestart),
              options::kChanged | options::kNeedsRestart);
    EXPECT_TRUE(drv.visible(r::mt_restart_text));
    drv.select(r::mt_language, languages[static_cast<size_t>(current)].name);
    drv.pump();
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    EXPECT_FALSE(drv.visible(r::mt_restart_text));

    frame.release();
    drv.pump();
    module_component_client_get(false).set_library_path("", "");
    TheMultiLanguage().Reload();
}

TEST_F(MaintenanceTab, TheApiKeyIsMaskedAndAppliedUnchanged) {
    const std::string key = "AIzaKEY-0123456789_xyz";
    settings::yt_api_key.set(key);
    open_maintenance();
    SetFocus(drv.item(r::mt_api_key));
    const std::vector<clipboard_format> before = drv.clipboard();
    drv.key("Ctrl+A");
    drv.key("Ctrl+C");
    drv.pump();
    for (const clipboard_format& f : drv.clipboard())
        EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()).find(key), std::string::npos);
    EXPECT_EQ(drv.clipboard().size(), before.size());
    std::function<void(const acc::node&)> no_key = [&](const acc::node& n) {
        EXPECT_EQ(n.name.find(key), std::string::npos) << n.name;
        if (n.value) EXPECT_EQ(n.value->find(key), std::string::npos);
        for (const acc::node& child : n.children)
            no_key(child);
    };
    no_key(drv.accessible_tree(drv.current()));
    drv.snapshot(owner, "MaintenanceTab.ApiKey");
    EXPECT_EQ(frame->get_state() & options::kChanged, 0u);
    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);
    util::log::TheLog().setLevel(util::log::Severity::trace);
    frame->apply();
    for (const std::string& line : util::log::TheLog().fetchNew(cursor))
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    util::log::TheLog().setLevel(util::log::Severity::info);
    EXPECT_EQ(settings::yt_api_key.get(), key);
    EXPECT_EQ(record().applies, 1);
    settings::yt_api_key.reset();
}

} // namespace
