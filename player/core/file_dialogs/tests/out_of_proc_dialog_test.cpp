// The requester against a scripted helper: the fake tamHelper beside this
// program records the request it reads and answers with the reply file of
// the test's folder. Answers arrive through the main thread's queue, which
// the test pumps.
#include "player/core/file_dialogs/file_dialog_setup_impl.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/file_dialogs/file_dialog_service.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/services/service_registry.h"
#include "player/core/startup/app_state.h"
#include "player/core/startup/startup_state.h"
#include "sdk/service/console.h"
#include "sdk/ui/popup_message.h"

namespace {

class console_lines : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        lines.push_back(length < 0 ? std::string(text) : std::string(text, std::size_t(length)));
    }
    std::vector<std::string> lines;
};
service_factory_single_t<console_lines> g_console_factory;
console_lines& g_console = g_console_factory.get_static_instance();

// The message box service, writing down each box it is asked to show.
class message_boxes : public popup_message_v3 {
public:
    void show_query_async(const query& q) override { shown.push_back({q.title, q.message, q.buttons, q.icon}); }
    uint32_t show_query(const query& q) override {
        show_query_async(q);
        return buttonOK;
    }
    struct box {
        std::string title, message;
        uint32_t buttons, icon;
    };
    std::vector<box> shown;
};
service_factory_single_t<message_boxes> g_boxes_factory;
message_boxes& g_boxes = g_boxes_factory.get_static_instance();

// A top-level window of the layer to own the dialogs.
ui::HWND make_owner() {
    static const bool registered = [] {
        ui::WNDCLASS wc{};
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "TamDialogOwner";
        return ui::RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return ui::CreateWindowEx(0, "TamDialogOwner", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

// What a notify heard.
class recorder : public tlyn::fileDialogNotify {
public:
    void dialogCancelled() override { ++cancels; }
    void dialogDone(const tlyn::array::ptr& result) override {
        ++dones;
        for (std::size_t i = 0; i < result->count(); ++i)
            items.push_back(result->item_t<tlyn::string>(i)->c_str());
    }
    int cancels = 0;
    int dones = 0;
    std::vector<std::string> items;
};

class OutOfProcDialog : public ::testing::Test {
protected:
    OutOfProcDialog() {
        service_class_index::program().build(service_factory_base::list_head(), 1);
        m_saved_api = g_core_api;
        g_core_api = &core_api_impl::program();
        services_available = true;
        m_callbacks = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        m_folder = std::filesystem::temp_directory_path() /
                   ("tam_fake_helper_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        setenv("TAM_FAKE_HELPER_DIR", m_folder.c_str(), 1);
        user_home();
        g_console.lines.clear();
        g_boxes.shown.clear();
    }
    ~OutOfProcDialog() override {
        m_callbacks.reset();
        services_available = false;
        g_core_api = m_saved_api;
        service_class_index::program().clear();
        std::filesystem::remove_all(m_folder);
    }

    // One home of the process's own, with a Music folder and no desktop
    // folder settings (the user's folders are asked once per process), where
    // a dialog given no folder starts.
    // Never destroyed: it is removed at exit, after the statics are gone.
    static const std::filesystem::path& user_home() {
        static const std::filesystem::path* const home = [] {
            auto* folder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                                     ("tam_dialog_home_" + std::to_string(getpid())));
            std::filesystem::create_directories(*folder / "Music");
            std::filesystem::create_directories(*folder / "config");
            setenv("HOME", folder->c_str(), 1);
            setenv("XDG_CONFIG_HOME", (*folder / "config").c_str(), 1);
            std::atexit([] { std::filesystem::remove_all(user_home()); });
            return folder;
        }();
        return *home;
    }

    void reply(const std::string& bytes) { std::ofstream(m_folder / "reply", std::ios::binary) << bytes; }
    std::string request() {
        std::ifstream in(m_folder / "request", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> request_lines() {
        std::vector<std::string> lines;
        const std::string text = request();
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // Runs the main loop until the notify heard an answer.
    void pump_until_answered(recorder& r) {
        while (r.cancels + r.dones == 0) {
            platform::message msg;
            if (!m_loop.get_message(msg)) break;
            tlyn_core::pretranslate_message(msg);
            tlyn_core::run_main_thread_callbacks(false);
        }
    }

    static service_ptr_t<tlyn_core::out_of_proc_dialog> make(tlyn_core::helper_dialog_kind kind) {
        return new tlyn_core::out_of_proc_dialog(kind);
    }

    platform::message_loop m_loop;
    std::filesystem::path m_folder;

private:
    core_api_interface* m_saved_api = nullptr;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> m_callbacks;
};

} // namespace

TEST_F(OutOfProcDialog, OpenRequestCarriesItsSettings) {
    auto dialog = make(tlyn_core::helper_dialog_kind::open);
    dialog->setMultiSelect(1);
    dialog->setTitle("T");
    dialog->setFileTypes("Audio|*.flac|All|*.*");
    dialog->setDefaultExtension("..flac");
    service_ptr_t<recorder> r = new service_impl_t<recorder>();
    dialog->run(r);
    pump_until_answered(*r);

    const std::vector<std::string> lines = request_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "GetOpenFileName");
    EXPECT_EQ(lines.back(), "");
    const std::vector<std::string> params(lines.begin() + 1, lines.end() - 1);
    auto has = [&](const std::string& line) {
        return std::find(params.begin(), params.end(), line) != params.end();
    };
    EXPECT_TRUE(has("multi"));
    EXPECT_TRUE(has("title=T"));
    EXPECT_TRUE(has("types=Audio|*.flac|All|*.*"));
    EXPECT_TRUE(has("defaultType=0"));
    EXPECT_TRUE(has("defaultExtension=flac"));
    EXPECT_TRUE(has("parent=0"));
    // No folder was set: the user's Music folder; no file name.
    EXPECT_TRUE(has("directory=" + (user_home() / "Music").string() + "/"));
    EXPECT_EQ(params.size(), 7u);
    EXPECT_EQ(r->cancels, 1);
}

TEST_F(OutOfProcDialog, DefaultTypeFollowsTheExtension) {
    struct row {
        const char* types;
        const char* extension;
        int index;
        const char* expected;
    } rows[] = {
        {"A|*.mp3|B|*.FLAC", "flac", -1, "defaultType=1"},
        {"A|*.mp3|B|*.FLAC", "ogg", -1, "defaultType=0"},
        {"A|*.mp3|B|*.FLAC", "", -1, "defaultType=0"},
        {"A|*.mp3|B|*.FLAC", "flac", 0, "defaultType=0"},
    };
    for (const row& c : rows) {
        auto dialog = make(tlyn_core::helper_dialog_kind::save);
        dialog->setFileTypes(c.types);
        dialog->setDefaultExtension(c.extension);
        dialog->setDefaultType(c.index);
        const tlyn_core::dialog_request_parameters p = dialog->parameters();
        ASSERT_TRUE(p.count("defaultType")) << c.extension;
        EXPECT_EQ("defaultType=" + p.at("defaultType"), c.expected) << c.extension << " " << c.index;
        // A save dialog never sends multi.
        EXPECT_FALSE(p.count("multi"));
    }
}

// A dialog given no folder starts in the user's Music folder, not on the
// chooser's recent files or in the program's folder.
TEST_F(OutOfProcDialog, FoldersGetASlashAndAnUnsetOneIsTheUsersMusicFolder) {
    const std::string music = (user_home() / "Music").string() + "/";
    using kind = tlyn_core::helper_dialog_kind;
    for (const kind k : {kind::open, kind::save, kind::folder})
        EXPECT_EQ(make(k)->parameters()["directory"], music) << int(k);
    auto open = make(tlyn_core::helper_dialog_kind::open);
    open->setDirectory("/m");
    EXPECT_EQ(open->parameters().at("directory"), "/m/");
    open->setDirectory("/m/");
    EXPECT_EQ(open->parameters().at("directory"), "/m/");

    auto folder = make(tlyn_core::helper_dialog_kind::folder);
    folder->setDirectory("/m");
    folder->setFileTypes("A|*.a");
    EXPECT_EQ(folder->parameters().at("directory"), "/m/");
    EXPECT_FALSE(folder->parameters().count("types"));
    folder->setFileName("/m/sub");
    EXPECT_EQ(folder->parameters().at("directory"), "/m/sub");
    EXPECT_EQ(tlyn_core::format_dialog_request("BrowseForFolder", {{"multi", ""}}),
              "BrowseForFolder\r\nmulti\r\n\r\n");
}

TEST_F(OutOfProcDialog, RepliesBecomeFileItemsInOrder) {
    reply("/m/a.flac\r\n/m/b c.flac\r\n\r\n");
    auto dialog = make(tlyn_core::helper_dialog_kind::open);
    service_ptr_t<recorder> r = new service_impl_t<recorder>();
    dialog->run(r);
    pump_until_answered(*r);
    EXPECT_EQ(r->dones, 1);
    EXPECT_EQ(r->items, (std::vector<std::string>{"file:///m/a.flac", "file:///m/b c.flac"}));
}

TEST_F(OutOfProcDialog, FailuresAnswerCancelAndEnableTheOwner) {
    struct row {
        const char* name;
        std::string reply;
    } rows[] = {
        {"empty line alone", "\r\n"},
        {"exit before the empty line", "/m/a.flac\r\n"},
        {"line over the limit", std::string(65537, 'a') + "\r\n\r\n"},
    };
    for (const row& c : rows) {
        reply(c.reply);
        ui::HWND hwnd = make_owner();
        ASSERT_TRUE(ui::IsWindowEnabled(hwnd));
        auto dialog = make(tlyn_core::helper_dialog_kind::open);
        dialog->setParent(ui::detail::to_handle(hwnd));
        service_ptr_t<recorder> r = new service_impl_t<recorder>();
        dialog->run(r);
        // The helper would disable its owner while its dialog shows.
        ui::EnableWindow(hwnd, ui::FALSE);
        pump_until_answered(*r);
        EXPECT_EQ(r->cancels, 1) << c.name;
        EXPECT_EQ(r->dones, 0) << c.name;
        // A cancel with the empty line alone is an answer, not a failure.
        EXPECT_EQ(ui::IsWindowEnabled(hwnd) != ui::FALSE, c.reply != "\r\n") << c.name;
        ui::DestroyWindow(hwnd);
    }
}

TEST_F(OutOfProcDialog, AnOwnerDisabledBeforeStaysDisabled) {
    reply("/m/a.flac\r\n");
    ui::HWND hwnd = make_owner();
    ui::EnableWindow(hwnd, ui::FALSE);
    auto dialog = make(tlyn_core::helper_dialog_kind::open);
    dialog->setParent(ui::detail::to_handle(hwnd));
    service_ptr_t<recorder> r = new service_impl_t<recorder>();
    dialog->run(r);
    pump_until_answered(*r);
    EXPECT_EQ(r->cancels, 1);
    EXPECT_FALSE(ui::IsWindowEnabled(hwnd));
    // The helper is sent the owner's X11 window: none without a desktop.
    const std::vector<std::string> lines = request_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "parent=0"), lines.end());
}

// A helper that cannot start is told to the user in a message box (and on
// the console), and the caller hears a cancel.
TEST_F(OutOfProcDialog, AHelperThatCannotStartIsToldInAMessageBox) {
    struct helper_case {
        const char* name;
        // What stands at the helper's path: nothing, or a file without the
        // right to run it.
        bool present;
        const char* reason;
    };
    for (const helper_case& c : {helper_case{"missing", false, "it is missing"},
                                 helper_case{"not executable", true, "it is not executable"}}) {
        g_console.lines.clear();
        g_boxes.shown.clear();
        tlyn_core::g_startup_state().program_folder = m_folder.string();
        const std::string helper = m_folder.string() + "/tamHelper";
        ASSERT_EQ(tlyn_core::dialog_helper_path(), helper);
        std::filesystem::remove(helper);
        if (c.present) {
            std::ofstream(helper) << "#!/bin/sh\n";
            std::filesystem::permissions(helper, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        auto dialog = make(tlyn_core::helper_dialog_kind::open);
        service_ptr_t<recorder> r = new service_impl_t<recorder>();
        dialog->run(r);
        pump_until_answered(*r);
        tlyn_core::g_startup_state().program_folder.clear();
        EXPECT_EQ(r->cancels, 1) << c.name;
        const std::string text =
            "The file dialog cannot be shown: the dialog helper " + helper + " cannot be started (" + c.reason + ").";
        ASSERT_EQ(g_boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ(g_boxes.shown[0].message, text);
        EXPECT_EQ(g_boxes.shown[0].title, "File dialog");
        EXPECT_EQ(g_boxes.shown[0].buttons, popup_message_v3::buttonOK);
        EXPECT_EQ(g_boxes.shown[0].icon, popup_icon::error);
        EXPECT_NE(std::find(g_console.lines.begin(), g_console.lines.end(), text), g_console.lines.end()) << c.name;
    }
}

// A helper that starts and fails is no news for the user: no box.
TEST_F(OutOfProcDialog, AHelperThatFailsShowsNoMessageBox) {
    reply("/m/a.flac\r\n");
    auto dialog = make(tlyn_core::helper_dialog_kind::open);
    service_ptr_t<recorder> r = new service_impl_t<recorder>();
    dialog->run(r);
    pump_until_answered(*r);
    EXPECT_EQ(r->cancels, 1);
    EXPECT_TRUE(g_boxes.shown.empty());
}

TEST_F(OutOfProcDialog, RunSyncReturnsTheItemsOrNull) {
    reply("/m/a.flac\r\n\r\n");
    auto dialog = make(tlyn_core::helper_dialog_kind::open);
    tlyn::array::ptr result = dialog->runSync();
    ASSERT_TRUE(result.is_valid());
    ASSERT_EQ(result->count(), 1u);
    EXPECT_STREQ(result->item_t<tlyn::string>(0)->c_str(), "file:///m/a.flac");

    reply("\r\n");
    auto cancelled = make(tlyn_core::helper_dialog_kind::save);
    EXPECT_TRUE(cancelled->runSync().is_empty());
}

// Shut-down is for good in a process: the case runs in a child of its own,
// and the cases after it in this one see none of it.
TEST_F(OutOfProcDialog, NothingIsDeliveredDuringShutDown) {
    EXPECT_EXIT(
        {
            reply("/m/a.flac\r\n\r\n");
            auto dialog = make(tlyn_core::helper_dialog_kind::open);
            service_ptr_t<recorder> r = new service_impl_t<recorder>();
            dialog->run(r);
            // The answer's wake-up arrives; shut-down begins before it is handled.
            platform::message msg;
            if (!m_loop.get_message(msg)) {
                std::fprintf(stderr, "no wake-up came\n");
                _exit(2);
            }
            tlyn_core::set_shutting_down();
            tlyn_core::pretranslate_message(msg);
            tlyn_core::run_main_thread_callbacks(true);
            std::fprintf(stderr, "answers: %d\n", r->cancels + r->dones);
            _exit(r->cancels + r->dones == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "answers: 0");
}

TEST_F(OutOfProcDialog, TheServiceMakesEachKind) {
    tlyn::fileDialogProvider::ptr provider = std_api_get<tlyn::fileDialogProvider>();
    tlyn::fileDialogSetup::ptr setup;
    ASSERT_TRUE(provider->setupFolder()->service_query_t(setup));
    service_ptr legacy;
    EXPECT_TRUE(setup->service_query(legacy, tlyn::fileDialogSetup::legacy_class_guid));
    EXPECT_FALSE(setup->query());
    // Without the playlists module the program's own kinds are missing.
    EXPECT_TRUE(provider->setupAddLocation().is_empty());
}
