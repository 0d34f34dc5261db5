// The Components page and the Available updates dialog through the driver,
// over fake component version services and loader records, with a real
// "pending" folder in a temporary profile and packages made by Python's
// zipfile around the test plug-in library.
#include "player/shell/components/components_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shared/tests/signing_keys.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/components/component_loader.h"
#include "player/core/components/component_records.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/services/md5_hasher.h"
#include "player/core/startup/startup_state.h"
#include "player/core/tests/support/service_recorders.h"
#include "player/core/tests/support/web_service_stub.h"
#include "player/filesystems/local_filesystem.h"
#include "player/shell/about/about_dialog.h"
#include "player/shell/components/updates/update_commands.h"
#include "player/shell/components/updates/updates_dialog.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/components_dialogs.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/tests/support/fake_menus.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/net/http_client.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/component.h"
#include "sdk/service/md5_hasher.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui_control.h"
#include "uilib/list/CListControlOwnerData.h"

using namespace tlyn_shell;
using namespace shell_test;
namespace r = tlyn_shell::res;
namespace core_res = tlyn_core::res;
namespace fs = std::filesystem;

namespace {

// Drives the page and its updates dialog with simulated clicks, keys, menus, drops and timers, and
// reads the outcome from list cells, controls, recorded popups and the staged files on disk. A
// test registers fake_version services and loader records first and then calls open(), because the
// rows are built from them when the page is made. ComponentsPageCheck adds the web service stub
// and runs jobs on the calling thread; ComponentsInPreferences hosts the page in the real
// Preferences dialog. The sort order, the loader records and the startup state outlive a single
// test, so they are put back.
class fake_version : public componentversion {
public:
    fake_version(std::string file, std::string name, std::string version, std::string about = {})
        : m_file(std::move(file)), m_name(std::move(name)), m_version(std::move(version)),
          m_about(std::move(about)) {}
    void get_file_name(zcl::string_base& out) override { out.set_bounded(m_file.c_str()); }
    void get_component_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    void get_component_version(zcl::string_base& out) override { out.set_bounded(m_version.c_str()); }
    void get_about_message(zcl::string_base& out) override { out.set_bounded(m_about.c_str()); }

private:
    std::string m_file, m_name, m_version, m_about;
};

// Records each question and answers it when the test says so.
class question_recorder : public popup_message_v3 {
public:
    void show_query_async(const query& q) override {
        // The three settings are packed into one number, with the icon shifted up by eight bits; a
        // null title or message is recorded as an empty string.
        asked.push_back(
            {q.title ? q.title : "", q.message ? q.message : "", q.buttons | q.defaultButton | q.icon << 8});
        // Holding the reply lets a test complete it long afterwards, even once the page has
        // closed.
        replies.push_back(q.reply);
    }
    // The blocking form answers 0 and records nothing, so a question asked this way would be
    // missing from asked.
    uint32_t show_query(const query&) override { return 0; }
    struct asked_query {
        std::string title, message;
        uint32_t flags;
    };
    std::vector<asked_query> asked;
    std::vector<service_ptr_t<completion_notify>> replies;
};

class no_ui_control : public ui_control {
public:
    bool is_visible() override { return true; }
    void activate() override {}
    void hide() override {}
    ui_control_icon* get_main_icon() override { return nullptr; }
    ui_control_icon* load_main_icon(unsigned, unsigned) override { return nullptr; }
    // The page is recorded, not opened; a test that needs it open calls open() itself.
    void show_preferences(const GUID& page) override { shown.push_back(page); }
    // Gives a status override only when asked to; it records what it shows
    // ("" for the normal text).
    class recording_status : public status_text_override {
    public:
        explicit recording_status(std::vector<std::string>& shown) : m_shown(shown) {}
        void override_text(const char* text) override { m_shown.push_back(text); }
        void revert_text() override { m_shown.push_back(""); }
        // Releasing the override brings the normal text back just as revert_text does, so it
        // leaves the same entry.
        ~recording_status() { m_shown.push_back(""); }

    private:
        // Refers to the control's own vector, so the control has to outlive each override it hands
        // out.
        std::vector<std::string>& m_shown;
    };
    bool override_status_text_create(service_ptr_t<status_text_override>& out) override {
        // Off unless a test asks, so the other tests also show that the dialog works without a
        // status override.
        if (!gives_status) return false;
        out = new service_impl_t<recording_status>(status);
        return true;
    }
    std::vector<GUID> shown;
    bool gives_status = false;
    std::vector<std::string> status;
};

// Runs each job at once on the calling thread and remembers the flags.
class synchronous_process : public threaded_process {
public:
    // Reports no pause, so a job that waits while paused goes straight on.
    class no_status : public threaded_process_status {
    public:
        void report_progress(uint32_t) override {}
        void report_secondary_progress(uint32_t) override {}
        void show_item(const char*, std::size_t) override {}
        void show_item_path(const char*, std::size_t) override {}
        void show_title(const char*, std::size_t) override {}
        void refresh_now() override {}
        bool paused() override { return false; }
        bool wait_while_paused() override { return true; }
    };
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                   platform::window_handle parent, const char* title, std::size_t) override {
        // Both kinds of run end up in the same record; the title is read up to its terminating
        // zero, so its length plays no part.
        return run_modeless(job, flags, parent, title, SIZE_MAX);
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle, const char* title, std::size_t) override {
        runs.push_back({title, flags});
        no_status status;
        // The three steps follow each other on this thread, so the whole job is over when the
        // click that started it returns.
        job->on_start({});
        // Sampled after on_start and before the work, when the page must already be busy. It uses
        // the current page, so one has to be open when the pointer is set.
        if (busy_while_running) *busy_while_running = components_page_current()->busy();
        job->run(status, tamberlyne_io::g_abort_dummy);
        job->on_finish({}, false);
        return true;
    }
    std::vector<std::pair<std::string, uint32_t>> runs;
    // Null for tests that do not ask, which lets jobs run with no page open.
    bool* busy_while_running = nullptr;
};

// The plug-in library built along with the tests, read as bytes so each package can store it under
// a name of its own.
std::string plugin_bytes() {
    std::ifstream in(std::string(TAM_TEST_BINARY_DIR) + "/bin/tam_testplugin.so", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each test has a temporary profile, its own service registrations and freshly emptied loader
// records. The page is not opened by the constructor, so a test can first set up the components it
// wants listed.
class ComponentsPage : public ::testing::Test {
protected:
    ComponentsPage() {
        profile = env.folder + "/profile";
        fs::create_directories(profile);
        // The startup state is shared by the whole program; the destructor puts the old path back.
        saved_profile = tlyn_core::g_startup_state().profile_path;
        tlyn_core::g_startup_state().profile_path = profile;
        // The folder is not created here. staged() takes a missing one as nothing staged, and one
        // test expects closing the page to remove it.
        pending = user_components_folder(profile) + "/pending";
        env.api.add<popup_message_service>(popups);
        env.api.add<popup_message_v3>(questions);
        env.api.add<ui_control>(control);
        // The real hasher, because the skip keys are MD5 digests that the tests compute as well.
        env.api.add<md5_hasher>(service_ptr_t<md5_hasher>(new service_impl_t<md5_hasher_impl>()));
        env.api.add<tamberlyne_io::filesystem>(
            service_ptr_t<tamberlyne_io::filesystem>(new service_impl_t<tamberlyne_io::local_filesystem>()));
        // The loader records are one object for the whole program, so entries of an earlier test
        // would show up as modules here.
        records().loaded.clear();
        records().failed.clear();
        loaded("Core", "", "");
        // The beep counter is global too, and several tests compare its exact value.
        ui::detail::reset_beeps();
    }
    ~ComponentsPage() override {
        // The page closes first, while the loader records and the profile path it works with are
        // still this test's.
        host.close();
        records().loaded.clear();
        records().failed.clear();
        tlyn_core::g_startup_state().profile_path = saved_profile;
    }
    static component_records& records() { return component_records::program(); }

    void version(const std::string& file, const std::string& name, const std::string& v,
                 const std::string& about = {}) {
        env.api.add<componentversion>(
            service_ptr_t<componentversion>(new service_impl_t<fake_version>(file, name, v, about)));
    }
    // An empty user name marks a component of the program itself, which the page lists but does
    // not let be removed. A file time of 0 leaves the date out of the report.
    void loaded(const std::string& key, const std::string& path, const std::string& user, uint64_t time = 0) {
        loaded_component record;
        record.path = path;
        record.user_name = user;
        record.file_time = time;
        records().loaded.insert(key, record);
    }
    // A package holding the test plug-in as tam_<name>.so.
    std::string package(const std::string& name) {
        const std::string so = env.folder + "/tam_" + name + ".so";
        // The stream closes at the end of the statement, so Python finds the complete file.
        std::ofstream(so, std::ios::binary) << plugin_bytes();
        const std::string zip = env.folder + "/tam_" + name + ".zip";
        // The paths go in as arguments rather than as part of the Python text, and the library is
        // stored under its bare name, without a folder.
        const std::string command =
            "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
            "z.write(sys.argv[2], sys.argv[3]); z.close()\" '" +
            zip + "' '" + so + "' 'tam_" + name + ".so'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return zip;
    }
    // A package whose licence is shown before it stages.
    std::string licensed_package(const std::string& name, const std::string& licence) {
        const std::string so = env.folder + "/tam_" + name + ".so";
        std::ofstream(so, std::ios::binary) << plugin_bytes();
        const std::string text = env.folder + "/licence-" + name;
        std::ofstream(text, std::ios::binary) << licence;
        const std::string zip = env.folder + "/tam_" + name + ".zip";
        // The licence is stored as License.txt at the top of the archive, beside the library.
        const std::string command =
            "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
            "z.write(sys.argv[2], sys.argv[3]); z.write(sys.argv[4], 'License.txt'); z.close()\" '" +
            zip + "' '" + so + "' 'tam_" + name + ".so' '" + text + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return zip;
    }
    void open() {
        // A second call after host.close() replaces the page, its window and its list; the old
        // pointers must not be used in between.
        page = host.open(service);
        window = ui::detail::to_hwnd(page->get_wnd());
        list = components_page_list(window);
        // A failed ASSERT leaves this function, not the test that called it.
        ASSERT_NE(list, nullptr);
    }
    // Dereferences the current page, so it may be called only while one is open.
    components_page& current() { return *components_page_current(); }
    // Gives the texts as shown, row by row in the present sort order.
    std::vector<std::string> column(size_t c) {
        std::vector<std::string> out;
        for (size_t i = 0; i < list->GetItemCount(); ++i) {
            std::string text;
            list->GetSubItemText(i, c, text);
            out.push_back(text);
        }
        return out;
    }
    // The context menu of a row, by keyboard.
    void row_menu(size_t row, std::function<void(ui::test::Menu&)> script) {
        // A menu opened by keyboard belongs to the selected row, so the selection decides which
        // component it acts on.
        list->SelectSingle(row);
        // The script is handed over before the message is sent, because the menu runs while that
        // message is being handled.
        drv.expect_menu(std::move(script));
        // In WM_CONTEXTMENU the position -1, -1 means that the keyboard opened the menu.
        ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list->m_hWnd),
                        ui::MAKELPARAM(-1, -1));
        drv.pump();
    }
    // Names what the restart would act on. A removal is an empty file called after the install
    // name, so tests tell it from an install by its size.
    std::vector<std::string> staged() {
        std::vector<std::string> names;
        // directory_iterator throws for a missing folder, and a missing folder is an ordinary
        // state here.
        if (fs::exists(pending))
            for (const auto& e : fs::directory_iterator(pending))
                names.push_back(e.path().filename());
        // A directory is listed in no particular order; sorting makes the comparison reliable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first and so destroyed last, after the driver and the page host, which holds a
    // reference to the driver.
    shell_env env;
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<components_page_service> service;
    service_ptr_t<preferences_page_instance> page;
    ui::HWND window = nullptr;
    CListControlOwnerData* list = nullptr;
    service_ptr_t<core_test::popup_recorder> popups = new service_impl_t<core_test::popup_recorder>();
    service_ptr_t<question_recorder> questions = new service_impl_t<question_recorder>();
    service_ptr_t<no_ui_control> control = new service_impl_t<no_ui_control>();
    std::string profile, pending, saved_profile;
};

TEST_F(ComponentsPage, ProgramComponentsAreGreyAndTheCoreStillHasItsAbout) {
    version("Core", "Core", "2.25.10");
    version("tam_x.so", "X", "1.0");
    loaded("tam_x", "/opt/tamberlyne/components/tam_x.so", "");
    // A file that failed to load has no version service; its row comes from this record alone.
    records().failed.push_back({"/x/tam_bad.so", "", "broken"});
    std::vector<std::string> ran;
    service_ptr_t<fake_main_commands> about = new service_impl_t<fake_main_commands>(
        zcl::guid_null, 0, std::vector<main_command_spec>{{guid_command_about, "About", "", nullptr}});
    about->on_run = [&](const std::string& name) { ran.push_back(name); };
    env.api.add<mainmenu_commands>(about);
    open();
    // The list starts sorted by name, upwards, and a parenthesis comes before the letters.
    EXPECT_EQ(column(0), (std::vector<std::string>{"(component not loaded)", "Core", "X"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"(unknown)", "2.25.10", "1.0"}));
    // The failed file is shown by its module name without the extension, the loaded one by the
    // file name its service reports.
    EXPECT_EQ(column(2), (std::vector<std::string>{"tam_bad", "Core", "tam_x.so"}));
    // 0x10000 is the state of an unchanged, idle page; other tests see 3 added by a staged change
    // and 0x10 by being busy.
    EXPECT_EQ(page->get_state(), 0x10000u);
    for (size_t row = 0; row < 3; ++row)
        row_menu(row, [&](ui::test::Menu& menu) {
            const auto items = menu.items();
            ASSERT_EQ(items.size(), 2u);
            EXPECT_TRUE(items[1].grayed) << row; // Remove
            // About is available on row 1 alone, the Core row. X reports no about text and the
            // failed file has no component to ask; Core has no text either but leads to the menu
            // command.
            EXPECT_EQ(items[0].grayed, row != 1) << row;
            if (row == 1)
                menu.choose("About");
            else
                menu.dismiss();
        });
    EXPECT_EQ(ran, std::vector<std::string>{"About"});
    EXPECT_EQ(ui::detail::beep_count(), 0);
}

namespace {
// A module's factory of one fixed componentversion object, linked into the
// module's own list.
class listed_version final : public service_factory_base {
public:
    // The base constructor links the factory in at the head of the list it is given, so list
    // points to this object afterwards.
    listed_version(service_factory_base*& list, service_ptr_t<componentversion> object)
        : service_factory_base(componentversion::class_guid, list), m_object(std::move(object)) {}
    // Hands out the same object each time, so what is found through the module's list is the very
    // object registered with the test's services.
    void instance_create(service_ptr& out) override { out = m_object; }

private:
    service_ptr_t<componentversion> m_object;
};

// The loader's view of a loaded module: the head of its factory list.
class listed_client final : public component_client {
public:
    explicit listed_client(service_factory_base* head) : m_head(head) {}
    int get_version() override { return 80; }
    service_factory_base* get_service_list() override { return m_head; }
    void write_config(tamberlyne_io::stream_writer*, tamberlyne_io::abort_callback&) override {}
    void read_config(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&) override {}
    void set_library_path(const char*, const char*) override {}
    void services_init(bool) override {}
    bool is_debug() override { return false; }

private:
    service_factory_base* m_head;
};
} // namespace

TEST_F(ComponentsPage, AComponentThatNamesNoFileShowsTheFileOfTheModuleThatRegisteredIt) {
    // Two modules whose lists the loader chained, a's in front of b's; both
    // versions report no file name, and only b was installed by the user.
    service_ptr_t<componentversion> a = new service_impl_t<fake_version>("", "A", "1");
    service_ptr_t<componentversion> b = new service_impl_t<fake_version>("", "B", "2");
    env.api.add<componentversion>(a);
    env.api.add<componentversion>(b);
    // b's list is built first and holds b alone.
    service_factory_base* b_list = nullptr;
    listed_version b_factory(b_list, b);
    // Starting from b's head makes a's list run on into b's: a, then b. So b can be reached from
    // both modules, and the page must still give it to tam_b.
    service_factory_base* a_list = b_list;
    listed_version a_factory(a_list, a);
    listed_client a_client(a_list), b_client(b_list);
    loaded("tam_a", "/opt/tamberlyne/components/tam_a.so", "");
    loaded("tam_b", "/u/tam_b/tam_b.so", "tam_b");
    // Ties each loaded module to the head of its list, the only link from a version service
    // without a file name back to its file.
    records().loaded.find("tam_a")->client = &a_client;
    records().loaded.find("tam_b")->client = &b_client;
    open();
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"tam_a.so", "tam_b.so"}));
    for (size_t row = 0; row < 2; ++row)
        row_menu(row, [&](ui::test::Menu& menu) {
            // Remove is grey for A, whose module has no user name, and available for B; a wrong
            // match would swap or level the two.
            EXPECT_EQ(menu.items().at(1).grayed, row == 0) << "Remove, row " << row;
            menu.dismiss();
        });
}

TEST_F(ComponentsPage, HeaderClicksSortNaturallyAndTheOrderLastsTheRun) {
    // Registered out of order, with versions that sort differently from the names, so a sort by
    // the wrong column would show.
    version("tam_10.so", "tam_10", "b");
    version("tam_2.so", "tam_2", "c");
    version("tam_1.so", "tam_1", "a");
    open();
    EXPECT_EQ(column(0), (std::vector<std::string>{"tam_1", "tam_2", "tam_10"}));
    // A click on the column already sorted reverses it.
    list->OnColumnHeaderClick(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"tam_10", "tam_2", "tam_1"}));
    // A click on another column starts upwards again.
    list->OnColumnHeaderClick(1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"a", "b", "c"}));
    list->OnColumnHeaderClick(1);
    host.close();
    // The new page takes over both the column and the direction of the one just closed.
    open();
    EXPECT_EQ(column(1), (std::vector<std::string>{"c", "b", "a"}));
    list->OnColumnHeaderClick(0); // back to the first order for the other tests
}

TEST_F(ComponentsPage, ReportListsLoadedModulesInOrderWithTheirComponents) {
    // Two components share tam_x.so and are registered against their order in the report.
    version("tam_x.so", "Name", "1.0");
    version("tam_x.so", "Another", "2.0");
    version("Tam_a.so", "A", "0.1");
    version("tam_gone.so", "Gone", "9"); // no loaded module: left out
    // 2024-05-01 12:00:00 UTC as a Windows file time.
    const uint64_t may_first = (1714564800ULL + 11644473600ULL) * 10000000ULL;
    // may_first counts steps of 100 ns from 1601, as Windows file times do: 11644473600 seconds
    // lead from there to 1970, and 10000000 steps make one second.
    loaded("tam_x", "/u/tam_x/tam_x.so", "tam_x", may_first);
    loaded("Tam_a", "/u/tam_a/Tam_a.so", "tam_a");
    // Failed files are not part of the report, so this one must leave no trace in it.
    records().failed.push_back({"/x/tam_bad.so", "", "broken"});
    open();
    // A module gives a line with its file name, then an indented line for each component, sorted
    // by name. Core has no path and no version service here, so its key stands alone; Tam_a has no
    // file time and so no date.
    const std::string expected = "Core\r\n"
                                 "Tam_a.so\r\n    A 0.1\r\n"
                                 "tam_x.so (2024-05-01 12:00:00 UTC)\r\n    Another 2.0\r\n    Name 1.0\r\n";
    EXPECT_EQ(format_component_list(records()), expected);
    drv.click(r::components_copy_report);
    // The clipboard has to be open to be read, and is closed again before the comparison so a
    // failure cannot leave it locked.
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    const std::optional<std::string> text = ui::get_clipboard_text();
    ui::CloseClipboard();
    EXPECT_EQ(text.value_or(""), expected);
}

TEST_F(ComponentsPage, InstallsReplaceTheirRowAndRefusalsStageNothing) {
    version("tam_a.so", "A", "1.0");
    version("tam_b.so", "B", "1.0");
    version("tam_core.so", "Program copy", "1.0");
    loaded("tam_a", "/u/tam_a/tam_a.so", "tam_a");
    loaded("tam_b", "/u/tam_b/tam_b.so", "tam_b");
    // An empty user name and a path in the program folder: the case that the install of "core"
    // below must refuse.
    loaded("tam_core", "/opt/tamberlyne/components/tam_core.so", "");
    open();
    const std::vector<std::string> before = column(2);
    // The position is noted beforehand, because the staged package must take over the row of the
    // loaded component rather than add one.
    const size_t b_row = std::find(before.begin(), before.end(), "tam_b.so") - before.begin();

    current().install({{package("b"), "", ""}}, true);
    EXPECT_EQ(host.callback->calls, 1);
    // A staged row shows the install name instead of a file name, since there is no loaded module
    // yet.
    EXPECT_EQ(column(2)[b_row], "tam_b");
    EXPECT_EQ(column(1)[b_row], "(unknown)");
    // The request gave neither name nor version, so placeholders stand in until the restart.
    EXPECT_EQ(column(0)[b_row], "(unknown, apply changes to load)");
    EXPECT_EQ(page->get_state(), 0x10003u);
    // With a name and version in the request, the row can show those in place of the placeholders.
    current().install({{package("a"), "A", "2.0 (update from 1.0)"}}, true);
    // The host is told when the page becomes changed, not again for each further change.
    EXPECT_EQ(host.callback->calls, 1); // already changed
    // Both installs replaced a row, so the number of rows is what it was.
    EXPECT_EQ(column(1).size(), before.size());
    EXPECT_EQ(staged(), (std::vector<std::string>{"tam_a", "tam_b"}));

    // A component that also sits in the program folder is refused and
    // leaves nothing staged; unreadable packages each give a line.
    std::ofstream(env.folder + "/a.zip") << "not an archive";
    std::ofstream(env.folder + "/b.zip") << "not one either";
    // All three are refused for different reasons in one call, to show that one failure does not
    // end the others.
    current().install(
        {{package("core"), "", ""}, {env.folder + "/a.zip", "", ""}, {env.folder + "/b.zip", "", ""}}, true);
    EXPECT_EQ(staged(), (std::vector<std::string>{"tam_a", "tam_b"}));
    EXPECT_EQ(column(1).size(), before.size());
    // The refusals are gathered into a single message with a line for each package.
    ASSERT_EQ(popups->taken().size(), 1u);
    const std::string shown = popups->taken()[0];
    EXPECT_NE(shown.find(std::string("Could not load component \"tam_core.zip\": ") +
                         r::components_in_program_folder + "\r\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Could not load component \"a.zip\": "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Could not load component \"b.zip\": "), std::string::npos) << shown;

    // Apply keeps what is staged for the restart.
    page->apply();
    // After Apply the page counts as unchanged again, though the staged files are still there.
    EXPECT_EQ(page->get_state(), 0x10000u);
    host.close();
    // Closing discards only what was not applied.
    EXPECT_EQ(staged(), (std::vector<std::string>{"tam_a", "tam_b"}));
}

TEST_F(ComponentsPage, ClosingWithoutApplyDiscardsTheStagedChanges) {
    open();
    current().install({{package("new"), "", ""}}, true);
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_new"});
    // This package matches no listed component, so it gets a row of its own.
    EXPECT_EQ(column(0).back(), "(unknown, apply changes to load)");
    host.close();
    // The folder itself goes, not just what was in it.
    EXPECT_FALSE(fs::exists(pending));
}

TEST_F(ComponentsPage, DeleteQueuesEachSelectedInstallNameOnce) {
    version("tam_m.so", "M one", "1");
    version("tam_m.so", "M two", "1");
    version("tam_m.so", "M three", "1");
    version("tam_other.so", "Other", "1");
    loaded("tam_m", "/u/tam_m/tam_m.so", "tam_m");
    loaded("tam_other", "/u/tam_other/tam_other.so", "tam_other");
    open();
    // The pending folder exists already, as it would after an earlier staged change.
    fs::create_directories(pending);
    for (size_t i = 0; i < list->GetItemCount(); ++i) {
        // The rows are found by their module column, so the test does not depend on how the names
        // sort.
        std::string module;
        list->GetSubItemText(i, 2, module);
        // bit_array_one(i) limits the change to row i, so the rows selected before stay selected.
        if (module == "tam_m.so") list->SetSelection(zcl::bit_array_one(i), zcl::bit_array_true());
    }
    // The key goes to the window with the focus, so the list needs it before Delete is pressed.
    ui::SetFocus(list->m_hWnd);
    drv.use(list->m_hWnd);
    drv.key("Delete");
    drv.pump();
    // The three rows of tam_m go together, because they stand for one install name.
    EXPECT_EQ(column(2), std::vector<std::string>{"tam_other.so"});
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_m"});
    // Zero length is what marks the entry as a removal.
    EXPECT_EQ(fs::file_size(pending + "/tam_m"), 0u);
    // One notification for the whole deletion, not one for each row.
    EXPECT_EQ(host.callback->calls, 1);
}

TEST_F(ComponentsPage, WhileBusyEveryEntryBeepsAndDoesNothing) {
    version("tam_x.so", "X", "1");
    loaded("tam_x", "/u/tam_x/tam_x.so", "tam_x");
    open();
    current().set_busy(true);
    // Busy adds 0x10 to the unchanged state 0x10000.
    EXPECT_EQ(page->get_state(), 0x10010u);
    EXPECT_FALSE(drv.enabled(r::components_install));
    EXPECT_FALSE(drv.enabled(r::components_get_updates));
    ui::detail::reset_beeps();
    // Disabled buttons cannot be clicked, so the commands are sent straight to the page to reach
    // the check in its own handlers.
    ui::SendMessage(window, ui::WM_COMMAND, r::components_install, 0);
    ui::SendMessage(window, ui::WM_COMMAND, r::components_get_updates, 0);
    ui::SendMessage(window, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list->m_hWnd),
                    ui::MAKELPARAM(-1, -1));
    drv.pump();
    // One beep for each of the three messages.
    EXPECT_EQ(ui::detail::beep_count(), 3);
    EXPECT_TRUE(staged().empty());
    current().set_busy(false);
}

TEST_F(ComponentsPage, DroppedPackagesAreInstalledUnlessThePageIsBusy) {
    open();
    // attach takes over the reference that create returned instead of adding another.
    auto files = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    // CF_HDROP is the format in which Windows hands over dropped files.
    files->set(ui::CF_HDROP, ui::hdrop_bytes({package("dropped")}));
    // While busy the list is disabled: a drop over it reaches the page,
    // which beeps and installs nothing.
    current().set_busy(true);
    ui::detail::reset_beeps();
    drv.drop_from_outside(list->m_hWnd, {20, 40}, files.get(), ui::DROPEFFECT_COPY);
    EXPECT_EQ(ui::detail::beep_count(), 1);
    EXPECT_TRUE(staged().empty());
    current().set_busy(false);
    // The same object is dropped at the same point as before, so the busy state is the one
    // difference between the two outcomes.
    EXPECT_EQ(drv.drop_from_outside(list->m_hWnd, {20, 40}, files.get(), ui::DROPEFFECT_COPY),
              static_cast<ui::DWORD>(ui::DROPEFFECT_COPY));
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_dropped"});
    // Still the beep of the refused drop; a successful one is silent.
    EXPECT_EQ(ui::detail::beep_count(), 1);
}

TEST_F(ComponentsPage, FilesDroppedBesideTheListInstallAndOtherDataIsRefused) {
    open();
    auto files = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    files->set(ui::CF_HDROP, ui::hdrop_bytes({package("beside")}));
    // A button of the page, to show that drops are taken over the whole page and not over the list
    // alone.
    const ui::HWND button = ui::GetDlgItem(window, r::components_copy_report);
    EXPECT_EQ(drv.drop_from_outside(button, {2, 2}, files.get(), ui::DROPEFFECT_COPY),
              static_cast<ui::DWORD>(ui::DROPEFFECT_COPY));
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_beside"});
    // Text that looks like a package name is still text: the format decides, not the content.
    auto text = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    text->set_text("tam_x.zip");
    EXPECT_EQ(drv.drop_from_outside(button, {2, 2}, text.get(), ui::DROPEFFECT_COPY),
              static_cast<ui::DWORD>(ui::DROPEFFECT_NONE));
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_beside"});
}

TEST_F(ComponentsPage, NothingToUpdateSaysSoWithoutAsking) {
    // Core has no install name, so there is nothing to ask the service about and the click ends in
    // a message.
    version("Core", "Core", "2.25.10");
    open();
    drv.click(r::components_get_updates);
    EXPECT_EQ(popups->taken(),
              std::vector<std::string>{std::string("Information|") + r::components_nothing_to_update + "|1"});
    EXPECT_FALSE(current().busy());
}

TEST_F(ComponentsPage, CommandLinePackagesAreInstalledOnlyAfterAYes) {
    open();
    service_enum_t<commandline_handler> handlers;
    service_ptr_t<commandline_handler> handler;
    // The program's handler, from this test program's own factories.
    tam_testing::test_core_api all(service_factory_base::list_head());
    // The enumeration has to see the program's own factories, so the global API is swapped for
    // that long. It is put back before the handler is used, whose calls then reach the recorders
    // of the fixture.
    core_api_interface* saved = g_core_api;
    g_core_api = &all;
    // The token is recognised whatever its case, here in capitals and further down in small
    // letters. The loop leaves the matching handler in the variable, already collecting files.
    for (service_enum_t<commandline_handler> e; e.next(handler);)
        if (handler->on_token("/ADDCOMPONENT") == commandline_handler::collect_files) break;
    g_core_api = saved;
    ASSERT_TRUE(handler.is_valid());
    const std::string a = package("one"), b = package("two");
    handler->add_file_argument(a.c_str());
    handler->add_file_argument(b.c_str());
    // The collected paths are handed to the page here, together with the request to show it.
    handler->end_of_file_arguments();
    EXPECT_EQ(control->shown.size(), 1u);
    // Moves the driver's clock far enough for the page's timer to fire; until then nothing is
    // asked.
    drv.advance(600);
    drv.pump();
    ASSERT_EQ(questions->asked.size(), 1u);
    // The packages are listed by name, without folder or extension, in the order of the command
    // line. Two of them call for the plural texts.
    EXPECT_EQ(questions->asked[0].message, std::string(r::components_question_many) +
                                               "\r\ntam_one\r\ntam_two\r\n\r\n" + r::components_trust_many +
                                               "\r\n\r\n" + r::components_continue);
    // Yes | No, No as the default, the warning icon.
    EXPECT_EQ(questions->asked[0].flags, 0x4u | 0x8u | (popup_icon::warning << 8));
    // An explicit No: the paths are dropped and nothing reaches the pending folder.
    questions->replies[0]->on_completion(popup_message_v3::buttonNo);
    EXPECT_TRUE(staged().empty());
    // Asked again, answered after the page has closed: nothing happens.
    handler->on_token("/addcomponent");
    handler->add_file_argument(a.c_str());
    handler->end_of_file_arguments();
    drv.advance(600);
    drv.pump();
    ASSERT_EQ(questions->asked.size(), 2u);
    host.close();
    // The reply outlives the page, so even a Yes must find that the page is gone and do nothing.
    questions->replies[1]->on_completion(popup_message_v3::buttonYes);
    EXPECT_TRUE(staged().empty());
}

// Stands for a modal dialog that is already open: it refuses a second one and counts how often it
// is asked to show itself.
class blocking_modal : public modal_dialog_state {
public:
    bool can_create_new() override { return false; }
    void poke_existing() override { ++pokes; }
    int pokes = 0;
};

TEST_F(ComponentsPage, AnOpenModalDialogIsPokedAndTheCommandLinePathsDropped) {
    service_ptr_t<blocking_modal> modal = new service_impl_t<blocking_modal>();
    env.api.add<modal_dialog_state>(modal);
    open();
    tam_testing::test_core_api all(service_factory_base::list_head());
    core_api_interface* saved = g_core_api;
    g_core_api = &all;
    service_ptr_t<commandline_handler> handler;
    // As in the test before, the match is left in handler while the program's factories are in
    // place.
    for (service_enum_t<commandline_handler> e; e.next(handler);)
        if (handler->on_token("/addcomponent") == commandline_handler::collect_files) break;
    g_core_api = saved;
    ASSERT_TRUE(handler.is_valid());
    handler->add_file_argument(package("one").c_str());
    handler->end_of_file_arguments();
    // Time passes the timer here as well, which shows that the paths were dropped and not merely
    // put off.
    drv.advance(600);
    drv.pump();
    EXPECT_EQ(modal->pokes, 1);
    EXPECT_TRUE(control->shown.empty());
    EXPECT_TRUE(questions->asked.empty());
}

// ---- The updates dialog ----

component_update_entry offer(const std::string& install, const std::string& display,
                             const std::string& version, const std::string& date,
                             const std::string& package = {}) {
    // Builds an entry as the check would return it, with the notes already decoded. Without a
    // package it can be shown but not installed.
    component_update_entry e;
    e.install_name = install;
    e.display_name = display;
    e.installed_version = "1.0";
    e.new_version = version;
    e.release_date = date;
    e.package_path = package;
    e.info_url = "https://example/" + install;
    e.author = "Author";
    e.release_notes = "* x\n  * y";
    return e;
}

TEST(UpdatesDialogTexts, LinkAndNotes) {
    // Tags inside the name are dropped so they cannot end the link early, and the ampersand is
    // doubled because a single one would mark an access key in a control's text.
    EXPECT_EQ(update_link_text("A & B <a>x</a>"), "<a>A && B x</a>");
    // An asterisk that begins a line, indented or not, becomes a bullet when a space follows it;
    // the one in "plain *no" stays. Both kinds of line end come out as carriage return and line
    // feed.
    EXPECT_EQ(update_notes_text("* x\r\n  * y\nplain *no"),
              "\xE2\x80\xA2 x\r\n  \xE2\x80\xA2 y\r\nplain *no");
}

TEST_F(ComponentsPage, OffersWithoutPackagesOnlyClose) {
    open();
    current().show_updates({offer("tam_a", "A", "2.0", "2025"), offer("tam_b", "B", "OBSOLETE", "2025")});
    ui::HWND dialog = current().updates_window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(current().busy());
    drv.use(dialog);
    // Neither offer has a package, so there is no OK button and Cancel is named for the one thing
    // left to do.
    EXPECT_FALSE(drv.visible(ui::IDOK));
    EXPECT_EQ(drv.text(ui::IDCANCEL), "Close");
    EXPECT_TRUE(drv.visible(r::updates_not_automatic));
    drv.click(ui::IDCANCEL);
    // The window is gone and the page idle as soon as the click returns, without another pump.
    EXPECT_EQ(current().updates_window(), nullptr);
    EXPECT_FALSE(current().busy());
}

TEST_F(ComponentsPage, OkStagesTheTickedPackagesAndObsoleteRemovals) {
    version("tam_a.so", "A", "1.0");
    version("tam_old.so", "Old", "1.0");
    loaded("tam_a", "/u/tam_a/tam_a.so", "tam_a");
    loaded("tam_old", "/u/tam_old/tam_old.so", "tam_old");
    open();
    const std::string zip = package("a");
    // One offer that can be installed and two obsolete ones, of which the page lists only tam_old.
    current().show_updates({offer("tam_a", "A & B <a>x</a>", "2.0", "2025-02", zip),
                            offer("tam_old", "Old", "OBSOLETE", ""),
                            offer("tam_nowhere", "Nowhere", "OBSOLETE", "")});
    ui::HWND dialog = current().updates_window();
    ASSERT_NE(dialog, nullptr);
    drv.use(dialog);
    EXPECT_TRUE(drv.visible(ui::IDOK));
    EXPECT_EQ(drv.text(r::updates_link), "<a>A && B x</a>");
    EXPECT_EQ(drv.text(r::updates_notes), "\xE2\x80\xA2 x\r\n  \xE2\x80\xA2 y");
    EXPECT_FALSE(drv.visible(r::updates_not_automatic));
    CListControlOwnerData* offers_list = updates_dialog_list(dialog);
    ASSERT_NE(offers_list, nullptr);
    // A row with a package starts ticked.
    EXPECT_TRUE(offers_list->GetCellCheckState(0, 0));
    EXPECT_FALSE(offers_list->GetCellCheckState(1, 0)); // obsolete rows start unticked
    offers_list->SetCellCheckState(1, 0, true);         // the obsolete component the page lists
    offers_list->SetCellCheckState(2, 0, true);         // one it does not list
    drv.click(ui::IDOK);
    EXPECT_EQ(current().updates_window(), nullptr);
    // tam_nowhere was ticked too, but without a row on the page there is nothing to remove.
    EXPECT_EQ(staged(), (std::vector<std::string>{"tam_a", "tam_old"}));
    // An obsolete component is staged as a removal, hence the empty file.
    EXPECT_EQ(fs::file_size(pending + "/tam_old"), 0u);
    std::vector<std::string> versions = column(1);
    // The text joins the offer's new version with the installed one. It is searched for because
    // its row number does not matter here.
    EXPECT_NE(std::find(versions.begin(), versions.end(), "2.0 (update from 1.0)"), versions.end());
    EXPECT_FALSE(current().busy());
}

// Someone installing from the page reads the licence first; Decline stages
// nothing. An install without anyone at the page shows no licence.
TEST_F(ComponentsPage, AnInstallFromThePageShowsTheLicenceFirst) {
    open();
    const std::string zip = licensed_package("lic", "Use it kindly.");
    // The answer must be arranged beforehand, since install() does not return until the licence
    // dialog has closed.
    drv.expect_modal(core_res::licence_dialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.text(core_res::licence_text), "Use it kindly.");
        d.click(core_res::licence_decline);
    });
    current().install({{zip, "", ""}}, true);
    EXPECT_TRUE(staged().empty());
    drv.expect_modal(core_res::licence_dialog,
                     [](ui::test::Driver& d) { d.click(core_res::licence_accept); });
    // The same package once more: having declined does not count against a later attempt.
    current().install({{zip, "", ""}}, true);
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_lic"});
    // No dialog is announced to the driver for this one, as none is expected without an
    // interactive install.
    current().install({{licensed_package("quiet", "Unread."), "", ""}}, false);
    EXPECT_EQ(staged(), (std::vector<std::string>{"tam_lic", "tam_quiet"}));
}

TEST_F(ComponentsPage, HelpAddressNamesThePage) {
    zcl::stringLite address;
    ASSERT_TRUE(service.get_help_url(address));
    const std::string text = address.c_str();
    // The start and the end are tested separately, which leaves open what stands between them.
    EXPECT_EQ(text.rfind(preferences_help_base, 0), 0u) << text;
    const std::string tail = "/preferences/{0E966267-7DFB-433B-A07C-3F8CDD31A258}/Components";
    // Without this, a text shorter than the tail would make the subtraction below wrap round.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The status area tells what the menu item does while the pointer is on it.
TEST_F(ComponentsPage, SkipThisVersionDescribesItselfWhileHighlighted) {
    open();
    // Switched on before the dialog opens, so that its menu finds a status override to write to.
    control->gives_status = true;
    current().show_updates({offer("tam_a", "A", "2.0", "2025", package("a"))});
    drv.use(current().updates_window());
    ui::HWND list_window = ui::GetDlgItem(current().updates_window(), r::updates_list);
    // Choosing the item also highlights it, and the highlight is what puts the description into
    // the status area.
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose(r::updates_skip); });
    ui::SendMessage(current().updates_window(), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list_window),
                    ui::MAKELPARAM(-1, -1));
    drv.pump();
    // Searched for among all recorded texts, since other entries may come before or after it.
    EXPECT_NE(std::find(control->status.begin(), control->status.end(),
                        std::string("Tick to not be asked to install this version again.")),
              control->status.end())
        << ::testing::PrintToString(control->status);
    EXPECT_EQ(control->status.back(), "") << "the normal text once the menu is gone";
    // Take the skip mark back for the other tests.
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose(r::updates_skip); });
    // The command is a toggle, so choosing it a second time removes the mark.
    ui::SendMessage(current().updates_window(), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list_window),
                    ui::MAKELPARAM(-1, -1));
    drv.pump();
    drv.click(ui::IDCANCEL);
}

TEST_F(ComponentsPage, SkippingAVersionStoresItsKeyAndUnskippingForgetsIt) {
    open();
    const std::string zip = package("a");
    current().show_updates({offer("tam_a", "A", "2.0", "2025", zip)});
    drv.use(current().updates_window());
    CListControlOwnerData* offers = updates_dialog_list(current().updates_window());
    ASSERT_NE(offers, nullptr);
    EXPECT_TRUE(offers->GetCellCheckState(0, 0));
    // Opens the offer's menu by keyboard and chooses the skip command; each call switches the mark
    // over.
    auto skip = [&] {
        drv.expect_menu([](ui::test::Menu& menu) { menu.choose(r::updates_skip); });
        ui::HWND list_window = ui::GetDlgItem(current().updates_window(), r::updates_list);
        ui::SendMessage(current().updates_window(), ui::WM_CONTEXTMENU,
                        reinterpret_cast<ui::WPARAM>(list_window), ui::MAKELPARAM(-1, -1));
        drv.pump();
    };
    // The three parts are the values given to offer() above; the stored key must be the digest of
    // exactly this text.
    const std::string text = "tam_a\nA\n2.0";
    const md5_hasher_result key = service_get_checked<md5_hasher>()->process_single(text.data(), text.size());
    auto stored = [&] {
        tlyn::memBlock::ptr block =
            env.store->getConfigBlob("cfg_var.7214BC5D-0978-4711-933A-62526CE1EA8C", tlyn::memBlock::ptr());
        return block.is_valid() ? std::string(static_cast<const char*>(block->data()), block->size())
                                : std::string();
    };
    skip();
    // Skipping also unticks the row, so OK would not install it.
    EXPECT_FALSE(offers->GetCellCheckState(0, 0));
    // The stored form is the count 1 as four bytes, lowest first, and then the bytes of the one
    // key.
    EXPECT_EQ(stored(), std::string("\x01\0\0\0", 4) + std::string(key.begin(), key.end()));
    offers->SetCellCheckState(0, 0, true);
    EXPECT_FALSE(offers->GetCellCheckState(0, 0)); // skipped rows cannot be ticked
    skip();
    // Taking the mark back does not tick the row again; that is left to the user.
    EXPECT_FALSE(offers->GetCellCheckState(0, 0));
    // An emptied list is stored as a count of 0, not deleted.
    EXPECT_EQ(stored(), std::string("\0\0\0\0", 4));
    drv.click(ui::IDCANCEL);
    EXPECT_TRUE(staged().empty());
}

TEST_F(ComponentsPage, SortingByReleasedTwiceReversesAndTheDetailsFollow) {
    open();
    // By date the order is B, C, A, which differs from the order given, so both directions can be
    // told apart.
    current().show_updates({offer("tam_a", "A", "2.0", "2025-03"), offer("tam_b", "B", "2.0", "2025-01"),
                            offer("tam_c", "C", "2.0", "2025-02")});
    ui::HWND dialog = current().updates_window();
    drv.use(dialog);
    CListControlOwnerData* offers = updates_dialog_list(dialog);
    ASSERT_NE(offers, nullptr);
    auto names = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < offers->GetItemCount(); ++i) {
            std::string text;
            offers->GetSubItemText(i, 0, text);
            out.push_back(text);
        }
        return out;
    };
    offers->SelectSingle(1); // B
    drv.pump();
    EXPECT_EQ(drv.text(r::updates_link), "<a>B</a>");
    // Column 2 holds the release date.
    offers->OnColumnHeaderClick(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
    offers->OnColumnHeaderClick(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "B"}));
    // B moved to the end; the details still show it and it is still selected.
    EXPECT_EQ(drv.text(r::updates_link), "<a>B</a>");
    // The selection follows the offer, not the row number: B goes from row 1 to row 0 and then to
    // row 2.
    EXPECT_TRUE(offers->IsItemSelected(2));
    drv.click(ui::IDCANCEL);
}

TEST_F(ComponentsPage, AStoredSizeOfAnotherLengthIsIgnored) {
    // A stored size has 16 bytes, so 12 must be ignored. Taken as numbers, these bytes would each
    // give a side of about two thousand million pixels.
    cfg_update_dialog_size().set(std::string(12, '\x7f').data(), 12);
    open();
    current().show_updates({offer("tam_a", "A", "2.0", "2025")});
    ui::RECT rect{};
    ui::GetClientRect(current().updates_window(), &rect);
    EXPECT_LT(rect.right - rect.left, 1000); // the template's own size
    drv.use(current().updates_window());
    drv.click(ui::IDCANCEL);
}

TEST_F(ComponentsPage, TheDialogSizeFollowsTheMonitorsDpi) {
    auto store_size = [&](const std::string& bytes) {
        cfg_update_dialog_size().set(bytes.data(), bytes.size());
    };
    auto client = [&] {
        ui::RECT rect{};
        ui::GetClientRect(current().updates_window(), &rect);
        return std::make_pair(rect.right - rect.left, rect.bottom - rect.top);
    };
    // Four 32-bit numbers: width and height, then the horizontal and vertical DPI they were
    // measured at.
    std::string bytes(16, '\0');
    // Writes the value lowest byte first; the cast to unsigned makes the shift well defined for
    // any value.
    auto put = [&](int at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(0, 800);
    put(4, 600);
    put(8, 96);
    put(12, 96);
    store_size(bytes);
    // Set before the page opens, so the windows are created at the new DPI.
    drv.backend().set_dpi(144);
    open();
    current().show_updates({offer("tam_a", "A", "2.0", "2025")});
    // The stored size is scaled by 144 / 96: 800 becomes 1200 and 600 becomes 900.
    EXPECT_EQ(client(), std::make_pair(1200, 900));
    drv.use(current().updates_window());
    drv.click(ui::IDCANCEL);
    drv.backend().set_dpi(96);
}

// ---- The check through the page, against the HTTPS stand-in ----

class ComponentsPageCheck : public ComponentsPage {
protected:
    ComponentsPageCheck() {
        env.api.add<threaded_process>(process);
        // The program's HTTP client, HTTPS file system and version.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == tamberlyne_io::http_client::class_guid ||
                f->get_class_guid() == program_version_info::class_guid ||
                f->get_class_guid() == tamberlyne_io::filesystem::class_guid)
                env.api.add_factory(f);
        // Points the check at the stub and at the key its replies are signed with.
        env.store->setConfigString("core.webServices.host", stub.host().c_str());
        env.store->setConfigString("core.webServices.publicKey", keys.public_pem.c_str());
        stub.sign_replies(keys.folder + "/private.pem");
        // One user component, because with none the check would end before it asked the service.
        version("tam_demo.so", "Demo", "1.0");
        loaded("tam_demo", "/u/tam_demo/tam_demo.so", "tam_demo");
    }
    shared_test::signing_keys keys;
    core_test::web_service_stub stub;
    service_ptr_t<synchronous_process> process = new service_impl_t<synchronous_process>();
};

TEST_F(ComponentsPageCheck, GetUpdatesListsTheOfferAndOkStagesIt) {
    const std::string zip = package("demo");
    std::ifstream in(zip, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    stub.serve("/p/demo.zip", bytes.str());
    // Computed from the very file that is served, so the download passes its digest check.
    const std::string sha1 = package_file_sha1(zip);
    // Ten fields, with the release notes left empty between the author and the digest.
    stub.reply("tam_demo\tDemo\t1.0\t2.0\t2025-06-01\t/info/demo\tAuthor\t\t" + sha1 + "\t/p/demo.zip\n");
    open();
    bool busy_during = false;
    // The process fills this in while the job runs; after the click it would be too late to see.
    process->busy_while_running = &busy_during;
    drv.click(r::components_get_updates);
    EXPECT_TRUE(busy_during);
    ASSERT_EQ(process->runs.size(), 1u);
    EXPECT_EQ(process->runs[0].first, r::components_checking);
    EXPECT_EQ(process->runs[0].second, 0x101u);
    // The first popup is read for the failure text only when there is one.
    EXPECT_TRUE(popups->taken().empty()) << popups->taken()[0];
    ASSERT_NE(current().updates_window(), nullptr);
    // The job is over, but the page stays busy because the dialog is now open.
    EXPECT_TRUE(current().busy());
    EXPECT_EQ(page->get_state() & 0x10u, 0x10u);
    drv.use(current().updates_window());
    EXPECT_TRUE(updates_dialog_list(current().updates_window())->GetCellCheckState(0, 0));
    drv.click(ui::IDOK);
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_demo"});
    EXPECT_EQ(column(1), std::vector<std::string>{"2.0 (update from 1.0)"});
    // Back to idle, with the staged change still to be applied.
    EXPECT_EQ(page->get_state(), 0x10003u);
}

TEST_F(ComponentsPageCheck, AFailedOrEmptyCheckSaysWhyAndLeavesThePageIdle) {
    open();
    // A signed reply of remarks alone: the check succeeds and finds nothing.
    stub.reply("# nothing new\n");
    drv.click(r::components_get_updates);
    EXPECT_EQ(popups->taken(),
              std::vector<std::string>{"Information|No updates are available at this time.\n|1"});
    stub.sign_replies(keys.folder + "/private.pem", false);
    // The line itself is valid, with eight fields, so the signature is the only thing that can be
    // refused.
    stub.reply("tam_demo\tDemo\t1.0\tOBSOLETE\t\t\t\t\n");
    // taken() gives everything recorded so far, so the first message is cleared away before the
    // second check.
    popups->shown.clear();
    drv.click(r::components_get_updates);
    EXPECT_EQ(popups->taken(),
              std::vector<std::string>{"Information|Could not check for updates: Signature mismatch\n|1"});
    EXPECT_EQ(current().updates_window(), nullptr);
    EXPECT_FALSE(current().busy());
}

// ---- Demonstrations ----

TEST_F(ComponentsPage, UiComponentsPageDemo) {
    version("Core", "Core", "2.25.10");
    version("tam_x.so", "Converter", "1.4.2");
    version("tam_y.so", "Visualisation", "0.9");
    loaded("tam_x", "/u/tam_x/tam_x.so", "tam_x");
    loaded("tam_y", "/u/tam_y/tam_y.so", "tam_y");
    records().failed.push_back({"/x/tam_bad.so", "", "broken"});
    open();
    drv.lint_layout();
    current().install({{package("new"), "", ""}}, true);
    // The picture is taken from inside the menu's script, the moment at which the menu is open.
    row_menu(2, [&](ui::test::Menu& menu) {
        drv.snapshot(nullptr, "UiComponentsPageDemo");
        menu.dismiss();
    });
}

TEST_F(ComponentsPage, UiUpdatesDialogDemo) {
    version("tam_a.so", "A", "1.0");
    loaded("tam_a", "/u/tam_a/tam_a.so", "tam_a");
    open();
    const std::string zip = package("a");
    component_update_entry notes = offer("tam_a", "Converter", "2.0", "2025-06-01", zip);
    // A heading, bullets at two depths and plain line feeds, so the picture shows how notes are
    // laid out.
    notes.release_notes = "New in this version:\n* faster\n  * much faster\n* fewer bugs";
    current().show_updates({notes, offer("tam_old", "Old thing", "OBSOLETE", ""),
                            offer("tam_b", "Skipped one", "3.1", "2025-05-20", zip)});
    ui::HWND dialog = current().updates_window();
    drv.use(dialog);
    drv.lint_layout();
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose(r::updates_skip); });
    CListControlOwnerData* offers = updates_dialog_list(dialog);
    // The skip command applies to the selected offer, so the third one is selected before the menu
    // opens.
    offers->SelectSingle(2);
    ui::SendMessage(dialog, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(offers->m_hWnd),
                    ui::MAKELPARAM(-1, -1));
    drv.pump();
    // Back to the first offer, whose notes the picture is meant to show.
    offers->SelectSingle(0);
    drv.pump();
    drv.snapshot(nullptr, "UiUpdatesDialogDemo");
    // The skip mark stays in the profile; take it back for the other tests.
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose(r::updates_skip); });
    // The first offer is selected at this point, and the toggle has to hit the one that was
    // marked.
    offers->SelectSingle(2);
    ui::SendMessage(dialog, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(offers->m_hWnd),
                    ui::MAKELPARAM(-1, -1));
    drv.pump();
    drv.click(ui::IDCANCEL);
}

// ---- The Help menu's commands ----

// The program's command of the Help group with this GUID.
std::pair<service_ptr_t<mainmenu_commands>, uint32_t> program_command(const GUID& guid) {
    // Lives only as long as the search; the service found is held by its own reference and stays
    // valid after the return.
    tam_testing::test_core_api all(service_factory_base::list_head());
    core_api_interface* saved = g_core_api;
    g_core_api = &all;
    // Stays empty when no command has this GUID, so callers test the service before using it.
    std::pair<service_ptr_t<mainmenu_commands>, uint32_t> found;
    service_ptr_t<mainmenu_commands> set;
    for (service_enum_t<mainmenu_commands> e; e.next(set);)
        for (uint32_t i = 0; i < set->command_count(); ++i)
            if (set->command_guid(i) == guid) found = {set, i};
    // Put back before the return, so that running the command reaches the test's services and not
    // the program's.
    g_core_api = saved;
    return found;
}

TEST_F(ComponentsPageCheck, TheCheckCommandOpensThePageAndPressesGetUpdates) {
    auto [set, index] = program_command(guid_command_check_component_updates);
    ASSERT_TRUE(set.is_valid());
    EXPECT_EQ(set->sort_priority(), 0x80000000u);
    // No offers means no updates dialog, so the page is idle again before the second half of the
    // test.
    stub.reply("");
    open();
    set->execute_command(index, {});
    drv.pump();
    // The command asks for the page through ui_control. That only records here, which is why the
    // test opened the page itself.
    EXPECT_EQ(control->shown, std::vector<GUID>{components_page_guid});
    EXPECT_EQ(process->runs.size(), 1u);
    // A busy page is not pressed.
    current().set_busy(true);
    set->execute_command(index, {});
    // Still the one run from before: the command left the busy page alone.
    EXPECT_EQ(process->runs.size(), 1u);
    current().set_busy(false);
}

TEST_F(ComponentsPageCheck, TheTroubleshooterOpensOnlyASignedHelpPage) {
    auto [set, index] = program_command(guid_command_online_troubleshooter);
    ASSERT_TRUE(set.is_valid());
    service_ptr_t<core_test::opener_recorder> opener = new service_impl_t<core_test::opener_recorder>();
    env.api.add<web_address_opener>(opener);
    env.store->setConfigString("core.webServices.troubleshooter", ("https://" + stub.host() + "/ts").c_str());
    env.store->setConfigString("core.webServices.helpSite", "https://help.example");
    stub.reply("https://help.example/page/1");
    // No page is open in this test. That works because busy_while_running is null, so the process
    // does not look for one.
    set->execute_command(index, {});
    EXPECT_EQ(opener->taken(), std::vector<std::string>{"https://help.example/page/1"});
    EXPECT_EQ(process->runs.at(0).second, 0x11u);
    // Signed just as properly as the first reply, but outside the configured help site.
    stub.reply("https://elsewhere.example/page");
    set->execute_command(index, {});
    // Still the one address from the first call.
    EXPECT_EQ(opener->taken().size(), 1u);
    EXPECT_EQ(
        popups->taken(),
        std::vector<std::string>{"Information|Could not open the online troubleshooter: invalid response|1"});
}

// ---- Inside the Preferences dialog ----

class recording_program final : public preferences_program {
public:
    // The user agrees; the restart itself is the program's.
    bool confirm_restart(ui::HWND) override {
        log.push_back("restart question");
        return true;
    }
    void acquire_transaction() override {}
    void release_transaction() override {}
    bool is_exiting() override { return false; }
    void restart_playback() override {}
    void save_configuration() override {}
    void refresh_library() override {}
    // Only the restart question is logged, so comparing the whole list shows that it was asked
    // exactly once.
    std::vector<std::string> log;
};

class ComponentsInPreferences : public ComponentsPage {
protected:
    ComponentsInPreferences() {
        // Registers the fixture's own page object, so the dialog opens the same page that the
        // other tests host by themselves.
        env.api.add<preferences_page>(service_ptr_t<preferences_page>(&service));
        set_preferences_program(&program);
        // Dialogs are created through the driver so that its clicks reach them. The function
        // captures this, so the destructor has to withdraw it.
        set_preferences_dialog_creator([this](ui::HINSTANCE module, int id, ui::HWND owner, ui::DLGPROC proc,
                                              ui::LPARAM param) {
            return drv.window({.dialog = id, .module = module, .owner = owner, .proc = proc, .param = param});
        });
        // Comes last, because the dialog needs the page service, the program object and the
        // creator in place.
        preferences_dialog_open(components_page_guid);
        drv.pump();
    }
    ~ComponentsInPreferences() override {
        // The window goes while the program object and the creator are still set, and pumping lets
        // what it posted run out before they are withdrawn.
        if (ui::HWND open = preferences_dialog_window()) ui::DestroyWindow(open);
        drv.pump();
        set_preferences_dialog_creator(nullptr);
        set_preferences_program(nullptr);
    }
    recording_program program;
};

TEST_F(ComponentsInPreferences, ApplyKeepsTheStagedInstallAndAsksForARestart) {
    // The dialog created this page by itself, without open(), so the members page, window and list
    // are not set in these tests.
    ASSERT_NE(components_page_current(), nullptr);
    current().install({{package("kept"), "", ""}}, true);
    // Lets the dialog take in the page's change before its Apply button is looked at.
    drv.pump();
    EXPECT_TRUE(drv.enabled(r::preferences_apply));
    drv.click(r::preferences_apply);
    EXPECT_EQ(program.log, std::vector<std::string>{"restart question"});
    // After Apply, Cancel just closes the dialog; the staged package has already been kept.
    drv.click(ui::IDCANCEL);
    EXPECT_EQ(preferences_dialog_window(), nullptr);
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_kept"});
}

TEST_F(ComponentsInPreferences, CancelThrowsTheStagedInstallAway) {
    current().install({{package("dropped"), "", ""}}, true);
    EXPECT_EQ(staged(), std::vector<std::string>{"tam_dropped"});
    // The same button without an Apply before it, and the pending folder goes.
    drv.click(ui::IDCANCEL);
    EXPECT_EQ(preferences_dialog_window(), nullptr);
    EXPECT_FALSE(fs::exists(pending));
}

TEST_F(ComponentsInPreferences, ABusyPageKeepsTheDialogOpen) {
    current().show_updates({offer("tam_a", "A", "2.0", "2025")});
    drv.pump();
    ui::HWND preferences = preferences_dialog_window();
    // Posted like a click on the close box, and handled by the pump below.
    ui::PostMessage(preferences, ui::WM_CLOSE, 0, 0);
    drv.pump();
    // The dialog refuses to close as long as the updates dialog keeps the page busy.
    EXPECT_EQ(preferences_dialog_window(), preferences);
    drv.use(current().updates_window());
    drv.click(ui::IDCANCEL);
    drv.pump();
    // Points the driver back at Preferences, since it was set to the updates dialog, which has
    // closed. With the page idle, Cancel can be used again.
    drv.use(preferences);
    EXPECT_TRUE(drv.enabled(ui::IDCANCEL));
}

} // namespace
