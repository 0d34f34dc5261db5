// The cookie editor and its paste dialog as a user meets them, over a real
// HTTP manager and the profile's "cookies.txt": loading, the pop-ups of bad
// lines and failed writes, "Flush", "OK", "Cancel" and "Reload", the stored
// sort, and pasted cookies replacing those of their own domain only.
#include "plugins/video/inet/ui/cookie_editor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/http/net_settings.h"
#include "plugins/video/inet/ui/cookie_list_ctrl.h"
#include "plugins/video/inet/ui/cookie_paste_dlg.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/ui/popup_message.h"

namespace {

using namespace ui;
using inet::Cookie;

class PopupRecorder : public popup_message_v2 {
public:
    void show(platform::window_handle, const char* message, std::ptrdiff_t, const char* title,
              std::ptrdiff_t) override {
        shown.push_back(std::string(title) + "|" + message);
    }
    std::vector<std::string> shown;
};

std::string cookies_path() {
    return inet::CookiesFilePath();
}

void write_file(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(cookies_path()).parent_path());
    std::ofstream(cookies_path(), std::ios::binary) << text;
}

std::string line(const char* domain, const char* name, const char* value) {
    return std::string(domain) + "\tTRUE\t/\tTRUE\t0\t" + name + "\t" + value + "\r\n";
}

class CookieEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        video_test::core();
        video_test::core().clear_class(popup_message_v2::class_guid);
        video_test::core().add<popup_message_v2>(service_ptr_t<popup_message_v2>(&popups));
        // The core's queue of main-thread work, run where the test says.
        video_test::core().clear_class(main_thread_queue::class_guid);
        video_test::core().add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        static const bool defaults = [] {
            inet::TheManager().AddTaskDefaults(inet::ApplyNetworkSettings);
            return true;
        }();
        (void)defaults;
        settings::net_store_cookies.set(true);
        std::error_code ignored;
        std::filesystem::remove_all(cookies_path(), ignored);
        inet::StartManager();
    }
    void TearDown() override {
        video_test::core().clear_class(popup_message_v2::class_guid);
        video_test::core().clear_class(main_thread_queue::class_guid);
        inet::StopManager();
        std::error_code ignored;
        std::filesystem::remove_all(cookies_path(), ignored);
    }

    // Runs the editor with the script; its answer.
    INT_PTR run(std::function<void(test::Driver&)> script) {
        drv.expect_modal(inet::kEditorDialog, std::move(script));
        inet::CookieEditor editor;
        return editor.DoModal(nullptr);
    }
    // What the main loop does once the paste dialog shows: the queued parse.
    void shown(test::Driver& d) {
        queue.run_all();
        d.pump();
    }
    static std::vector<std::string> names(test::Driver& d) {
        std::vector<std::string> out;
        for (const auto& row : d.cells(inet::kEditorList))
            out.push_back(row[0] + " " + row[3] + "=" + row[5]);
        return out;
    }

    test::Driver drv;
    service_impl_single_t<PopupRecorder> popups;
    service_impl_single_t<tam_testing::held_queue> queue;
};

TEST_F(CookieEditorTest, WithoutAFileTheListIsEmptyAndFlushDisabled) {
    EXPECT_EQ(run([](test::Driver& d) {
                  EXPECT_EQ(d.title(), "Cookies");
                  EXPECT_TRUE(d.rows(inet::kEditorList).empty());
                  EXPECT_FALSE(d.enabled(inet::kEditorFlush));
                  d.click(IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_TRUE(popups.shown.empty());
}

TEST_F(CookieEditorTest, BadLinesShowInOnePopUpAndTheGoodOnesAreListed) {
    // A manager that stores cookies rewrites the file from its store when
    // the editor flushes it, bad lines gone; without storage the editor
    // reads the file as it is.
    settings::net_store_cookies.set(false);
    write_file("# comment\r\n" + line("a.test", "a", "1") + "only\tone\r\n" + line("b.test", "b", "2") +
               "x\tyes\t/\tTRUE\t0\tn\tv\r\n");
    run([](test::Driver& d) {
        EXPECT_EQ(names(d), (std::vector<std::string>{"a.test a=1", "b.test b=2"}));
        d.click(IDCANCEL);
    });
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0],
              std::string(GetComponentName()) +
                  "|expected 7 parts but got 2 while parsing cookie line 'only\tone'\n"
                  "expected either 'TRUE' or 'FALSE' for Subdomains but got 'yes' while parsing "
                  "cookie line 'x\tyes\t/\tTRUE\t0\tn\tv'");
}

TEST_F(CookieEditorTest, FlushIsEnabledOnlyWhileTheRowsDifferAsACollection) {
    // The first line as the engine makes the pasted "a=1" for www.a.test.
    write_file(".a.test\tTRUE\t/\tFALSE\t0\ta\t1\r\n" + line(".b.test", "b", "2"));
    drv.set_clipboard(
        {{CF_UNICODETEXT, "", unicode_text_bytes("curl 'https://www.a.test/' -H 'cookie: a=1'")}});
    run([this](test::Driver& d) {
        EXPECT_FALSE(d.enabled(inet::kEditorFlush));
        // The row as the engine keeps it, the same as the pasted one.
        EXPECT_EQ(d.cells(inet::kEditorList)[0][0], ".a.test");
        d.list(inet::kEditorList).select(0);
        d.key("Delete");
        EXPECT_TRUE(d.enabled(inet::kEditorFlush));
        d.expect_modal(inet::kPasteDialog, [this](test::Driver& p) {
            shown(p);
            EXPECT_EQ(p.text(inet::kPasteSource), "curl 'https://www.a.test/' -H 'cookie: a=1'");
            EXPECT_EQ(p.rows(inet::kPasteList).size(), 1u);
            p.click(IDOK);
        });
        d.click(inet::kEditorPaste);
        EXPECT_EQ(d.rows(inet::kEditorList).size(), 2u);
        EXPECT_FALSE(d.enabled(inet::kEditorFlush));
        // Any edit enables it.
        d.list(inet::kEditorList).select(1);
        d.key("Ctrl+6");
        SetWindowText(GetDlgItem(d.item(inet::kEditorList), inet::kCellEditor), "changed");
        d.key("Enter");
        EXPECT_TRUE(d.enabled(inet::kEditorFlush));
        d.click(IDCANCEL);
    });
}

TEST_F(CookieEditorTest, FlushWritesTheRowsAndListsWhatTheLibraryMadeOfThem) {
    write_file(line("b.test", "b", "2") + line("a.test", "a", "1") + line("c.test", "c", "3") +
               line("d.test", "d", "4"));
    run([](test::Driver& d) {
        // As the library keeps them: sent to sub-domains, so with a dot.
        EXPECT_EQ(names(d),
                  (std::vector<std::string>{".a.test a=1", ".b.test b=2", ".c.test c=3", ".d.test d=4"}));
        d.snapshot(d.current());
        d.lint_layout();
        d.list(inet::kEditorList).select(2);
        d.key("Delete");
        d.click(inet::kEditorFlush);
        EXPECT_EQ(names(d), (std::vector<std::string>{".a.test a=1", ".b.test b=2", ".d.test d=4"}));
        EXPECT_FALSE(d.enabled(inet::kEditorFlush));
        d.click(IDCANCEL);
    });
    const std::string text = video_test::read_file(cookies_path());
    EXPECT_EQ(text.find("c.test"), std::string::npos);
    EXPECT_NE(text.find("a.test"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(cookies_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CookieEditorTest, OkWritesInRowOrderCancelWritesNothingReloadDropsChanges) {
    // Without storage the manager leaves the file as the editor wrote it.
    settings::net_store_cookies.set(false);
    write_file(line("b.test", "b", "2") + line("a.test", "a", "1"));
    run([](test::Driver& d) {
        d.list(inet::kEditorList).select(0);
        d.key("Delete");
        d.click(inet::kEditorReload);
        EXPECT_EQ(d.rows(inet::kEditorList).size(), 2u);
        d.list(inet::kEditorList).select(0);
        d.key("Delete");
        d.click(IDCANCEL);
    });
    EXPECT_NE(video_test::read_file(cookies_path()).find("a.test"), std::string::npos);
    EXPECT_EQ(run([](test::Driver& d) { d.click(IDOK); }), IDOK);
    const std::string text = video_test::read_file(cookies_path());
    const std::string header = text.substr(0, text.find("\r\n\r\n") + 4);
    EXPECT_EQ(header.rfind("# This file was generated by ", 0), 0u);
    EXPECT_EQ(text.substr(header.size()),
              "a.test\tTRUE\t/\tTRUE\t0\ta\t1\r\nb.test\tTRUE\t/\tTRUE\t0\tb\t2\r\n");
}

TEST_F(CookieEditorTest, AFailedWriteIsShownAndOkClosesAllTheSame) {
    // The file's place taken by a folder: reading and writing both fail
    // with the system's text and the path (a read-only folder stops no
    // root user).
    std::filesystem::create_directories(cookies_path());
    EXPECT_EQ(run([](test::Driver& d) { d.click(IDOK); }), IDOK);
    ASSERT_EQ(popups.shown.size(), 2u);
    EXPECT_EQ(popups.shown[0], std::string(GetComponentName()) + "|Is a directory\n\n" + cookies_path());
    EXPECT_NE(popups.shown[1].find("\n\n" + cookies_path()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(cookies_path()));
}

TEST_F(CookieEditorTest, TheSortColumnClickedTwiceReturnsAndIsThereNextTime) {
    write_file(line("b.test", "a", "1") + line("a.test", "b", "2"));
    const auto click_header = [](test::Driver& d, int column) {
        HWND list = d.item(inet::kEditorList);
        NMLISTVIEW click;
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = inet::kEditorList;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iSubItem = column;
        SendMessage(d.current(), WM_NOTIFY, inet::kEditorList, reinterpret_cast<LPARAM>(&click));
        d.pump();
    };
    run([&](test::Driver& d) {
        click_header(d, 3);
        EXPECT_EQ(names(d), (std::vector<std::string>{".b.test a=1", ".a.test b=2"}));
        click_header(d, 3);
        EXPECT_EQ(names(d), (std::vector<std::string>{".a.test b=2", ".b.test a=1"}));
        click_header(d, 3);
        EXPECT_EQ(names(d), (std::vector<std::string>{".b.test a=1", ".a.test b=2"}));
        click_header(d, 3);
        d.click(IDCANCEL);
    });
    const auto mark = [](test::Driver& d, int column) {
        HWND header = reinterpret_cast<HWND>(SendMessage(d.item(inet::kEditorList), LVM_GETHEADER, 0, 0));
        HDITEM item;
        item.mask = HDI_FORMAT;
        SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    };
    run([&](test::Driver& d) {
        EXPECT_EQ(names(d), (std::vector<std::string>{".a.test b=2", ".b.test a=1"}));
        EXPECT_EQ(mark(d, 3), HDF_SORTUP) << "descending";
        d.click(IDCANCEL);
    });
    // The plug-in's configuration as the player keeps it at exit, read back
    // at the next start after the sort was changed in between.
    video_test::MemoryStream stored;
    deridod_sdk::the_client().write_config(&stored, tamberlyne_io::g_abort_dummy);
    run([&](test::Driver& d) {
        click_header(d, 1);
        EXPECT_EQ(mark(d, 3), 0);
        d.click(IDCANCEL);
    });
    video_test::MemoryStream next_start(stored.bytes());
    deridod_sdk::the_client().read_config(&next_start, tamberlyne_io::g_abort_dummy);
    run([&](test::Driver& d) {
        EXPECT_EQ(mark(d, 3), HDF_SORTUP) << "column and direction from the stored configuration";
        EXPECT_EQ(mark(d, 1), 0);
        EXPECT_EQ(names(d), (std::vector<std::string>{".a.test b=2", ".b.test a=1"}));
        d.click(IDCANCEL);
    });
    run([&](test::Driver& d) {
        click_header(d, 0);
        click_header(d, 0);
        d.click(IDCANCEL);
    });
}

TEST(CookieDomains, APastedDomainTakesItsOwnRowsAtALabelBoundary) {
    struct {
        const char* row;
        const char* pasted;
        bool within;
    } const cases[] = {
        {"h.test", "h.test", true},      {".h.test", "h.test", true},
        {"www.h.test", "h.test", true},  {"H.TEST", "h.test", true},
        {"h.test", ".h.test", true},     {".www.h.test", ".h.test", true},
        {"ah.test", "h.test", false},    {"example.test", "ample.test", false},
        {"h.test", "www.h.test", false}, {"test", "h.test", false},
        {"h.test", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inet::DomainWithin(c.row, c.pasted), c.within) << c.row << " / " << c.pasted;
}

TEST_F(CookieEditorTest, PastingWithRemovalReplacesOnlyTheCookiesOfThatDomain) {
    // The file listed as written, domains in their own case.
    settings::net_store_cookies.set(false);
    write_file(line("h.test", "h1", "1") + line(".h.test", "h2", "2") + line("www.h.test", "h3", "3") +
               line("H.TEST", "h4", "4") + line("ah.test", "keep", "5") + line("example.test", "keep2", "6"));
    drv.set_clipboard(
        {{CF_UNICODETEXT, "", unicode_text_bytes("curl 'https://www.h.test/' -H 'cookie: new=1'")}});
    run([this](test::Driver& d) {
        d.expect_modal(inet::kPasteDialog, [this](test::Driver& p) {
            shown(p);
            p.check(inet::kPasteRemoveExisting, true);
            p.click(IDOK);
        });
        d.click(inet::kEditorPaste);
        std::vector<std::string> rows = names(d);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows,
                  (std::vector<std::string>{".h.test new=1", "ah.test keep=5", "example.test keep2=6"}));
        d.expect_modal(inet::kPasteDialog, [](test::Driver& p) {
            // The box is remembered for this run.
            EXPECT_TRUE(p.checked(inet::kPasteRemoveExisting));
            SetWindowText(p.item(inet::kPasteSource), "curl 'https://x.ample.test/' -H 'cookie: z=1'");
            p.click(inet::kPasteUpdate);
            p.click(IDOK);
        });
        d.click(inet::kEditorPaste);
        rows = names(d);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{".ample.test z=1", ".h.test new=1", "ah.test keep=5",
                                                  "example.test keep2=6"}));
        d.expect_modal(inet::kPasteDialog, [](test::Driver& p) {
            p.check(inet::kPasteRemoveExisting, false);
            // Name, then Name again: descending.
            for (int i = 0; i < 2; ++i) {
                NMLISTVIEW click;
                click.hdr.hwndFrom = p.item(inet::kPasteList);
                click.hdr.idFrom = inet::kPasteList;
                click.hdr.code = LVN_COLUMNCLICK;
                click.iSubItem = 3;
                SendMessage(p.current(), WM_NOTIFY, inet::kPasteList, reinterpret_cast<LPARAM>(&click));
            }
            p.click(IDCANCEL);
        });
        d.click(inet::kEditorPaste);
        d.expect_modal(inet::kPasteDialog, [](test::Driver& p) {
            EXPECT_FALSE(p.checked(inet::kPasteRemoveExisting));
            HWND header = reinterpret_cast<HWND>(SendMessage(p.item(inet::kPasteList), LVM_GETHEADER, 0, 0));
            HDITEM item;
            item.mask = HDI_FORMAT;
            SendMessage(header, HDM_GETITEM, 3, reinterpret_cast<LPARAM>(&item));
            EXPECT_EQ(item.fmt & (HDF_SORTUP | HDF_SORTDOWN), HDF_SORTUP);
            p.click(IDCANCEL);
        });
        d.click(inet::kEditorPaste);
        d.click(IDCANCEL);
    });
}

TEST_F(CookieEditorTest, ThePasteDialogShowsTheClipboardsCookiesAndItsErrors) {
    drv.set_clipboard(
        {{CF_UNICODETEXT, "", unicode_text_bytes("curl 'https://www.h.test/p' -H \"cookie: a=1; b=2\"")}});
    run([this](test::Driver& d) {
        d.expect_modal(inet::kPasteDialog, [this](test::Driver& p) {
            EXPECT_TRUE(p.rows(inet::kPasteList).empty());
            shown(p);
            EXPECT_EQ(p.title(), "Paste");
            EXPECT_EQ(p.rows(inet::kPasteList).size(), 2u);
            p.snapshot(p.current());
            p.lint_layout();
            // What a reader hears of the edit box and the list.
            const std::string tree = ui::acc::describe(p.accessible_tree(p.current()));
            EXPECT_NE(tree.find("Source"), std::string::npos) << tree;
            EXPECT_NE(tree.find("Cookies"), std::string::npos) << tree;
            // Ctrl+A in the edit box selects its whole text.
            SetFocus(p.item(inet::kPasteSource));
            SendMessage(p.item(inet::kPasteSource), EM_SETSEL, 3, 3);
            p.key("Ctrl+A");
            DWORD from = 1, to = 0;
            SendMessage(p.item(inet::kPasteSource), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                        reinterpret_cast<LPARAM>(&to));
            EXPECT_EQ(from, 0u);
            EXPECT_EQ(static_cast<int>(to), GetWindowTextLength(p.item(inet::kPasteSource)));
            SetWindowText(p.item(inet::kPasteSource), "curl 'https://exa mple.test/' -H 'cookie: a=1'");
            p.click(inet::kPasteUpdate);
            EXPECT_EQ(p.rows(inet::kPasteList).size(), 2u);
            ASSERT_EQ(popups.shown.size(), 1u);
            EXPECT_EQ(popups.shown[0],
                      std::string(GetComponentName()) +
                          "|Error parsing 'Domain' field: invalid URL\n\nhttps://exa mple.test/");
            // A bare header: the domain is asked for; a cancelled question
            // leaves the rows.
            SetWindowText(p.item(inet::kPasteSource), "z=9");
            p.expect_modal(inet::kDomainDialog, [](test::Driver& q) { q.click(IDCANCEL); });
            p.click(inet::kPasteUpdate);
            EXPECT_EQ(p.rows(inet::kPasteList).size(), 2u);
            p.expect_modal(inet::kDomainDialog, [](test::Driver& q) {
                q.type(inet::kDomainEdit, "z.test");
                q.click(IDOK);
            });
            p.click(inet::kPasteUpdate);
            EXPECT_EQ(p.cells(inet::kPasteList).at(0).at(3), "z");
            p.click(IDCANCEL);
        });
        d.click(inet::kEditorPaste);
        EXPECT_TRUE(d.rows(inet::kEditorList).empty());
        d.click(IDCANCEL);
    });
}

} // namespace

namespace {

TEST_F(CookieEditorTest, AHundredThousandLinesAreListedAndWritten) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += line(("s" + std::to_string(i) + ".test").c_str(), "n", "v");
    settings::net_store_cookies.set(false);
    write_file(text);
    EXPECT_EQ(run([](test::Driver& d) {
                  EXPECT_EQ(d.rows(inet::kEditorList).size(), 100000u);
                  d.click(IDOK);
              }),
              IDOK);
    EXPECT_TRUE(popups.shown.empty());
    // The header, then the lines as they were (sorted by domain, the order
    // they were in).
    const std::string written = video_test::read_file(cookies_path());
    EXPECT_EQ(written.substr(written.find("\r\n\r\n") + 4).size(), text.size());
}

} // namespace
