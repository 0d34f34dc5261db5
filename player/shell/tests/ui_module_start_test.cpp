// Choosing and starting the user-interface module with test modules
// registered in the process, a configuration store on a temporary folder and
// the driver's window session, in which the module question is the dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "platform/shared/crash_info.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/ui/popup_window.h"
#include "player/shell/ui/ui_config_fallback.h"
#include "player/shell/ui/ui_module_dialog.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/ui/user_interface.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

using namespace tlyn_shell;

namespace {

constexpr GUID guid_of(uint32_t n) {
    return GUID{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
}
constexpr GUID std_guid = standard_user_interface_guid;
// A module with this identity gets neither the bridge nor the shell hook even at level 1, where
// another module would get one of them; the media key table below checks that.
constexpr GUID own_media_keys_guid = {
    0xF12D0A24, 0xA8A4, 0x4618, {0x96, 0x59, 0x6F, 0x66, 0xDE, 0x06, 0x75, 0x24}};

// A configuration manager that counts its references and answers one
// colour.
class test_manager final : public ui_config_manager {
public:
    explicit test_manager(uint32_t color) : m_color(color) {}
    // Counting never deletes, because the manager is a member of its test module. Its count can
    // therefore still be read after the last holder has let go.
    int add_ref() noexcept override { return ++refs; }
    int release() noexcept override { return --refs; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != ui_config_manager::class_guid) return false;
        out = this;
        return true;
    }
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    bool query_color(const GUID&, uint32_t& out) override {
        out = m_color;
        return true;
    }
    // No font is offered, so a caller has to cope with null here.
    ui::font_tag* query_font(const GUID&) override { return nullptr; }

    // Starts at 0 because the owning module does not count itself; a value of 1 means exactly one
    // outside holder.
    std::atomic<int> refs{0};

private:
    uint32_t m_color;
};

// A module answering the interface versions up to `level` (1 to 4), with
// counted references and a record of how it was started.
class test_module final : public user_interface_v4 {
public:
    // The object is a user_interface_v4 in C++ whatever the level; the level limits just what
    // service_query admits to. A default of 4 shows all versions and an empty capability list.
    test_module(std::string name, GUID guid, int level = 4, std::vector<GUID> capabilities = {})
        : m_name(std::move(name)), m_guid(guid), m_level(level), m_caps(std::move(capabilities)) {}

    int add_ref() noexcept override { return ++refs; }
    // Reaching 0 does not free the module, since the fixture's unique_ptr owns it. Tests compare
    // the count with 1, the registry's own reference.
    int release() noexcept override { return --refs; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        const GUID chain[] = {user_interface::class_guid, user_interface_v2::class_guid,
                              user_interface_v3::class_guid, user_interface_v4::class_guid};
        // Walks the versions from oldest to newest and stops at the level. Level 2 answers
        // user_interface and user_interface_v2, and refuses the third and fourth.
        for (int i = 0; i < m_level; ++i) {
            if (guid == chain[i]) {
                out = static_cast<service_base*>(this);
                return true;
            }
        }
        return false;
    }

    const char* get_name() override { return m_name.c_str(); }
    // The older entry point carries no flags, so 0 is recorded, and the false marks that init_ex
    // was not the way in.
    core_window_handle init(user_interface_hook hook) override { return start(hook, 0, false); }
    core_window_handle init_ex(user_interface_hook hook, uint32_t flags) override {
        return start(hook, flags, true);
    }
    void shutdown() override { ++shutdowns; }
    void activate() override {}
    void hide() override {}
    bool is_visible() override { return true; }
    GUID get_guid() override { return m_guid; }
    void override_status_text(const char*) override {}
    void revert_status_text() override {}
    void show_now_playing() override {}
    bool query_capability(const GUID& capability) override {
        return std::find(m_caps.begin(), m_caps.end(), capability) != m_caps.end();
    }
    // Hands out the module's own member, so the pointer is valid for as long as the module lives,
    // and holders show up in manager.refs.
    service_ptr_t<ui_config_manager> create_config_manager() override { return &manager; }

    std::atomic<int> refs{0};
    test_manager manager{0x123456};
    bool return_null = false;
    int inits = 0;
    int shutdowns = 0;
    bool started_through_init_ex = false;
    uint32_t flags = 0;
    // The colour asked for inside init through the ui_config_manager class.
    uint32_t color_seen_in_init = 0;
    bool hook_given = false;
    user_interface_hook hook = nullptr;
    // Opens a layer window titled with the name as its main window.
    bool real_window = false;
    ui::HWND window = nullptr;

private:
    // Both entry points end here. It first records how the module was started, then asks for the
    // text colour, and decides about the window last, so a start that is made to fail still leaves
    // its records.
    core_window_handle start(user_interface_hook hook, uint32_t f, bool ex) {
        ++inits;
        flags = f;
        started_through_init_ex = ex;
        hook_given = hook != nullptr;
        this->hook = hook;
        service_ptr_t<ui_config_manager> config;
        // Goes through the service registry and not to its own manager member, which shows whether
        // the module's manager was already in place when init ran. Without an answer the colour
        // stays 0.
        if (std_api_try_get(config)) config->query_color(ui_config_colors::text, color_seen_in_init);
        if (return_null) return {};
        // A made-up handle that is not zero and differs per module, for tests that need a
        // successful start but no window.
        if (!real_window) return core_window_handle{0x4000 + m_guid.Data1};
        // Needs the window class to be registered by the test beforehand.
        window = ui::CreateWindowEx(0, "UiModuleDemoMain", m_name.c_str(), ui::WS_POPUP | ui::WS_VISIBLE, 200,
                                    150, 640, 480, nullptr, nullptr, nullptr, nullptr);
        return handle_of(window);
    }

    std::string m_name;
    GUID m_guid;
    int m_level;
    std::vector<GUID> m_caps;
};

// Leaves every message to the default handling, which is enough for a window that has to exist and
// keep its title.
ui::LRESULT plain_window(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// References are not counted because the objects live on a test's stack. A test that registers one
// has to clear the class from the registry before the object goes out of scope.
class test_version final : public componentversion {
public:
    test_version(std::string name, std::string version)
        : m_name(std::move(name)), m_version(std::move(version)) {}
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        if (guid != componentversion::class_guid) return false;
        out = this;
        return true;
    }
    void get_file_name(zcl::string_base& out) override { out.set_bounded("tam_x.so"); }
    void get_component_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    void get_component_version(zcl::string_base& out) override { out.set_bounded(m_version.c_str()); }
    void get_about_message(zcl::string_base& out) override { out.set_bounded(""); }

private:
    std::string m_name, m_version;
};

// Counts the requests without touching any real keys. use_uvc is the setting that the start reads
// through bridge_enabled, so a test can switch it per case.
class recording_media_keys final : public ui_media_keys {
public:
    void start_bridge() override { ++bridge_started; }
    void register_shell_hook() override { ++shell_hook_asked; }
    bool bridge_enabled() override { return use_uvc; }
    int bridge_started = 0;
    int shell_hook_asked = 0;
    bool use_uvc = true;
};

class UiModuleStart : public ::testing::Test {
protected:
    UiModuleStart() {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/tam_ui_module_XXXXXX";
        folder = ::mkdtemp(pattern);
        core.profile_path = folder;
        config_store_impl::options opts;
        opts.folder = folder;
        // Runs posted work at once on the calling thread, so the store does not wait for a message
        // loop.
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        core.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        core.add<console_sink>(service_ptr_t<console_sink>(&console));
        // Copies only the config manager factories out of the process-wide list, so the tests meet
        // the real service for that class while the modules are their own.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == ui_config_manager::class_guid) core.add_factory(f);
        // The core pointer is global to the process. The earlier value is kept here and put back
        // by the destructor.
        m_saved = g_core_api;
        g_core_api = &core;
        services_available = true;
        set_ui_media_keys(&keys);
        // Fixes the question to the dialog, so the result does not depend on what the automatic
        // choice would find.
        set_ui_module_question(ui_module_question::dialog);
        // Process-wide state again: a test that left safe mode on would otherwise change the next
        // one.
        tlyn_core::g_startup_state().safe_mode = false;
    }
    ~UiModuleStart() override {
        // Comes first, while the registry is still installed and the modules still exist, since
        // the start-up state may hold references to them.
        reset_ui_module_state();
        set_ui_media_keys(nullptr);
        set_ui_module_question(ui_module_question::automatic);
        g_core_api = m_saved;
        std::error_code ec;
        // The error_code form does not throw, which matters inside a destructor; a folder that
        // cannot be removed is left behind.
        std::filesystem::remove_all(folder, ec);
    }

    // The returned reference stays valid when more modules are added, because the vector moves the
    // unique_ptrs and not the modules. Registration order is kept and matters to the tests of the
    // fallback.
    test_module& add_module(const std::string& name, GUID guid, int level = 4, std::vector<GUID> caps = {}) {
        modules.push_back(std::make_unique<test_module>(name, guid, level, std::move(caps)));
        core.add<user_interface>(service_ptr_t<user_interface>(modules.back().get()));
        return *modules.back();
    }
    // Throws when the name is unknown, so a misspelt name ends the test with a message and not
    // with a bad reference.
    test_module& module(const std::string& name) {
        for (auto& m : modules)
            if (m->get_name() == name) return *m;
        throw std::logic_error("no module " + name);
    }
    // The list of known modules is kept in guid_less order, and vectors compare element by
    // element, so expected lists have to be put in the same order.
    static std::vector<GUID> sorted(std::vector<GUID> list) {
        std::sort(list.begin(), list.end(), zcl::guid_less());
        return list;
    }

    // Declared so that the registry goes first and the driver last.
    ui::test::Driver drv;
    std::vector<std::unique_ptr<test_module>> modules;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::captured_console> console;
    recording_media_keys keys;
    service_ptr_t<config_store_impl> store;
    std::string folder;
    // Holds references to the modules, the queue and the console, so it has to be destroyed before
    // them; members go in reverse order of declaration.
    tam_testing::test_core_api core;

private:
    core_api_interface* m_saved = nullptr;
};

TEST_F(UiModuleStart, OneModuleAndAnEmptyListStartsWithoutAQuestion) {
    test_module& only = add_module("Only", guid_of(1));
    const core_window_handle window = user_interface_init(0);
    EXPECT_EQ(window.value, 0x4001u);
    EXPECT_EQ(only.inits, 1);
    // The module was not known before, but with nothing else to choose from it is stored as known
    // and as the choice without asking.
    EXPECT_EQ(cfg_known_ui_modules_get(), std::vector<GUID>{guid_of(1)});
    EXPECT_EQ(cfg_ui_module_get(), guid_of(1));
    EXPECT_EQ(current_user_interface().get_ptr(), static_cast<user_interface*>(&only));
}

// Two modules the profile knows, a third new one: the question lists all
// three by name in natural order, the stored one selected, the focus in the
// list.
class UiModuleQuestion : public UiModuleStart {
protected:
    UiModuleQuestion() {
        add_module("UI 10", guid_of(10));
        add_module("Alpha", guid_of(3));
        add_module("UI 2", guid_of(2));
        // "UI 2" is left out, and one unknown module among the installed ones is enough to bring
        // up the question.
        cfg_known_ui_modules_set(sorted({guid_of(10), guid_of(3)}));
        cfg_ui_module_set(guid_of(10));
    }
    void expect_rows(ui::test::Driver& d) {
        // Natural order compares the numbers as numbers, so "UI 2" comes before "UI 10"; plain
        // text order would swap them. The stored module, "UI 10", is therefore row 2.
        EXPECT_EQ(d.rows(res::ui_module_list), (std::vector<std::string>{"Alpha", "UI 2", "UI 10"}));
        EXPECT_EQ(d.list(res::ui_module_list).selected(), std::vector<int>{2});
        EXPECT_EQ(d.focus(), res::ui_module_list);
    }
    const std::vector<GUID> all = sorted({guid_of(10), guid_of(3), guid_of(2)});
};

TEST_F(UiModuleQuestion, OkStoresTheSelectedModuleAndEveryKnownOne) {
    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) {
        expect_rows(d);
        // Row 1 is "UI 2", the new module, so both the choice and the list of known modules
        // change.
        d.list(res::ui_module_list).select(1);
        d.click(ui::IDOK);
    });
    user_interface_init(0);
    EXPECT_EQ(cfg_ui_module_get(), guid_of(2));
    EXPECT_EQ(cfg_known_ui_modules_get(), all);
    EXPECT_EQ(module("UI 2").inits, 1);
}

// In dark mode the question is asked in a dark dialog.
TEST_F(UiModuleQuestion, InDarkModeTheQuestionIsDark) {
    static dark_test::switchable_config config; // outlive the registry
    static dark_test::hooks_service hooks(&config);
    config.dark = true;
    core.add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    bool dark = false;
    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) {
        // The probe needs the live dialog, so its result is copied out here and checked after the
        // start has returned.
        dark = dark_colors_probe(d.current());
        d.click(ui::IDOK);
    });
    user_interface_init(0);
    EXPECT_TRUE(dark);
    EXPECT_EQ(hooks.made, 1);
    EXPECT_TRUE(config.callbacks.empty()) << "the hooks end with the dialog";
}

TEST_F(UiModuleQuestion, ADoubleClickOrEnterOnARowChoosesIt) {
    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) {
        // Two selections of the same row right after each other make the double click. Row 0 is
        // "Alpha", whose identity is guid_of(3).
        d.list(res::ui_module_list).select(0);
        d.list(res::ui_module_list).select(0);
    });
    // Asks the question without starting a module; true means that a choice was made and stored.
    EXPECT_TRUE(check_new_modules());
    EXPECT_EQ(cfg_ui_module_get(), guid_of(3));

    // The first answer made all three modules known. Taking "UI 2" off the list makes it new
    // again, or no second question would come.
    cfg_known_ui_modules_set(sorted({guid_of(10), guid_of(3)}));
    // Moves the driver's time on, so the click that follows stands apart from the double click
    // just made.
    drv.advance(2000);
    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) {
        d.list(res::ui_module_list).select(1);
        d.key("Enter");
    });
    EXPECT_TRUE(check_new_modules());
    EXPECT_EQ(cfg_ui_module_get(), guid_of(2));
}

TEST_F(UiModuleQuestion, CancelOrTheCloseBoxStopsQuietlyAndTheNextStartAsksAgain) {
    const std::vector<GUID> before = cfg_known_ui_modules_get();
    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) { d.click(ui::IDCANCEL); });
    // Cancelling comes out of the start as a request to shut down and not as an error message.
    EXPECT_THROW(user_interface_init(0), exception_shutdownrequest);
    // Nothing may be written on cancel. If the new module were added to the known list here, the
    // next start would not ask again.
    EXPECT_EQ(cfg_known_ui_modules_get(), before);
    EXPECT_EQ(cfg_ui_module_get(), guid_of(10));
    EXPECT_FALSE(current_user_interface().is_valid());

    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) { d.key("Escape"); });
    // Called directly, the check reports a cancelled question as false and does not throw.
    EXPECT_FALSE(check_new_modules());
    drv.expect_modal(res::ui_module_dialog,
                     [&](ui::test::Driver& d) { ui::SendMessage(d.current(), ui::WM_CLOSE, 0, 0); });
    EXPECT_FALSE(check_new_modules());
    EXPECT_EQ(cfg_known_ui_modules_get(), before);
    // One reference each is the registry's, so the cancelled questions have let go of all they
    // listed.
    for (auto& m : modules)
        EXPECT_EQ(m->refs, 1) << m->get_name();
}

TEST_F(UiModuleStart, ARemovedModuleShrinksTheListSilently) {
    add_module("A", guid_of(1));
    add_module("B", guid_of(2));
    // The third identity has no registered module. The two that remain are both known, so the list
    // is cut down without a question.
    cfg_known_ui_modules_set({guid_of(1), guid_of(2), guid_of(3)});
    cfg_ui_module_set(guid_of(3));
    user_interface_init(0);
    EXPECT_EQ(cfg_known_ui_modules_get(), (std::vector<GUID>{guid_of(1), guid_of(2)}));
    // Neither the stored module nor the standard one is there: the first.
    EXPECT_EQ(cfg_ui_module_get(), guid_of(1));
    EXPECT_EQ(module("A").inits, 1);
}

TEST_F(UiModuleStart, SafeModeRunsTheStandardModuleAndLeavesTheChoiceAlone) {
    add_module("A", guid_of(1));
    test_module& standard = add_module("Standard", std_guid);
    add_module("B", guid_of(2));
    // Three modules and an empty list of known ones would normally bring up the question, so the
    // checks below also show that safe mode skips it and writes nothing.
    cfg_ui_module_set(guid_of(2));
    tlyn_core::g_startup_state().safe_mode = true;
    user_interface_init(0);
    tlyn_core::g_startup_state().safe_mode = false;
    EXPECT_EQ(standard.inits, 1);
    EXPECT_EQ(cfg_ui_module_get(), guid_of(2));
    EXPECT_TRUE(cfg_known_ui_modules_get().empty());
}

TEST_F(UiModuleStart, WithoutAModuleToRunTheStartFailsWithAMessage) {
    struct row {
        const char* name;
        bool safe;
        bool with_module;
    };
    for (const row& r :
         {row{"safe mode without the standard module", true, true}, row{"no module at all", false, false}}) {
        // The order matters: the start-up state and the registry give up their references first,
        // and then the modules are destroyed.
        reset_ui_module_state();
        core.clear_class(user_interface::class_guid);
        modules.clear();
        if (r.with_module) add_module("A", guid_of(1));
        tlyn_core::g_startup_state().safe_mode = r.safe;
        try {
            user_interface_init(0);
            // Reached only if the start returned; the expected exception jumps past it.
            ADD_FAILURE() << r.name << ": started";
        } catch (const exception_messagebox& e) {
            EXPECT_STREQ(e.what(), "No user interface component is installed.") << r.name;
        }
        tlyn_core::g_startup_state().safe_mode = false;
        EXPECT_FALSE(current_user_interface().is_valid()) << r.name;
        // A failed start keeps no hold on the modules it looked at. In the row without modules
        // there is nothing to compare.
        for (auto& m : modules)
            EXPECT_EQ(m->refs, 1) << r.name;
    }
}

// The variable reads the store once, on first use: each case stores its
// block before anything of the process reads the choice.
void store_raw_choice(config_store_impl& store, std::size_t size) {
    const std::vector<uint8_t> bytes(size, 0xAB);
    // The key has to be the one the choice is read from. Under another key the choice would read
    // as empty too, and the tests would pass without the odd-sized block ever being read.
    store.setConfigBlob("cfg_var.094A28DA-C6E8-4392-BAF1-AD0F29E5B303",
                        tlyn::makeMemBlock(bytes.data(), bytes.size()));
}

TEST_F(UiModuleStart, AStoredChoiceOf15BytesReadsAsNoModuleAndTheStandardOneIsWrittenBack) {
    // A GUID takes 16 bytes, so this block is one byte short. It is dropped as a whole and not
    // filled up with zeros.
    store_raw_choice(*store, 15);
    EXPECT_EQ(cfg_ui_module_get(), GUID{});
    // Registered ahead of the standard module, so the result shows that the standard one is
    // preferred and not simply the first in line. Both are known, so no question comes.
    add_module("Five", guid_of(5));
    test_module& standard = add_module("Standard", std_guid);
    cfg_known_ui_modules_set(sorted({guid_of(5), std_guid}));
    user_interface_init(0);
    EXPECT_EQ(standard.inits, 1);
    EXPECT_EQ(cfg_ui_module_get(), std_guid);
}

TEST_F(UiModuleStart, AStoredChoiceOf17BytesReadsAsNoModuleToo) {
    // One byte too many is refused as well; the first 16 bytes are not taken as an identity.
    store_raw_choice(*store, 17);
    EXPECT_EQ(cfg_ui_module_get(), GUID{});
    add_module("Standard", std_guid);
    user_interface_init(0);
    EXPECT_EQ(cfg_ui_module_get(), std_guid);
}

TEST_F(UiModuleStart, AStoredModuleThatIsNotInstalledFallsBackToTheStandardThenTheFirst) {
    const GUID modules_in_order[] = {guid_of(5), guid_of(6)};
    // "Six" is registered before "Five", so registry order differs from the order by name and by
    // identity, and the result tells which of them decides.
    add_module("Six", modules_in_order[1]);
    add_module("Five", modules_in_order[0]);
    cfg_known_ui_modules_set(sorted({guid_of(5), guid_of(6)}));
    cfg_ui_module_set(guid_of(77));
    user_interface_init(0);
    // The first in the registry's order, not by name.
    EXPECT_EQ(cfg_ui_module_get(), guid_of(6));
    // Ends the first run before the second start, which has to find no module running.
    user_interface_shutdown();

    // Added last, yet it wins over the first registered module once the stored choice cannot be
    // found.
    test_module& standard = add_module("Standard", std_guid);
    cfg_known_ui_modules_set(sorted({guid_of(5), guid_of(6), std_guid}));
    cfg_ui_module_set(guid_of(77));
    user_interface_init(0);
    EXPECT_EQ(standard.inits, 1);
    EXPECT_EQ(cfg_ui_module_get(), std_guid);
}

TEST_F(UiModuleStart, ADuplicatedModuleIsNamedInTheMessage) {
    add_module("First", guid_of(1));
    add_module("Twin", guid_of(2));
    // Shares its identity with "Twin". The message names this later one, and the quotes in the
    // check keep "Twin" alone from matching.
    add_module("Twin copy", guid_of(2));
    try {
        user_interface_init(0);
        ADD_FAILURE() << "started";
    } catch (const exception_messagebox& e) {
        EXPECT_NE(std::string(e.what()).find("\"Twin copy\""), std::string::npos) << e.what();
    }
    for (auto& m : modules)
        EXPECT_EQ(m->refs, 1) << m->get_name();
}

TEST_F(UiModuleStart, AModuleThatGivesNoWindowFailsTheStart) {
    test_module& only = add_module("Only", guid_of(1));
    // The module's init runs but returns an empty window handle, which counts as a failed start.
    only.return_null = true;
    try {
        user_interface_init(0);
        ADD_FAILURE() << "started";
    } catch (const exception_messagebox& e) {
        EXPECT_STREQ(e.what(), "Initializing the user interface failed; exiting.");
    }
    EXPECT_FALSE(current_user_interface().is_valid());
    // Back to the registry's reference alone, so the failed start has released the module.
    EXPECT_EQ(only.refs, 1);
}

TEST_F(UiModuleStart, ThrowingInitIsNotSwallowed) {
    // Answers up to the third version, so the start can get a config manager from it and reaches
    // init, where the exception is thrown. Its references are not counted, as it lives on the
    // stack.
    class thrower_v3 final : public user_interface_v3 {
    public:
        int add_ref() noexcept override { return 1; }
        int release() noexcept override { return 1; }
        bool service_query(service_ptr& out, const GUID& guid) override {
            if (guid != user_interface::class_guid && guid != user_interface_v2::class_guid &&
                guid != user_interface_v3::class_guid)
                return false;
            out = static_cast<service_base*>(this);
            return true;
        }
        const char* get_name() override { return "Thrower"; }
        core_window_handle init(user_interface_hook) override { throw std::runtime_error("no display"); }
        void shutdown() override {}
        void activate() override {}
        void hide() override {}
        bool is_visible() override { return false; }
        GUID get_guid() override { return guid_of(9); }
        void override_status_text(const char*) override {}
        void revert_status_text() override {}
        void show_now_playing() override {}
        bool query_capability(const GUID&) override { return false; }
        service_ptr_t<ui_config_manager> create_config_manager() override { return &manager; }
        test_manager manager{1};
    } thrower;
    core.add<user_interface>(service_ptr_t<user_interface>(&thrower));
    // The module's own exception reaches the caller, and no module is left as the running one.
    EXPECT_THROW(user_interface_init(0), std::runtime_error);
    EXPECT_FALSE(current_user_interface().is_valid());
    // The state and the registry still point at the local object. Both are emptied here because
    // the fixture's destructor runs after it is gone.
    reset_ui_module_state();
    core.clear_class(user_interface::class_guid);
}

TEST_F(UiModuleStart, AModuleWithoutTheThirdVersionAndNoStandardModuleIsTheFatalCheck) {
    // Level 2 hides the third version, through which a module gives its config manager, and there
    // is no standard module to supply one instead.
    add_module("Old", guid_of(1), 2);
    // The death test runs the statement in a child process, so this process and its state go on
    // unchanged.
    EXPECT_DEATH(user_interface_init(0), "TLYN_BugCheck: init_config_manager");
}

TEST_F(UiModuleStart, NeitherModuleOfTheThirdVersionIsAForcedCastFailure) {
    add_module("Old", guid_of(1), 2);
    // The standard module is asked for the manager in place of the chosen one, but at level 1 it
    // cannot give one either, and this ends differently from its being absent.
    add_module("Standard", std_guid, 1);
    cfg_known_ui_modules_set(sorted({guid_of(1), std_guid}));
    cfg_ui_module_set(guid_of(1));
    EXPECT_DEATH(user_interface_init(0), "forced cast failure");
}

TEST_F(UiModuleStart, TheManagerIsBoundBeforeTheModuleStartsAndOnlyItAndTheModuleStayHeld) {
    test_module& chosen = add_module("Chosen", guid_of(1));
    test_module& other = add_module("Other", guid_of(2));
    cfg_known_ui_modules_set(sorted({guid_of(1), guid_of(2)}));
    cfg_ui_module_set(guid_of(1));
    // Before any start the class serves the fallback (light: no text colour).
    {
        service_ptr_t<ui_config_manager> before;
        ASSERT_TRUE(std_api_try_get(before));
        uint32_t color = 0;
        EXPECT_FALSE(before->query_color(ui_config_colors::text, color));
        EXPECT_TRUE(before->query_color(ui_config_colors::dark_mode, color));
    }
    user_interface_init(0);
    // The value of the module's own manager. The fallback has no text colour in light mode, so a
    // manager bound too late would have left 0 here.
    EXPECT_EQ(chosen.color_seen_in_init, 0x123456u);
    EXPECT_EQ(chosen.refs, 2); // the registry's and the running module's
    EXPECT_EQ(other.refs, 1);
    // One holder remains: the start-up state, which serves the manager to everyone who asks for
    // the class.
    EXPECT_EQ(chosen.manager.refs, 1);
    EXPECT_EQ(ui_module_config_manager().get_ptr(), &chosen.manager);

    user_interface_shutdown();
    EXPECT_EQ(chosen.shutdowns, 1);
    EXPECT_EQ(chosen.refs, 1);
    EXPECT_FALSE(current_user_interface().is_valid());
    // A second shutdown finds no running module and does nothing, so the count stays at 1.
    user_interface_shutdown();
    EXPECT_EQ(chosen.shutdowns, 1);
    // The module's library may go after its shutdown: the manager is let go
    // with the module, and the class serves the fallback again.
    EXPECT_EQ(chosen.manager.refs, 0);
    service_ptr_t<ui_config_manager> after;
    ASSERT_TRUE(std_api_try_get(after));
    // Compares addresses: the class now leads to the built-in object and not to another one that
    // gives equal answers.
    EXPECT_EQ(after.get_ptr(), static_cast<ui_config_manager*>(&builtin_ui_config_fallback()));
}

// Runs one table through the whole start. A module that declares media keys gets nothing, one that
// handles transport controls gets the shell hook, and the others get the bridge if the setting is
// on, or else the shell hook.
TEST_F(UiModuleStart, MediaKeysFollowTheModulesCapabilities) {
    struct row {
        const char* name;
        GUID guid;
        int level;
        std::vector<GUID> caps;
        bool use_uvc;
        int bridge;
        int shell_hook;
    };
    const row rows[] = {
        {"transport controls only", guid_of(1), 4, {capability_handles_transport_controls}, true, 0, 1},
        {"the module of its own keys without v2", own_media_keys_guid, 1, {}, true, 0, 0},
        {"no v2, setting on", guid_of(2), 1, {}, true, 1, 0},
        {"no v2, setting off", guid_of(2), 1, {}, false, 0, 1},
        {"media keys declared", guid_of(3), 4, {capability_handles_media_keys}, true, 0, 0},
        {"v2 without capabilities", guid_of(4), 4, {}, true, 1, 0},
    };
    for (const row& r : rows) {
        reset_ui_module_state();
        core.clear_class(user_interface::class_guid);
        modules.clear();
        // Present in every row because modules of level 1 have no config manager of their own and
        // the start needs one from the standard module.
        add_module("Standard", std_guid, 4);
        add_module(r.name, r.guid, r.level, r.caps);
        cfg_known_ui_modules_set(sorted({std_guid, r.guid}));
        cfg_ui_module_set(r.guid);
        // Assigns in place, so the counters return to 0 while the pointer registered by the
        // fixture stays valid.
        keys = recording_media_keys();
        keys.use_uvc = r.use_uvc;
        user_interface_init(0);
        // The bridge starts from the main thread's queue.
        EXPECT_EQ(keys.bridge_started, 0) << r.name;
        // The start only queues the bridge, so the count can change no earlier than here.
        queue.run_all();
        EXPECT_EQ(keys.bridge_started, r.bridge) << r.name;
        EXPECT_EQ(keys.shell_hook_asked, r.shell_hook) << r.name;
        user_interface_shutdown();
    }
}

TEST_F(UiModuleStart, TheStartFlagsReachOnlyModulesOfTheFourthVersion) {
    struct row {
        const char* name;
        int level;
        uint32_t flags;
        bool through_init_ex;
        uint32_t passed;
        bool hidden;
    };
    // The passed column holds plain numbers: hide arrives as 1, no_dark_mode as 2 and both as 3. A
    // level 3 module is started through init and records 0, although hide was asked for.
    const row rows[] = {
        {"hide without v4", 3, user_interface_flags::hide, false, 0, false},
        {"hide with v4", 4, user_interface_flags::hide, true, 1, true},
        {"nodarkmode", 4, user_interface_flags::no_dark_mode, true, 2, false},
        {"both", 4, user_interface_flags::hide | user_interface_flags::no_dark_mode, true, 3, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reset_ui_module_state();
        core.clear_class(user_interface::class_guid);
        modules.clear();
        test_module& m = add_module(r.name, guid_of(1), r.level);
        user_interface_init(r.flags);
        EXPECT_EQ(m.started_through_init_ex, r.through_init_ex);
        EXPECT_EQ(m.flags, r.passed);
        EXPECT_TRUE(m.hook_given);
        // Checked only for rows that expect a hidden start; the opposite for an older module has
        // its own test further down.
        if (r.hidden) EXPECT_TRUE(user_interface_started_hidden());
        user_interface_shutdown();
    }
}

// What the module's main window hands the core's hook when an accessibility
// client asks it for an object: the client object is noted for the windows
// made later, another object is not, and the module still answers both.
TEST_F(UiModuleStart, AClientAskingTheMainWindowForItsClientObjectIsNoted) {
    // Clears the process-wide flag when the test ends, also when an ASSERT leaves it early.
    struct reset_flag {
        ~reset_flag() { ui::acc::set_client_object_requested(false); }
    } reset;
    ui::acc::set_client_object_requested(false);
    test_module& m = add_module("Std", guid_of(1));
    user_interface_init(0);
    ASSERT_TRUE(m.hook);
    // The same handle the module returned from its start, 0x4001, rebuilt from its identity.
    const core_window_handle main{0x4000 + guid_of(1).Data1};
    // Starts as true, so the false below proves that the hook wrote to it. False means that the
    // module has to handle the message itself.
    bool handled = true;
    EXPECT_EQ(m.hook(main, ui::WM_GETOBJECT, 0, ui::OBJID_WINDOW, &handled), 0);
    EXPECT_FALSE(handled);
    EXPECT_FALSE(ui::acc::client_object_requested());
    // Set back to true, or the false from the first call would hide a hook that no longer writes
    // the value.
    handled = true;
    EXPECT_EQ(m.hook(main, ui::WM_GETOBJECT, 0, ui::OBJID_CLIENT, &handled), 0);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(ui::acc::client_object_requested());
    user_interface_shutdown();
}

TEST_F(UiModuleStart, HideOnAModuleWithoutTheFourthVersionLeavesStartedHiddenClear) {
    add_module("Old", guid_of(1), 3);
    // The module cannot receive the flag and so shows its window; the program must not believe
    // that it started hidden.
    user_interface_init(user_interface_flags::hide);
    EXPECT_FALSE(user_interface_started_hidden());
}

TEST_F(UiModuleStart, TheStartIsReportedOnTheConsoleAndInCrashReports) {
    add_module("Fancy UI", guid_of(1));
    test_version version("Fancy UI", "1.2.3");
    // Registered first and named with the beginning of the module's name. A search by prefix would
    // report version 9, while the full match gives 1.2.3.
    test_version other("Fancy", "9");
    core.add<componentversion>(service_ptr_t<componentversion>(&other));
    core.add<componentversion>(service_ptr_t<componentversion>(&version));
    user_interface_init(0);
    const std::vector<std::string> lines = console.take();
    // regex_match needs the whole line to fit, so the time must end after exactly six decimals.
    const std::regex started("User interface initialized in: [0-9]+\\.[0-9]{6}");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return std::regex_match(l, started); }),
              1);
    EXPECT_NE(std::string(uPrintCrashInfo_GetEnvironmentInfo()).find("UI: Fancy UI 1.2.3\n"),
              std::string::npos)
        << uPrintCrashInfo_GetEnvironmentInfo();
    // Both version objects are locals and go away at the end of this test, so the registry has to
    // drop them now.
    core.clear_class(componentversion::class_guid);
}

TEST_F(UiModuleStart, WithoutAComponentOfTheSameNameTheCrashLineHasNoVersion) {
    add_module("Plain", guid_of(1));
    // Differs from the module's name in case alone, which is enough not to match. The line break
    // right after "Plain" in the check shows that no version was added.
    test_version close("plain", "2.0");
    core.add<componentversion>(service_ptr_t<componentversion>(&close));
    user_interface_init(0);
    EXPECT_NE(std::string(uPrintCrashInfo_GetEnvironmentInfo()).find("UI: Plain\n"), std::string::npos)
        << uPrintCrashInfo_GetEnvironmentInfo();
    core.clear_class(componentversion::class_guid);
}

TEST_F(UiModuleStart, TheStartupStepRunsWithoutAWindowOnlyWhileNoModuleWasEverKnown) {
    service_ptr_t<user_interface_startup> step;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == user_interface_startup::class_guid) core.add_factory(f);
    ASSERT_TRUE(std_api_try_get(step));
    // No module is installed and none was ever known, so the step returns an empty window handle
    // and does not fail.
    EXPECT_FALSE(step->init(0));
    cfg_known_ui_modules_set({guid_of(1)});
    // Still no module, but one was known before, so the same call now ends with the message.
    EXPECT_THROW(step->init(0), exception_messagebox);
    test_module& m = add_module("M", guid_of(1));
    EXPECT_EQ(step->init(0).value, 0x4001u);
    step->shutdown();
    EXPECT_EQ(m.shutdowns, 1);
}

// ---- The terminal's form of the question ----

TEST_F(UiModuleStart, OnTheTerminalANumberChoosesAndTheEndOfInputCancels) {
    // The terminal list uses the natural order too: "UI 2" is number 1 and "UI 10" number 2,
    // whatever the order of registration.
    add_module("UI 10", guid_of(10));
    add_module("UI 2", guid_of(2));
    cfg_ui_module_set(guid_of(10));
    {
        // "x" is no number and 7 is beyond the list, so both are passed over and the 2 is taken.
        // It names the module that is already stored, which counts as a choice like any other.
        std::istringstream in("x\n7\n2\n");
        std::ostringstream out;
        EXPECT_EQ(ui_module_terminal(in, out), 1);
        EXPECT_EQ(cfg_ui_module_get(), guid_of(10));
        EXPECT_NE(out.str().find("1 - UI 2\n"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("2 - UI 10 (current)\n"), std::string::npos) << out.str();
    }
    {
        std::istringstream in("1\n");
        std::ostringstream out;
        EXPECT_EQ(ui_module_terminal(in, out), 1);
        EXPECT_EQ(cfg_ui_module_get(), guid_of(2));
    }
    {
        std::istringstream in("");
        std::ostringstream out;
        // The end of input gives 2 where a choice gives 1, and the stored module stays as the
        // previous block left it.
        EXPECT_EQ(ui_module_terminal(in, out), 2);
        EXPECT_EQ(cfg_ui_module_get(), guid_of(2));
    }
}

// ---- The built-in colours ----

TEST(UiConfigFallback, DarkModeAnswersThePaletteAndLightModeOnlyTheDarkModeQuery) {
    constexpr GUID unknown = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    struct row {
        GUID what;
        bool dark_answer;
        uint32_t dark_value;
        bool light_answer;
        uint32_t light_value;
    };
    // Dark mode itself is answered as a colour: 0 for dark and 0xFFFFFF for light. In light mode
    // the other colours are refused, so a caller falls back on its own.
    const row rows[] = {
        {ui_config_colors::dark_mode, true, 0, true, 0xFFFFFF},
        {ui_config_colors::text, true, 0xC0C0C0, false, 0},
        {ui_config_colors::background, true, 0x202020, false, 0},
        {ui_config_colors::hot_tracking, true, 0xD69C56, false, 0},
        {ui_config_colors::selection, true, 0x777777, false, 0},
        {unknown, false, 0, false, 0},
    };
    service_impl_single_t<ui_config_fallback> dark([] { return true; });
    service_impl_single_t<ui_config_fallback> light([] { return false; });
    for (const row& r : rows) {
        // A value no row expects, so a query that claims success without writing is noticed.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(dark.query_color(r.what, value), r.dark_answer) << zcl::guid_to_text(r.what).c_str();
        // The value is compared only when an answer is due; after a refusal its content is left
        // open.
        if (r.dark_answer) EXPECT_EQ(value, r.dark_value) << zcl::guid_to_text(r.what).c_str();
        value = 0xDEADBEEF;
        EXPECT_EQ(light.query_color(r.what, value), r.light_answer) << zcl::guid_to_text(r.what).c_str();
        if (r.light_answer) EXPECT_EQ(value, r.light_value) << zcl::guid_to_text(r.what).c_str();
    }
}

TEST(UiConfigFallback, TheDesktopIsProbedOnceWhateverTheNumberOfThreadsAsking) {
    std::atomic<int> probes{0};
    service_impl_single_t<ui_config_fallback> fallback([&] {
        ++probes;
        // Keeps the first probe running long enough for the other threads to ask meanwhile, which
        // is when a second probe could start.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    });
    std::vector<std::thread> threads;
    std::atomic<int> dark_answers{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            uint32_t value = 1;
            // The value starts at 1, so 0 has to come from the answer. All eight threads must get
            // the finished result, including those that had to wait for it.
            if (fallback.query_color(ui_config_colors::dark_mode, value) && value == 0) ++dark_answers;
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Read after all threads are joined, so no probe can still be under way.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(dark_answers, 8);
}

TEST(UiConfigFallback, TheProgramsFallbackReadsTheLayersDesktopFlagAndGivesTheDefaultFont) {
    // The flag has to be set before the first query, because the built-in object keeps the first
    // value it reads.
    ui::set_desktop_dark_mode(true);
    uint32_t value = 1;
    EXPECT_TRUE(builtin_ui_config_fallback().query_color(ui_config_colors::dark_mode, value));
    EXPECT_EQ(value, 0u);
    // Read once: a later change of the desktop is not followed.
    ui::set_desktop_dark_mode(false);
    EXPECT_TRUE(builtin_ui_config_fallback().query_color(ui_config_colors::dark_mode, value));
    EXPECT_EQ(value, 0u);
    const auto font = reinterpret_cast<ui::HGDIOBJ>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
    EXPECT_EQ(reinterpret_cast<ui::HGDIOBJ>(builtin_ui_config_fallback().query_font(ui_config_colors::text)),
              font);
    // An identity the fallback does not know gets the same default font as a known one, unlike
    // colours, where an unknown identity is refused.
    EXPECT_EQ(reinterpret_cast<ui::HGDIOBJ>(builtin_ui_config_fallback().query_font(guid_of(5))), font);
}

} // namespace

namespace {

// Three modules, none of them known yet: the start asks, the user double
// clicks "UI 2", and that module's window is the one start-up hands back.
TEST_F(UiModuleStart, UiModuleChoiceDemo) {
    // The class has to exist before the step runs, because the chosen module creates its window
    // from it inside init.
    ui::WNDCLASS wc;
    wc.lpfnWndProc = plain_window;
    wc.lpszClassName = "UiModuleDemoMain";
    ui::RegisterClass(&wc);
    // Identities follow the registration order: "Alpha" is 1, "UI 10" is 2 and "UI 2" is 3.
    for (const char* name : {"Alpha", "UI 10", "UI 2"})
        add_module(name, guid_of(static_cast<uint32_t>(modules.size() + 1))).real_window = true;
    // Stores "UI 10", which the sorted dialog shows as row 2, and that row is expected to be
    // selected.
    cfg_ui_module_set(guid_of(2));
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == user_interface_startup::class_guid) core.add_factory(f);
    service_ptr_t<user_interface_startup> step;
    ASSERT_TRUE(std_api_try_get(step));
    drv.expect_modal(res::ui_module_dialog, [&](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "New user interface modules found");
        EXPECT_EQ(d.rows(res::ui_module_list), (std::vector<std::string>{"Alpha", "UI 2", "UI 10"}));
        EXPECT_EQ(d.list(res::ui_module_list).selected(), std::vector<int>{2});
        d.lint_layout();
        d.snapshot(d.current(), "UiModuleChoiceDemo");
        // The two selections form the double click on row 1, "UI 2", and close the dialog without
        // the OK button.
        d.list(res::ui_module_list).select(1);
        d.list(res::ui_module_list).select(1);
    });
    const core_window_handle main = step->init(0);
    test_module& chosen = module("UI 2");
    ASSERT_NE(chosen.window, nullptr);
    // The step passes on the module's own window handle unchanged.
    EXPECT_EQ(main, handle_of(chosen.window));
    char title[32] = {};
    ui::GetWindowText(chosen.window, title, sizeof(title));
    EXPECT_STREQ(title, "UI 2");
    // The choice moved from 2 to 3, the identity of "UI 2".
    EXPECT_EQ(cfg_ui_module_get(), guid_of(3));
    step->shutdown();
    // The test module's shutdown only counts the call, so the window it opened is destroyed here.
    ui::DestroyWindow(chosen.window);
}

} // namespace
