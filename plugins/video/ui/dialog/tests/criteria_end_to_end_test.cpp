// The quality list edited as a user edits it, and kept across a restart:
// three files made by ffmpeg are played into the plug-in's analysis cache;
// the plug-in's Preferences page shows its Decoding tab, whose "Quality:"
// drop-down ends its menu with "Configure", which opens the repository
// dialog; a duplicate of "Best" is modified in the criteria dialog (a
// resolution template added to the chain, moved first, set to 720p), tried
// in the test window over the played files, and written by OK.
// Each start of the plug-in runs in a process of its own (the stage hooks of
// a fresh load) on one configuration store file and one HOME, and reports
// what it saw to the test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/repo/builtins.h"
#include "plugins/video/criteria/test/test_dlg.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/criteria/criteria_dlg.h"
#include "plugins/video/ui/criteria/repo_dlg.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/options_dlg.h"
#include "plugins/video/ui/prefs/preferences_pages.h"
#include "plugins/video/ui/prefs/prefs_resources.h"
#include "sdk/config/config_object.h"
#include "sdk/threads/main_thread_callback.h"

namespace {

using namespace ui;
using Report = std::ostringstream;

constexpr int kInMemory = 0;

// A failure inside a start goes into its report, since the child's own
// results never reach the test.
class FailuresToReport : public ::testing::EmptyTestEventListener {
public:
    explicit FailuresToReport(Report& report) : m_report(report) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed())
            m_report << "failure: " << (result.file_name() ? result.file_name() : "?") << ":"
                     << result.line_number() << ": " << result.summary() << "\n";
    }

private:
    Report& m_report;
};

// The player's switch that window sizes are remembered, which the player
// publishes: on.
class remember_sizes : public config_object {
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
service_factory_single_t<remember_sizes> g_remember_sizes;

// The boxes the windows would show, answered "OK".
std::vector<std::string> g_boxes;
int answer_box(const std::string& text, unsigned, void*, const std::string&) {
    g_boxes.push_back(text);
    return IDOK;
}

// The main thread's queue as the program runs it: a posted callback runs
// from the thread's message loop, as the message it posts arrives.
class loop_queue : public main_thread_queue {
public:
    loop_queue() {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
            if (msg == WM_APP) {
                reinterpret_cast<loop_queue*>(wparam)->run();
                return 0;
            }
            return DefWindowProc(hwnd, msg, wparam, lparam);
        };
        wc.lpszClassName = "CriteriaEndToEndQueue";
        RegisterClass(&wc);
        m_window =
            CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        {
            std::lock_guard g(m_lock);
            m_queue.push_back(std::move(callback));
        }
        PostMessage(m_window, WM_APP, reinterpret_cast<WPARAM>(this), 0);
    }

private:
    void run() {
        service_ptr_t<main_thread_callback> next;
        {
            std::lock_guard g(m_lock);
            if (m_queue.empty()) return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        next->callback_run();
    }
    HWND m_window = nullptr;
    std::mutex m_lock;
    std::deque<service_ptr_t<main_thread_callback>> m_queue;
};

class CriteriaEditingEndToEnd : public ::testing::Test {
protected:
    // One start of the plug-in in a child process: the window layer's
    // headless session, the configuration store on the test's folder and
    // HOME there, the plug-in's own configuration stream read from the file
    // the last start wrote, every stage, then body, and the stream written
    // back as the player does when it saves. Returns the report the start
    // wrote.
    std::string Start(const std::function<void(Report&, test::Driver&)>& body) {
        const std::string out_path = dir / "report.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            Report report;
            auto* listener = new FailuresToReport(report);
            ::testing::UnitTest::GetInstance()->listeners().Append(listener);
            try {
                ::setenv("HOME", dir.path().c_str(), 1);
                // The stages make the plug-in's windows: the session and
                // its loop come first.
                test::Driver drv;
                register_controls();
                auto& core = video_test::core();
                service_impl_single_t<loop_queue> queue;
                core.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
                config_store_impl::options options;
                options.folder = dir.path();
                options.poster = [](std::function<void()> fn) { fn(); };
                options.writeDelaySeconds = 0.01;
                service_ptr_t<config_store_impl> store = new service_impl_t<config_store_impl>(options);
                core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
                const std::string stream_path = dir / "component.cfg";
                if (std::filesystem::exists(stream_path)) {
                    video_test::MemoryStream in(video_test::read_file(stream_path));
                    deridod_sdk::the_client().read_config(&in, tamberlyne_io::g_abort_dummy);
                }
                for (int stage : {0, 10, 20, 30, 40})
                    video_test::run_stage(uint32_t(stage));
                body(report, drv);
                video_test::MemoryStream out;
                deridod_sdk::the_client().write_config(&out, tamberlyne_io::g_abort_dummy);
                std::ofstream(stream_path, std::ios::binary) << out.bytes();
                store->shutdown();
            } catch (const std::exception& e) {
                report << "exception: " << e.what();
            }
            ::testing::UnitTest::GetInstance()->listeners().Release(listener);
            delete listener;
            std::ofstream(out_path) << report.str();
            std::fflush(nullptr);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start did not end";
        return video_test::read_file(out_path);
    }

    video_test::TestDir dir;
};

// The files as the program plays them: each file's item of the plug-in is
// analysed into the plug-in's own analysis cache, the call its input makes
// when such an item plays. The media come back in the order of paths.
cr::MediaList Play(const std::vector<std::string>& paths) {
    auto cache = std_api_get<history::History>();
    cr::MediaList media;
    for (const auto& path : paths) {
        history::Item item;
        item.info = zu::ItemInfo("zu+file://" + path);
        cache->Establish(item, false, tamberlyne_io::g_abort_dummy);
        if (item.media.size() != 1) throw std::runtime_error("not one medium in " + path);
        media.push_back(item.media.front());
    }
    return media;
}

// The files' names, best first, as the stored criterion ranks them.
std::string Ranked(const cr::MediaList& files, const std::string& criterion) {
    cr::MediaList ranked;
    for (const auto& m : files)
        ranked.push_back(std::make_shared<sa::Media>(*m));
    cr::repo::MgrImpl::GetCriteria(criterion)->Apply(ranked);
    std::string out;
    for (const auto& m : ranked) {
        const std::string url = ctx::GetStringOr(m->props, "url", "");
        out += url.substr(url.find_last_of('/') + 1) + " ";
    }
    return out;
}

std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& e : cr::repo::video_quality_repo.get())
        out.push_back(e.get_obj().at("name").get_str());
    return out;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += (out.empty() ? "" : " / ") + line;
    return out;
}

std::vector<std::string> ComboEntries(HWND combo) {
    std::vector<std::string> out;
    const auto count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::string text(static_cast<size_t>(SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)), '\0');
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        out.push_back(text);
    }
    return out;
}

// The player's preferences dialog around the plug-in's page.
class PageHost : public preferences_page_callback {
public:
    void on_state_changed() override {}
};

INT_PTR PreferencesProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(CriteriaEditingEndToEnd, ADuplicateEditedInTheDialogsRanksTheFilesAndSurvivesARestart) {
    const std::string mp4 = dir / "h264_720p50.mp4";
    const std::string webm = dir / "vp9_1080p.webm";
    const std::string opus = dir / "opus.webm";
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        mp4, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=50:duration=1", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
              "yuv420p", "-c:a", "aac", "-shortest"}));
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        webm, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1", "-c:v", "libvpx-vp9",
               "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k", "-an"}));
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        opus, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libopus", "-vn"}));

    const std::string first = Start([&](Report& r, test::Driver& drv) {
        // Played oldest first: the newest, the MP4, is the first test set.
        const cr::MediaList files = Play({opus, webm, mp4});
        r << "before: " << Ranked(files, "Video Quality.Best") << "\n";

        SetMessageBoxRunner(&answer_box);
        static const DialogTemplate preferences{
            .cx = 360, .cy = 270, .style = WS_POPUP | WS_CAPTION | DS_SETFONT, .caption = "Preferences"};
        HWND owner = CreateDialogIndirectParam(nullptr, &preferences, nullptr, PreferencesProc, 0);
        options::OptionsDlgTab().set(0);
        service_ptr_t<preferences_page> page = new service_impl_t<options::PreferencesPage>();
        service_ptr_t<preferences_page_v3> v3;
        if (!page->service_query_t(v3)) {
            r << "failure: the page makes no instance\n";
            return;
        }
        service_ptr_t<preferences_page_instance> frame =
            v3->instantiate(detail::to_handle(owner), service_ptr_t<preferences_page_callback>(new service_impl_t<PageHost>()));
        // Shown as the dialog shows the page chosen in its tree.
        ShowWindow(owner, SW_SHOW);
        SetWindowPos(detail::to_hwnd(frame->get_wnd()), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        auto* tabbed = dynamic_cast<options::TabbedDlg*>(frame.get_ptr());
        HWND decoding = tabbed ? detail::to_hwnd(tabbed->page(0)->get_wnd()) : nullptr;
        if (!decoding) {
            r << "failure: no Decoding tab\n";
            return;
        }
        drv.use(decoding);
        drv.pump();
        {
            // As a screen reader reads the drop-down.
            const acc::node quality = drv.accessible_tree(drv.item(options::res::dc_video_quality));
            r << "quality: " << quality.name << " = " << quality.value.value_or("(none)") << "\n";
        }

        drv.expect_modal(kInMemory, [&](test::Driver& d) {
            r << "title: " << d.title() << "\n";
            d.list(cr::repo::kRepoList).select(0);
            d.key("Ctrl+D");
            d.key("Enter"); // the copy's proposed name taken as it stands
            d.pump();
            const auto rows = d.rows(cr::repo::kRepoList);
            r << "rows: " << Joined(rows) << "\n";
            const auto at = std::find(rows.begin(), rows.end(), "Best (1)");
            if (at == rows.end()) return;
            d.list(cr::repo::kRepoList).select(static_cast<int>(at - rows.begin()));

            d.expect_modal(kInMemory, [&](test::Driver& c) {
                r << "criterion: " << c.title() << "\n";
                HWND tree = c.item(cr::repo::kCriteriaTree);
                const auto root =
                    reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
                auto members = [&] {
                    std::vector<HTREEITEM> out;
                    for (auto i = reinterpret_cast<HTREEITEM>(
                             SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
                         i; i = reinterpret_cast<HTREEITEM>(
                                SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
                        out.push_back(i);
                    return out;
                };
                auto text_of = [&](HTREEITEM item) {
                    char buffer[256] = "";
                    TVITEM tv;
                    tv.mask = TVIF_TEXT;
                    tv.hItem = item;
                    tv.pszText = buffer;
                    tv.cchTextMax = sizeof buffer;
                    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
                    return std::string(buffer);
                };
                const auto before = members();

                // The chain's menu: Add > Video > resolution; the new member
                // opens its value menu at once, left closed here.
                c.expect_menu([&](test::Menu& m) {
                    const auto items = m.items();
                    r << "menu: " << (items.empty() ? "" : items.front().text) << "\n";
                    m.choose("resolution");
                });
                c.expect_menu([](test::Menu& m) { m.dismiss(); });
                RECT row{};
                std::memcpy(static_cast<void*>(&row), &root, sizeof root);
                SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&row));
                c.mouse_move(tree, row.left + 4, (row.top + row.bottom) / 2);
                c.mouse_down(test::button::right);
                c.mouse_up(test::button::right);
                c.pump();
                auto now = members();
                r << "added last: " << (now.size() == before.size() + 1 ? text_of(now.back()) : "?") << "\n";

                c.key("Ctrl+Shift+Home");
                now = members();
                r << "moved first: " << (now.empty() ? "?" : text_of(now.front())) << "\n";

                // The row's own menu: its values.
                c.expect_menu([&](test::Menu& m) { m.choose("720p"); });
                c.key_down(0x71); // F2
                c.key_up(0x71);
                c.pump();
                now = members();
                r << "set: " << (now.empty() ? "?" : text_of(now.front())) << "\n";

                HWND dialog = c.current();
                c.click(cr::repo::kCriteriaTest);
                c.pump();
                HWND window = GetActiveWindow();
                HWND list = window ? GetDlgItem(window, cr::kTestList) : nullptr;
                if (!list) {
                    r << "test: no window\n";
                } else {
                    const auto sets = ComboEntries(GetDlgItem(window, cr::kTestSets));
                    c.use(window);
                    const auto rows = c.rows(cr::kTestList);
                    c.use(dialog);
                    const bool checked = (SendMessage(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) &
                                          LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
                    // Closed as from its title bar: it stands over the
                    // dialog's buttons.
                    SendMessage(window, WM_CLOSE, 0, 0);
                    c.pump();
                    r << "sets: " << Joined(sets) << "\n";
                    r << "tested: " << rows.size() << " "
                      << (!rows.empty() && rows.front().find("h264 720p") != std::string::npos ? "mp4"
                                                                                               : "other")
                      << " " << (checked ? "checked" : "clear") << "\n";
                }
                c.click(IDOK);
            });
            d.key_down(0x73); // F4
            d.key_up(0x73);
            d.pump();
            d.click(IDOK);
        });
        // The drop-down's menu ends with the editor of its repository.
        drv.advance(1000);
        drv.expect_menu([&](test::Menu& m) {
            const auto items = m.items();
            r << "last entry: " << (items.empty() ? "" : items.back().text) << "\n";
            m.choose("Configure");
        });
        drv.click(options::res::dc_video_quality);
        drv.pump();
        r << "names: " << Joined(Names()) << "\n";
        r << "after: " << Ranked(files, "Video Quality.Best (1)") << "\n";
        r << "boxes: " << Joined(g_boxes) << "\n";
        frame.release();
        DestroyWindow(owner);
        drv.pump();
        SetMessageBoxRunner(nullptr);
    });
    EXPECT_EQ(first.find("failure: "), std::string::npos) << first;
    EXPECT_EQ(first.find("exception: "), std::string::npos) << first;
    std::istringstream lines(first);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line);
    auto line = [&](const std::string& key) {
        for (const auto& l : seen)
            if (l.rfind(key + ": ", 0) == 0) return l.substr(key.size() + 2);
        return std::string("(none)");
    };
    EXPECT_EQ(line("before"), "vp9_1080p.webm h264_720p50.mp4 ");
    EXPECT_EQ(line("quality"), "Quality: = Best");
    EXPECT_EQ(line("last entry"), "Configure");
    EXPECT_EQ(line("title"), "Criteria Repository: Video Quality");
    EXPECT_EQ(line("rows").rfind("Best / Best (1) / ", 0), 0u) << line("rows");
    EXPECT_EQ(line("criterion"), "Best (1)");
    EXPECT_EQ(line("menu"), "Add");
    EXPECT_NE(line("added last").find("480p"), std::string::npos) << line("added last");
    EXPECT_NE(line("moved first").find("480p"), std::string::npos) << line("moved first");
    EXPECT_NE(line("set").find("720p"), std::string::npos) << line("set");
    EXPECT_EQ(line("sets"), "h264_720p50.mp4 / vp9_1080p.webm / opus.webm");
    EXPECT_EQ(line("tested"), "1 mp4 checked");
    EXPECT_EQ(line("after").rfind("h264_720p50.mp4 ", 0), 0u) << line("after");
    EXPECT_EQ(line("names").rfind("Best / Best (1) / ", 0), 0u) << line("names");
    EXPECT_EQ(line("boxes"), "");

    const std::string second = Start([&](Report& r, test::Driver&) {
        const cr::MediaList files = Play({opus, webm, mp4});
        r << Ranked(files, "Video Quality.Best (1)") << "\n" << Ranked(files, "Video Quality.Best");
    });
    std::istringstream again(second);
    std::string duplicate, best;
    std::getline(again, duplicate);
    std::getline(again, best);
    EXPECT_EQ(duplicate.rfind("h264_720p50.mp4 ", 0), 0u) << second;
    EXPECT_EQ(best.rfind("vp9_1080p.webm ", 0), 0u) << second;
}

// What the windows remember lives in the configuration store too: the
// criteria dialog's size and the test window's pseudo-table switch, turned
// on in one start, are there in the next.
TEST_F(CriteriaEditingEndToEnd, TheDialogsSizeAndThePseudoTableSwitchSurviveARestart) {
    auto open_dialog = [](test::Driver& drv, const std::function<void(test::Driver&)>& script) {
        cr::repo::CriteriaDlg dlg("Video Quality", "Best",
                                  util::json::read(R"({"type":"boolean","mapping":"media.live"})"),
                                  cr::repo::Templates{}, nullptr);
        drv.expect_modal(kInMemory, script);
        dlg.DoModal(nullptr);
    };
    auto size_of = [](HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    };
    const std::string first = Start([&](Report& r, test::Driver& drv) {
        SetMessageBoxRunner(&answer_box);
        open_dialog(drv, [&](test::Driver& d) {
            RECT at{};
            GetWindowRect(d.current(), &at);
            SetWindowPos(d.current(), nullptr, 0, 0, at.right - at.left + 120, at.bottom - at.top + 80,
                         SWP_NOMOVE | SWP_NOZORDER);
            d.pump();
            r << "resized: " << size_of(d.current()) << "\n";
            d.click(IDCANCEL);
        });
        r << "table: " << cr::PseudoTable() << "\n";
        auto tester =
            cr::MakeTestDlg({{"one", {std::make_shared<sa::Media>()}}}, cr::mdesc::MediaSummary().Clone(),
                            "There are no tracks in analysis cache");
        tester->Show(nullptr);
        drv.pump();
        HWND window = GetActiveWindow();
        if (!window || !GetDlgItem(window, cr::kTestList)) {
            r << "no test window\n";
            return;
        }
        drv.use(window);
        drv.expect_menu([](test::Menu& m) { m.choose("Pseudo-table"); });
        drv.context_menu(cr::kTestList);
        r << "switched: " << cr::PseudoTable() << "\n";
        DestroyWindow(window);
        drv.pump();
        SetMessageBoxRunner(nullptr);
    });
    EXPECT_EQ(first.find("failure: "), std::string::npos) << first;
    EXPECT_EQ(first.find("exception: "), std::string::npos) << first;
    EXPECT_NE(first.find("table: 0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("switched: 1\n"), std::string::npos) << first;
    const auto at = first.find("resized: ");
    ASSERT_NE(at, std::string::npos) << first;
    const std::string resized = first.substr(at + 9, first.find('\n', at) - at - 9);

    const std::string second = Start([&](Report& r, test::Driver& drv) {
        SetMessageBoxRunner(&answer_box);
        r << "table: " << cr::PseudoTable() << "\n";
        open_dialog(drv, [&](test::Driver& d) {
            r << "opened: " << size_of(d.current()) << "\n";
            d.click(IDCANCEL);
        });
        SetMessageBoxRunner(nullptr);
    });
    EXPECT_EQ(second, "table: 1\nopened: " + resized + "\n");
}

} // namespace
