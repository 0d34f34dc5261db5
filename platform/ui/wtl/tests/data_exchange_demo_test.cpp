// A walk through data exchange for a reviewer, headless: a resizable dialog
// built in memory holds a folder tree and a list; a tree item is dragged
// onto the list, whose drop target adds a row from the private format; the
// row is copied as text; the dialog is resized by its grip; then what an
// accessibility client reads and the event log are printed, and the dialog
// is saved as UiDataExchangeDemo.png.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/tests/data_exchange_demo.h"

namespace ui {
namespace {

using namespace data_exchange_demo;

TEST(UiDataExchangeDemo, DragCopyResizeAndWhatAClientReads) {
    test::Driver drv;
    demo_dialog dialog;
    HWND dlg = dialog.Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.use(dlg);
    drv.pump();
    drv.win_events();

    // Drag "Jazz" from the tree onto the list.
    HWND tree = drv.item(kFolders);
    HWND list = drv.item(kPlaylist);
    HTREEITEM jazz = reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
    RECT r{};
    *reinterpret_cast<HTREEITEM*>(&r) = jazz;
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
    drv.drag(tree, POINT{r.left + 4, (r.top + r.bottom) / 2}, list, POINT{40, 40});
    EXPECT_EQ(DRAGDROP_S_DROP, dialog.drag_result);
    EXPECT_EQ(DROPEFFECT_COPY, dialog.drag_effect);
    ASSERT_EQ((std::vector<std::string>{"Jazz"}), drv.rows(kPlaylist));

    // Copy the row as text.
    drv.list(kPlaylist).select(0);
    drv.click(kCopy);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ("Jazz", get_clipboard_text().value_or("<none>"));
    CloseClipboard();

    // Resize by the grip.
    RECT before;
    GetWindowRect(dlg, &before);
    HWND grip = GetDlgItem(dlg, ATL_IDW_SIZE_BOX);
    drv.mouse_move(grip, 5, 5);
    drv.mouse_down();
    drv.mouse_move(grip, 105, 65);
    drv.mouse_up();
    drv.pump();
    RECT after;
    GetWindowRect(dlg, &after);
    EXPECT_EQ(before.right - before.left + 100, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top + 60, after.bottom - after.top);

    const acc::node client = drv.accessible_tree(dlg);
    std::printf("%s", acc::describe(client).c_str());
    for (const acc::win_event& e : drv.win_events())
        std::printf("event %s control %d child %d\n", acc::event_name(e.event),
                    e.hwnd ? GetDlgCtrlID(e.hwnd) : 0, static_cast<int>(e.child_id));
    ASSERT_GE(client.children.size(), 3u);
    EXPECT_EQ(ROLE_SYSTEM_OUTLINE, client.children[1].role);
    EXPECT_EQ("Folders", client.children[1].name);
    EXPECT_EQ(ROLE_SYSTEM_LIST, client.children[2].role);
    drv.snapshot(dlg, "UiDataExchangeDemo");
    DestroyWindow(dlg);
}

} // namespace
} // namespace ui
