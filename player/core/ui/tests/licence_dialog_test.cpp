// The licence dialog driven as a user meets it, over a configuration store
// that keeps its size between runs.
#include "player/core/ui/licence_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/stream_ops.h"

using namespace cfgvar_test;
namespace r = tlyn_core::res;

namespace {

// The ampersand, the tab, the blank line and the \r\n ends are each something a text control might
// alter, so an exact comparison with this string shows that none of them was touched.
const std::string kText = "Permission is granted\r\nto use this component & its parts.\r\n\r\n\tNo warranty.";

ui::SIZE client_size(ui::HWND hwnd) {
    ui::RECT rc{};
    // A client rectangle starts at 0,0, so right and bottom are already the width and the height.
    ui::GetClientRect(hwnd, &rc);
    return {rc.right, rc.bottom};
}

// The size a dialog is given as a legacy record.
void import_size(int32_t cx, int32_t cy) {
    // The record is the raw bytes of this id, then a 32-bit payload length, then the payload. The
    // length is 8 because two 4-byte integers follow, the width before the height. Memory is
    // copied as it stands, so the fields keep the byte order of the machine.
    const GUID variable = {0xE16A83D1, 0xA0AF, 0x43A8, {0x87, 0x5C, 0xEB, 0xE3, 0xFA, 0x0A, 0xEE, 0xE5}};
    std::string stream(reinterpret_cast<const char*>(&variable), sizeof variable);
    const uint32_t size = 8;
    stream.append(reinterpret_cast<const char*>(&size), 4);
    stream.append(reinterpret_cast<const char*>(&cx), 4);
    stream.append(reinterpret_cast<const char*>(&cy), 4);
    tamberlyne_io::memory_stream_reader reader(stream);
    cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
}

class LicenceDialog : public ::testing::Test {
protected:
    LicenceDialog() {
        core();
        // The stored size outlives a single dialog, so one test could hand its size to the next. A
        // size without a width counts as none, which lets each test begin at the template's own
        // size. The members are built before this body runs, so the harness is already in place.
        import_size(0, 0);
    }

    // Runs the dialog with the script; its answer.
    int run(std::function<void(ui::test::Driver&)> script, bool rich = false,
            const std::string& text = kText) {
        // The script has to be registered first: the call below returns only when the dialog has
        // ended, and the script is what ends it. A script must therefore finish by answering or
        // closing the dialog.
        drv.expect_modal(rich ? r::licence_rich_dialog : r::licence_dialog, std::move(script));
        return tlyn_core::run_licence_dialog(nullptr, text, rich);
    }

    // Resizes the dialog's client area as a user dragging its frame would.
    static void resize_client(ui::HWND dialog, int cx, int cy) {
        // The wanted client area is grown by the frame, which moves left and top below zero, so
        // the outer size is a difference. With a frame of 8 at the sides and bottom and 30 at the
        // top, 640 x 420 becomes -8,-30,648,428 and so 656 x 458.
        ui::RECT rect{0, 0, cx, cy};
        ui::AdjustWindowRectEx(&rect, static_cast<ui::DWORD>(ui::GetWindowLongPtr(dialog, ui::GWL_STYLE)),
                               ui::FALSE,
                               static_cast<ui::DWORD>(ui::GetWindowLongPtr(dialog, ui::GWL_EXSTYLE)));
        ui::SetWindowPos(dialog, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                         ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    }

    storeHarness harness;
    ui::test::Driver drv;
};

TEST_F(LicenceDialog, PlainTextIsShownUnchangedAndTheButtonsAnswer) {
    struct row {
        const char* how;
        int answer;
    };
    for (const row& row : {row{"accept", 1}, row{"decline", 2}, row{"escape", 2}, row{"close", 2}}) {
        SCOPED_TRACE(row.how);
        // The script runs inside run(), so what it captures by reference is still alive. The
        // answer is known only after it returns and is checked outside.
        const int answer = run([&](ui::test::Driver& d) {
            EXPECT_EQ(d.text(r::licence_text), kText);
            EXPECT_EQ(d.title(), "Licence agreement");
            const std::string how = row.how;
            if (how == "accept")
                d.click(r::licence_accept);
            else if (how == "decline")
                d.click(r::licence_decline);
            else if (how == "escape")
                d.key("Escape");
            else
                ui::SendMessage(d.current(), ui::WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(answer, row.answer);
    }
}

TEST_F(LicenceDialog, TheNextRunOpensAtTheSizeTheUserGaveIt) {
    ui::SIZE first{}, enlarged{}, second{};
    run([&](ui::test::Driver& d) {
        first = client_size(d.current());
        resize_client(d.current(), first.cx + 200, first.cy + 120);
        // Read back instead of computed, so that the check after the run proves the resize took
        // effect. If it had been ignored, both runs would open at the same size and the last
        // comparisons would prove nothing.
        enlarged = client_size(d.current());
        d.click(r::licence_accept);
    });
    EXPECT_EQ(enlarged.cx, first.cx + 200);
    run([&](ui::test::Driver& d) {
        second = client_size(d.current());
        d.click(r::licence_decline);
    });
    EXPECT_EQ(second.cx, enlarged.cx);
    EXPECT_EQ(second.cy, enlarged.cy);
}

TEST_F(LicenceDialog, AMaximizedSizeIsNotRemembered) {
    ui::SIZE restored{}, reopened{};
    run([&](ui::test::Driver& d) {
        // An ordinary size is set before maximizing, so there is a definite size to come back to.
        // The check that the maximized client is wider keeps the test from passing when maximizing
        // did nothing.
        resize_client(d.current(), 640, 420);
        restored = client_size(d.current());
        ui::ShowWindow(d.current(), ui::SW_MAXIMIZE);
        d.pump();
        EXPECT_GT(client_size(d.current()).cx, restored.cx);
        d.click(r::licence_accept);
    });
    run([&](ui::test::Driver& d) {
        reopened = client_size(d.current());
        d.click(r::licence_accept);
    });
    EXPECT_EQ(reopened.cx, restored.cx);
    EXPECT_EQ(reopened.cy, restored.cy);
}

TEST_F(LicenceDialog, AStoredSizeWithoutWidthOrHeightIsIgnored) {
    ui::SIZE template_size{};
    run([&](ui::test::Driver& d) {
        template_size = client_size(d.current());
        d.click(r::licence_accept);
    });
    // Each pair spoils one dimension and leaves the other at a usable 500. Both dimensions must
    // then match the template, so the good half may not be applied by itself.
    for (auto [cx, cy] : {std::pair{0, 500}, std::pair{-5, 500}, std::pair{500, 0}}) {
        SCOPED_TRACE(cx);
        // The size is imported again in each round, because the run before it may have left its
        // own size in the store.
        import_size(cx, cy);
        run([&](ui::test::Driver& d) {
            EXPECT_EQ(client_size(d.current()).cx, template_size.cx);
            EXPECT_EQ(client_size(d.current()).cy, template_size.cy);
            d.click(r::licence_accept);
        });
    }
}

TEST_F(LicenceDialog, UiCoreWindowsDemoGrowingMovesTheButtonsWithTheCornerAndStretchesTheText) {
    run([&](ui::test::Driver& d) {
        // These are screen coordinates. They can be compared across the resize because
        // resize_client leaves the window's top left corner where it was.
        auto place = [&](int id) {
            ui::RECT rc{};
            ui::GetWindowRect(d.item(id), &rc);
            return rc;
        };
        const ui::RECT text = place(r::licence_text), accept = place(r::licence_accept),
                       decline = place(r::licence_decline);
        const ui::SIZE before = client_size(d.current());
        resize_client(d.current(), before.cx + 150, before.cy + 90);
        d.pump();
        const ui::RECT text2 = place(r::licence_text), accept2 = place(r::licence_accept),
                       decline2 = place(r::licence_decline);
        EXPECT_EQ(text2.left, text.left);
        EXPECT_EQ(text2.top, text.top);
        // The text takes up the whole growth of 150 x 90 while its corner stays put. The buttons
        // move by the same amounts and keep their width, so one at left 300 would end at 450.
        EXPECT_EQ(text2.right - text2.left, text.right - text.left + 150);
        EXPECT_EQ(text2.bottom - text2.top, text.bottom - text.top + 90);
        for (auto [was, now] : {std::pair{accept, accept2}, std::pair{decline, decline2}}) {
            EXPECT_EQ(now.left - was.left, 150);
            EXPECT_EQ(now.top - was.top, 90);
            EXPECT_EQ(now.right - now.left, was.right - was.left);
        }
        d.lint_layout();
        d.snapshot(d.current(), "UiLicence");
        d.click(r::licence_accept);
    });
}

TEST_F(LicenceDialog, RichTextShowsItsPlainText) {
    const std::string rich = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator Writer;}\\f0\\fs20 "
                             "{\\b Licence}\\par Use it \\{freely\\}.\\line Caf\\'e9 \\u8364?5\\tab end}";
    // The expected text is UTF-8: e9 becomes C3 A9 and 8364 becomes E2 82 AC. The literal is split
    // before the 5 because a hex escape takes in every hex digit that follows, and \xAC5 would be
    // read as one character.
    EXPECT_EQ(tlyn_core::rich_text_plain(rich), "Licence\r\nUse it {freely}.\r\nCaf\xC3\xA9 \xE2\x82\xAC"
                                                "5\tend");
    const int answer = run(
        [&](ui::test::Driver& d) {
            EXPECT_EQ(d.text(r::licence_text), tlyn_core::rich_text_plain(rich));
            d.click(r::licence_accept);
        },
        true, rich);
    EXPECT_EQ(answer, 1);
}

} // namespace
