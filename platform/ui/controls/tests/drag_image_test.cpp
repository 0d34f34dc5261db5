// The drag image: a copy of one image of a list, placed by its hotspot over
// the window it was entered into, hidden and shown without ending the drag.
#include "platform/ui/controls/image_list.h"

#include <cstdint>
#include <vector>

#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/gdi/gdi.h"

namespace dialog_test {
namespace {

constexpr int kDragDialog = 160;
constexpr DialogTemplate kDragTemplate{
    .id = kDragDialog, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Drag", .items = kEmptyItems};

// Pixels are compared as 0xRRGGBB, but a COLORREF keeps red in its low byte: RGB(0xD0, 0x20, 0x10)
// is 0x1020D0, the same number as kBlue. Passing these constants to CreateSolidBrush would swap
// the colours.
constexpr uint32_t kRed = 0xD02010;
constexpr uint32_t kBlue = 0x1020D0;

// Two 4x3 images side by side: the first red, the second blue.
HIMAGELIST two_images() {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, 8, 3);
    HGDIOBJ before = SelectObject(dc, strip);
    const RECT left{0, 0, 4, 3};
    const RECT right{4, 0, 8, 3};
    HBRUSH red = CreateSolidBrush(RGB(0xD0, 0x20, 0x10));
    HBRUSH blue = CreateSolidBrush(RGB(0x10, 0x20, 0xD0));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    // The strip must be out of the DC before ImageList_Add reads it, and the brushes and DC can
    // then be deleted.
    SelectObject(dc, before);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(4, 3, ILC_COLOR32, 2, 0);
    // Add cuts the 8-pixel strip into 4-pixel images and returns the index of the first, 0. The
    // list holds copies, so the strip can go; the caller must destroy the list.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
    DeleteObject(strip);
    return list;
}

class DragImageTest : public DialogTest {
protected:
    // The drag belongs to no window or list, so one left by a failed assertion would make the next
    // test's BeginDrag fail.
    void TearDown() override { ImageList_EndDrag(); }
};

TEST_F(DragImageTest, TheImageFollowsItsHotspotAndOutlivesItsList) {
    register_dialog(module(), &kDragTemplate);
    HWND dlg = open(kDragDialog);
    HIMAGELIST list = two_images();
    ASSERT_TRUE(ImageList_BeginDrag(list, 1, 1, 2));
    // Destroyed while the drag is on: the pixels checked below must come from the drag's own copy.
    ASSERT_TRUE(ImageList_Destroy(list));

    auto d = detail::drag_image();
    EXPECT_TRUE(d.dragging);
    EXPECT_FALSE(d.shown) << "nothing shows before the image enters a window";
    EXPECT_EQ(d.cx, 4);
    EXPECT_EQ(d.cy, 3);
    // Image 1 is the blue one, 4 x 3 = 12 pixels.
    EXPECT_EQ(d.pixels, std::vector<uint32_t>(12, kBlue));

    ASSERT_TRUE(ImageList_DragEnter(dlg, 10, 20));
    d = detail::drag_image();
    EXPECT_EQ(d.lock, dlg);
    EXPECT_TRUE(d.shown);
    // The image's corner is the given point less the hotspot (1, 2): 10 - 1 = 9 and 20 - 2 = 18.
    EXPECT_EQ(d.at.x, 9);
    EXPECT_EQ(d.at.y, 18);

    // Hidden while the window under it changes, moved meanwhile, shown again.
    ASSERT_TRUE(ImageList_DragShowNolock(FALSE));
    // A hidden image still tracks moves, so it reappears at the new place: 30 - 1 = 29, 40 - 2 =
    // 38.
    ASSERT_TRUE(ImageList_DragMove(30, 40));
    d = detail::drag_image();
    EXPECT_FALSE(d.shown);
    EXPECT_EQ(d.at.x, 29);
    EXPECT_EQ(d.at.y, 38);
    ASSERT_TRUE(ImageList_DragShowNolock(TRUE));
    EXPECT_TRUE(detail::drag_image().shown);

    ASSERT_TRUE(ImageList_DragLeave(dlg));
    EXPECT_FALSE(detail::drag_image().shown);
    // The call succeeds because the drag is still on, though no window is entered to show the
    // image in.
    EXPECT_TRUE(ImageList_DragShowNolock(TRUE));
    EXPECT_FALSE(detail::drag_image().shown) << "a left image shows only after the next enter";

    ImageList_EndDrag();
    EXPECT_FALSE(detail::drag_image().dragging);
    EXPECT_TRUE(detail::drag_image().pixels.empty());
}

TEST_F(DragImageTest, BadCallsFailAndChangeNothing) {
    register_dialog(module(), &kDragTemplate);
    HWND dlg = open(kDragDialog);
    HIMAGELIST list = two_images();
    EXPECT_FALSE(ImageList_DragEnter(dlg, 0, 0)) << "no drag yet";
    EXPECT_FALSE(ImageList_DragMove(1, 1));
    EXPECT_FALSE(ImageList_DragShowNolock(TRUE));
    // The list has images 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(ImageList_BeginDrag(list, 2, 0, 0));
    EXPECT_FALSE(ImageList_BeginDrag(list, -1, 0, 0));
    EXPECT_FALSE(ImageList_BeginDrag(nullptr, 0, 0, 0));
    EXPECT_FALSE(detail::drag_image().dragging);

    ASSERT_TRUE(ImageList_BeginDrag(list, 0, 0, 0));
    EXPECT_FALSE(ImageList_BeginDrag(list, 1, 0, 0)) << "one drag at a time";
    // Still image 0's red: the refused second begin must not replace the running drag's pixels.
    EXPECT_EQ(detail::drag_image().pixels, std::vector<uint32_t>(12, kRed));
    DestroyWindow(dlg);
    // A destroyed window cannot be entered, but the drag itself goes on until EndDrag.
    EXPECT_FALSE(ImageList_DragEnter(dlg, 0, 0));
    EXPECT_FALSE(detail::drag_image().shown);
    ImageList_EndDrag();
    ImageList_EndDrag(); // a second end is harmless
    EXPECT_FALSE(detail::drag_image().dragging);
    ImageList_Destroy(list);
}

} // namespace
} // namespace dialog_test
