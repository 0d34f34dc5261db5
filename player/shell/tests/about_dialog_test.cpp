// The About box met as a user meets it: opened through the Help command,
// its logo clicked, its links clicked and entered, closed in each way. The
// desktop's opener is a stand-in xdg-open on PATH that writes down what it
// was given; web addresses go to a recording opener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/tests/support/startup_test_support.h"
#include "player/shell/about/about_dialog.h"
#include "player/shell/res/about_resources.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"

namespace {

namespace fs = std::filesystem;
namespace r = tlyn_shell::res;
using tlyn_shell::about_dialog_window;

class recording_opener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

// The main loop's registry, with what it was told written down.
class recording_registry : public modeless_dialog_registry {
public:
    void add_modeless_dialog(platform::window_handle window) override {
        tlyn_core::add_modeless_dialog(window);
        live.push_back(window);
    }
    void remove_modeless_dialog(platform::window_handle window) override {
        tlyn_core::remove_modeless_dialog(window);
        std::erase(live, window);
    }
    std::vector<platform::window_handle> live;
};

// A core whose main window is the test's.
class core_with_window : public tam_testing::test_core_api {
public:
    core_window_handle get_main_window() override { return main_window; }
    core_window_handle main_window{};
};

ui::LRESULT owner_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

const std::vector<GUID>& program_classes() {
    static const std::vector<GUID> classes = {popup_message_service::class_guid, popup_message_v2::class_guid,
                                              command_locator::class_guid, mainmenu_commands::class_guid,
                                              main_thread_queue::class_guid};
    return classes;
}

class AboutDialog : public ::testing::Test {
protected:
    AboutDialog() {
        char pattern[] = "/tmp/tam_about_XXXXXX";
        folder = ::mkdtemp(pattern);
        config_store_impl::options opts;
        opts.folder = folder;
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        m_saved = g_core_api;
        g_core_api = &core;
        m_services_before = services_available;
        services_available = true;
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            for (const GUID& cls : program_classes())
                if (f->get_class_guid() == cls) core.add_factory(f);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        core.add<console_sink>(service_ptr_t<console_sink>(&console));
        core.add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
        core.add<modeless_dialog_registry>(service_ptr_t<modeless_dialog_registry>(&registry));
        m_callbacks = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        drv.set_pretranslate([](ui::MSG& m) {
            platform::message msg = ui::to_message(m);
            tlyn_core::pretranslate_message(msg);
            return true;
        });
        // The desktop's opener: writes its one argument to opened.txt.
        fs::create_directories(folder + "/bin");
        const std::string script = folder + "/bin/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << folder << "/opened.txt'\n";
        ::chmod(script.c_str(), 0755);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        ::setenv("PATH", (folder + "/bin:" + m_path).c_str(), 1);
        ui::WNDCLASS wc;
        wc.lpfnWndProc = owner_proc;
        wc.lpszClassName = "AboutDemoMain";
        ui::RegisterClass(&wc);
        main = ui::CreateWindowEx(0, "AboutDemoMain", "tamberlyne", ui::WS_POPUP | ui::WS_VISIBLE, 40, 40,
                                  640, 400, nullptr, nullptr, nullptr, nullptr);
        core.main_window = tlyn_shell::handle_of(main);
        program = folder + "/program";
        fs::create_directories(program);
        tlyn_shell::set_about_program_folder(program);
    }
    ~AboutDialog() override {
        if (ui::HWND open = about_dialog_window()) ui::DestroyWindow(open);
        for (tlyn_shell::popup_window* popup : tlyn_shell::popup_window::open_windows())
            ui::DestroyWindow(tlyn_shell::hwnd_of(popup->handle()));
        drv.pump();
        core.main_window = {};
        ui::DestroyWindow(main);
        drv.pump();
        tlyn_shell::set_about_program_folder({});
        ::setenv("PATH", m_path.c_str(), 1);
        m_callbacks.reset();
        core.clear();
        store.release();
        g_core_api = m_saved;
        services_available = m_services_before;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Help → About, as the menu runs it.
    void choose_about() {
        ASSERT_TRUE(mainmenu_commands::g_execute(tlyn_shell::guid_command_about));
        drv.pump();
        ASSERT_NE(about_dialog_window(), nullptr);
        drv.use(about_dialog_window());
    }
    void click_logo(int times) {
        for (int i = 0; i < times; ++i)
            drv.click(r::about_logo_control);
    }
    std::vector<std::string> opened_files() {
        std::vector<std::string> lines;
        std::ifstream in(folder + "/opened.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The information popups open now.
    std::vector<std::string> information_popups() {
        std::vector<std::string> texts;
        for (tlyn_shell::popup_window* popup : tlyn_shell::popup_window::open_windows())
            if (popup->title() == "Information") texts.push_back(popup->text());
        return texts;
    }
    // The user reads the popups and closes them; the About box is current
    // again.
    void dismiss_popups() {
        for (tlyn_shell::popup_window* popup : tlyn_shell::popup_window::open_windows())
            ui::DestroyWindow(tlyn_shell::hwnd_of(popup->handle()));
        drv.pump();
        if (about_dialog_window()) drv.use(about_dialog_window());
    }
    // Focuses the link control (its first link) and moves Tab times.
    void focus_link(int index) {
        ui::SetFocus(drv.item(r::about_links));
        drv.pump();
        for (int i = 0; i < index; ++i)
            drv.key("Tab");
    }
    bool registered(ui::HWND dialog) {
        const platform::window_handle handle = tlyn_shell::handle_of(dialog);
        return std::count(registry.live.begin(), registry.live.end(), handle) == 1;
    }

    core_with_window core;
    service_impl_single_t<tam_testing::captured_console> console;
    service_impl_single_t<recording_opener> opener;
    service_impl_single_t<recording_registry> registry;
    service_ptr_t<config_store_impl> store;
    ui::test::Driver drv;
    std::string folder;
    std::string program;
    ui::HWND main = nullptr;

private:
    core_api_interface* m_saved = nullptr;
    bool m_services_before = false;
    std::string m_path;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> m_callbacks;
};

TEST_F(AboutDialog, ChoosingAboutTwiceShowsOneDialogWithTheVersion) {
    choose_about();
    ui::HWND first = about_dialog_window();
    EXPECT_EQ(drv.text(r::about_version), "tamberlyne v2.25.10 [x64]");
    EXPECT_EQ(drv.title(), "About tamberlyne");
    EXPECT_TRUE(tlyn_shell::about_dialog_has_logo());
    ui::HWND other = ui::CreateWindowEx(0, "Static", "elsewhere", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 50, 50,
                                        nullptr, nullptr, nullptr, nullptr);
    ui::SetActiveWindow(other);
    drv.pump();
    choose_about();
    EXPECT_EQ(about_dialog_window(), first);
    EXPECT_EQ(ui::GetActiveWindow(), first);
    ui::DestroyWindow(other);
    drv.lint_layout();
}

TEST_F(AboutDialog, SevenLogoClicksSwitchDebugModeOnceUntilReopened) {
    using texts = std::vector<std::string>;
    choose_about();
    click_logo(6);
    EXPECT_EQ(store->getConfigInt("core.debugMode", 0), 0);
    EXPECT_TRUE(information_popups().empty());
    click_logo(1);
    EXPECT_EQ(store->getConfigInt("core.debugMode", 0), 1);
    EXPECT_EQ(information_popups(), (texts{"Debug features are now enabled."}));
    dismiss_popups();
    // The fourteenth click does nothing more.
    click_logo(7);
    EXPECT_EQ(store->getConfigInt("core.debugMode", 0), 1);
    EXPECT_TRUE(information_popups().empty());
    drv.click(ui::IDOK);
    EXPECT_EQ(about_dialog_window(), nullptr);
    choose_about();
    click_logo(7);
    EXPECT_EQ(store->getConfigInt("core.debugMode", 0), 0);
    EXPECT_EQ(information_popups(), (texts{"Debug features are now disabled."}));
}

TEST_F(AboutDialog, TheLicenceLinkOpensTheLocalFileOrElseTheLicencePageSetting) {
    choose_about();
    // No doc/license.html and no address set: nothing opens, one line says why.
    focus_link(0);
    drv.key("Enter");
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(console.take().size(), 1u);
    store->setConfigString("core.about.licensePage", "https://licence.example/");
    drv.use(about_dialog_window());
    focus_link(0);
    drv.key("Enter");
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://licence.example/"}));
    // With the file beside the program, a click on the link opens the file.
    fs::create_directories(program + "/doc");
    std::ofstream(program + "/doc/license.html") << "<html></html>";
    ui::HWND links = drv.item(r::about_links);
    ui::RECT rc;
    ui::GetClientRect(links, &rc);
    drv.mouse_move(links, 4, rc.bottom / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    ASSERT_TRUE(startup_test::wait_until([&] { return !opened_files().empty(); }, 20));
    EXPECT_EQ(opened_files(), (std::vector<std::string>{program + "/doc/license.html"}));
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(AboutDialog, EnterOnTheOtherLinksOpensOnlyHttpsAddresses) {
    store->setConfigString("core.about.homePage", "https://home.example/");
    store->setConfigString("core.about.morePage", "http://more.example/");
    choose_about();
    focus_link(1);
    drv.key("Enter");
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://home.example/"}));
    drv.key("Tab");
    drv.key("Enter");
    EXPECT_EQ(opener.opened.size(), 1u);
    const std::vector<std::string> lines = console.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("http://more.example/"), std::string::npos);
}

TEST_F(AboutDialog, ADamagedOrMissingLogoOpensTheDialogWithoutOne) {
    static const unsigned char damaged[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    r::data_resource original;
    ASSERT_TRUE(r::load_resource_ex(r::about_logo, r::about_logo_type, original));
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "damaged");
        r::replace_data_resource(r::about_logo, r::about_logo_type, missing ? nullptr : damaged,
                                 sizeof damaged);
        choose_about();
        EXPECT_FALSE(tlyn_shell::about_dialog_has_logo());
        EXPECT_EQ(drv.text(r::about_version), "tamberlyne v2.25.10 [x64]");
        drv.click(ui::IDOK);
        EXPECT_EQ(about_dialog_window(), nullptr);
    }
    r::replace_data_resource(r::about_logo, r::about_logo_type, original.data, original.size);
}

TEST_F(AboutDialog, OkCancelAndTheCaptionsCloseDestroyItAndUnregisterIt) {
    struct way {
        const char* what;
        void (*close)(ui::test::Driver&, ui::HWND);
    } ways[] = {
        {"OK", [](ui::test::Driver& d, ui::HWND) { d.click(ui::IDOK); }},
        {"Escape (Cancel)", [](ui::test::Driver& d, ui::HWND) { d.key("Escape"); }},
        {"the caption's close",
         [](ui::test::Driver& d, ui::HWND w) {
             ui::PostMessage(w, ui::WM_CLOSE, 0, 0);
             d.pump();
         }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.what);
        choose_about();
        ui::HWND dialog = about_dialog_window();
        EXPECT_TRUE(registered(dialog));
        w.close(drv, dialog);
        EXPECT_FALSE(ui::IsWindow(dialog));
        EXPECT_EQ(about_dialog_window(), nullptr);
        EXPECT_TRUE(registry.live.empty());
    }
}

TEST_F(AboutDialog, AnIndexOtherThanZeroIsTheFatalCheck) {
    service_ptr_t<mainmenu_commands> set;
    uint32_t index = 99;
    ASSERT_TRUE(command_locator::get()->find_main_command(tlyn_shell::guid_command_about, set, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set->command_count(), 1u);
    EXPECT_EQ(set->sort_priority(), 0xFFFFFFFFu);
    EXPECT_EQ(set->parent_group(),
              (GUID{0xE55F8D65, 0xAE51, 0x47BF, {0x99, 0xF9, 0xBB, 0x11, 0x34, 0x21, 0xCB, 0x19}}));
    EXPECT_DEATH(set->command_guid(1), "about command");
    EXPECT_DEATH(set->execute_command(1, {}), "about command");
}

// ---- Demonstration ----

TEST_F(AboutDialog, UiAboutDialogDemo) {
    choose_about();
    focus_link(1);
    drv.snapshot(about_dialog_window(), "UiAboutDialogAloneDemo");
    drv.lint_layout();
    click_logo(7);
    drv.snapshot(nullptr, "UiAboutDebugModeDemo");
    EXPECT_EQ(information_popups().size(), 1u);
}

} // namespace
