// Dialogs driven through message maps: templates in memory against the same
// template as data, resize maps with their grip, chained pages, modal runs,
// and the custom-draw and owner-draw mix-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CCustomDraw.h"
#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/CDialogResize.h"
#include "platform/ui/wtl/COwnerDraw.h"

namespace ui {
namespace {

// Checks dialog classes by creating real windows, driving them with a test driver and comparing
// rectangles, styles, pixels and logged calls. Each small dialog class pairs a template built by
// macros with the message map under test, and the tests create it, show it, act on it and destroy
// it. Handlers whose order or arrival matters append a line to this shared log, which the fixture
// empties before each test. Tests that measure a layout take their baseline before they change the
// window's size.
std::vector<std::string> g_log;

// Dialog ids and control ids share this list. Two more dialogs take kResizable + 10 = 412 and
// kPage + 10 = 413, so new ids here must avoid those values. The command ids appear as numbers in
// the expected log lines, such as "page 20".
enum : int {
    kAsData = 400,
    kInMemory = 401,
    kResizable = 402,
    kPage = 403,
    kDrawn = 404,
    kList = 11031,
    kNote = 11032,
    kApply = 20,
    kReset = 21,
    kOwnerButton = 22,
};

// Must match memory_dialog's controls map entry by entry, since a test compares position, text and
// style for each id. The styles are written out in full here, while the macros over there add
// their own defaults. Here kList is an edit control, though other dialogs use the same id for a
// list view.
constexpr DialogItem kLayoutItems[] = {
    {kNote, "Static", "Filter:", 7, 7, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP},
    {kList, "Edit", "", 50, 5, 120, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDOK, "Button", "OK", 66, 24, 50, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "Button", "Cancel", 120, 24, 50, 14, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP},
};
// Size, caption and font repeat memory_dialog's. The font matters to the layout as well as the
// look: dialog units are scaled by it, so another face or size would move every control.
constexpr DialogTemplate kDataTemplate{.id = kAsData,
                                       .cx = 177,
                                       .cy = 45,
                                       .style =
                                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                       .caption = "Filter",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kLayoutItems};

// Gives no DIALOG_STYLE, so it relies on the macros' default frame, which the size comparison with
// kDataTemplate also covers.
class memory_dialog : public CIndirectDialogImpl<memory_dialog> {
public:
    enum { IDD = kInMemory };
    BEGIN_DIALOG(0, 0, 177, 45)
    DIALOG_CAPTION("Filter")
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_LTEXT("Filter:", kNote, 7, 7, 40, 8, 0, 0)
    CONTROL_EDITTEXT(kList, 50, 5, 120, 12, 0, 0)
    CONTROL_DEFPUSHBUTTON("OK", IDOK, 66, 24, 50, 14, 0, 0)
    CONTROL_PUSHBUTTON("Cancel", IDCANCEL, 120, 24, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_MSG_MAP(memory_dialog)
    COMMAND_ID_HANDLER(IDOK, OnClose)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    END_MSG_MAP()
    LRESULT OnClose(WORD, WORD id, HWND, BOOL&) {
        // The button's id becomes DoModal's result, so Cancel makes it return IDCANCEL.
        EndDialog(id);
        return 0;
    }
};

// A dialog like the program's filter editor: the list grows both ways, the
// note moves down, OK and Cancel move right and down.
class resizable_dialog : public CIndirectDialogImpl<resizable_dialog>,
                         public CDialogResize<resizable_dialog> {
public:
    enum { IDD = kResizable };
    BEGIN_DIALOG(0, 0, 200, 120)
    DIALOG_CAPTION("Resizable")
    DIALOG_STYLE(WS_POPUP | WS_CAPTION | WS_THICKFRAME | DS_SETFONT)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_CONTROL("", kList, WC_LISTVIEW, WS_TABSTOP | LVS_REPORT, 7, 7, 186, 70, 0)
    CONTROL_LTEXT("Note", kNote, 7, 82, 100, 8, 0, 0)
    CONTROL_DEFPUSHBUTTON("OK", IDOK, 89, 99, 50, 14, 0, 0)
    CONTROL_PUSHBUTTON("Cancel", IDCANCEL, 143, 99, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_DLGRESIZE_MAP(resizable_dialog)
    DLGRESIZE_CONTROL(kList, DLSZ_SIZE_X | DLSZ_SIZE_Y)
    DLGRESIZE_CONTROL(kNote, DLSZ_MOVE_Y)
    DLGRESIZE_CONTROL(IDOK, DLSZ_MOVE_X | DLSZ_MOVE_Y)
    DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
    END_DLGRESIZE_MAP()
    BEGIN_MSG_MAP(resizable_dialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(CDialogResize<resizable_dialog>)
    END_MSG_MAP()
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        // With no argument this also adds the size grip, which the tests find as ATL_IDW_SIZE_BOX.
        // The size at this moment becomes the smallest the dialog can be dragged to.
        DlgResize_Init();
        return TRUE;
    }
};

// The same laid out from the right, as a right-to-left program shows it.
class mirrored_resizable_dialog : public CIndirectDialogImpl<mirrored_resizable_dialog>,
                                  public CDialogResize<mirrored_resizable_dialog> {
public:
    // 412, kept apart from the ids in the list above.
    enum { IDD = kResizable + 10 };
    BEGIN_DIALOG(0, 0, 200, 120)
    DIALOG_CAPTION("Mirrored")
    DIALOG_STYLE(WS_POPUP | WS_CAPTION | WS_THICKFRAME | DS_SETFONT)
    DIALOG_EXSTYLE(WS_EX_LAYOUTRTL)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_LTEXT("Note", kNote, 7, 82, 100, 8, 0, 0)
    CONTROL_DEFPUSHBUTTON("OK", IDOK, 143, 99, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_DLGRESIZE_MAP(mirrored_resizable_dialog)
    DLGRESIZE_CONTROL(IDOK, DLSZ_MOVE_X)
    END_DLGRESIZE_MAP()
    BEGIN_MSG_MAP(mirrored_resizable_dialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(CDialogResize<mirrored_resizable_dialog>)
    END_MSG_MAP()
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        // False leaves out the size grip; the test resizes this dialog with SetWindowPos instead.
        DlgResize_Init(false);
        return TRUE;
    }
};

// Pages share a handler for what they leave.
class shared_page_handler {
public:
    // This class is no window: its map runs only when a dialog's map chains to it. Both commands
    // are listed, so which one arrives depends on what the chaining dialog handled first.
    BEGIN_MSG_MAP(shared_page_handler)
    COMMAND_ID_HANDLER(kApply, OnShared)
    COMMAND_ID_HANDLER(kReset, OnShared)
    END_MSG_MAP()
    LRESULT OnShared(WORD, WORD id, HWND, BOOL&) {
        g_log.push_back("shared " + std::to_string(id));
        return 0;
    }
};

// Apply is matched by the page's own entry before the chain is reached, so the shared handler sees
// only Reset. With the chain placed first, Apply would be logged as "shared 20".
class page_dialog : public CIndirectDialogImpl<page_dialog>, public shared_page_handler {
public:
    enum { IDD = kPage };
    BEGIN_DIALOG(0, 0, 120, 40)
    DIALOG_STYLE(WS_POPUP | DS_SETFONT)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_PUSHBUTTON("Apply", kApply, 5, 5, 50, 14, 0, 0)
    CONTROL_PUSHBUTTON("Reset", kReset, 60, 5, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_MSG_MAP(page_dialog)
    COMMAND_ID_HANDLER(kApply, OnApply)
    CHAIN_MSG_MAP(shared_page_handler)
    END_MSG_MAP()
    LRESULT OnApply(WORD, WORD id, HWND, BOOL&) {
        g_log.push_back("page " + std::to_string(id));
        return 0;
    }
    // Runs after the window's last message. It is handed the old handle while m_hWnd should
    // already be null, and the logged word records whether that order held.
    void OnFinalMessage(HWND hwnd) override {
        g_log.push_back(hwnd && !m_hWnd ? "final untied" : "final tied");
    }
};

// A modeless dialog that owns itself, as the program's tool windows do: its
// Close button destroys it from inside the button's handler, and the object
// goes with its last message.
class self_owned_dialog : public CIndirectDialogImpl<self_owned_dialog> {
public:
    enum { IDD = kPage + 10 };
    BEGIN_DIALOG(0, 0, 120, 40)
    DIALOG_STYLE(WS_POPUP | DS_SETFONT)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_PUSHBUTTON("Close", IDCANCEL, 5, 5, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_MSG_MAP(self_owned_dialog)
    COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    END_MSG_MAP()
    LRESULT OnClose(WORD, WORD, HWND, BOOL&) {
        // The object may be deleted as a result of this call, so nothing after it may touch a
        // member; returning a constant is fine.
        DestroyWindow();
        return 0;
    }
    void OnFinalMessage(HWND) override {
        g_log.push_back("deleted");
        // Requires an object made with new, and nobody may use the pointer once the window is
        // gone.
        delete this;
    }
};

// Custom draw arrives as a notification from the list and owner draw as a message for the button,
// so the map chains to both mix-ins. Items are reported only because OnPrePaint asks for them with
// CDRF_NOTIFYITEMDRAW.
class drawn_dialog : public CIndirectDialogImpl<drawn_dialog>,
                     public CCustomDraw<drawn_dialog>,
                     public COwnerDraw<drawn_dialog> {
public:
    enum { IDD = kDrawn };
    BEGIN_DIALOG(0, 0, 200, 100)
    DIALOG_STYLE(WS_POPUP | DS_SETFONT)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_CONTROL("", kList, WC_LISTVIEW, LVS_REPORT, 5, 5, 150, 60, 0)
    CONTROL_CONTROL("Drawn", kOwnerButton, "Button", BS_OWNERDRAW, 5, 70, 50, 14, 0)
    END_CONTROLS_MAP()
    BEGIN_MSG_MAP(drawn_dialog)
    CHAIN_MSG_MAP(CCustomDraw<drawn_dialog>)
    CHAIN_MSG_MAP(COwnerDraw<drawn_dialog>)
    END_MSG_MAP()
    DWORD OnPrePaint(int, NMCUSTOMDRAW*) { return CDRF_NOTIFYITEMDRAW; }
    // For a list view dwItemSpec is the row index, so the first row logs "item 11031:0".
    // CDRF_DODEFAULT leaves the painting to the control.
    DWORD OnItemPrePaint(int id, NMCUSTOMDRAW* cd) {
        g_log.push_back("item " + std::to_string(id) + ":" + std::to_string(cd->dwItemSpec));
        return CDRF_DODEFAULT;
    }
    // Records the control's id and paints nothing; the button logs "draw 22".
    void DrawItem(DRAWITEMSTRUCT* d) { g_log.push_back("draw " + std::to_string(d->CtlID)); }
};

class DialogImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static, so the template is registered once per process although SetUp
        // runs before each test.
        static const bool registered = register_dialog(resource_instance(), &kDataTemplate);
        (void)registered;
        g_log.clear();
    }

    // Gives a control's rectangle in the dialog's client coordinates. Only the top-left corner is
    // converted and the size is added back: with the client origin at (100, 200), a control at
    // 110..160 by 230..244 on screen becomes {10, 30, 60, 44}.
    static RECT place(HWND dialog, int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        POINT a{r.left, r.top};
        ScreenToClient(dialog, &a);
        return RECT{a.x, a.y, a.x + (r.right - r.left), a.y + (r.bottom - r.top)};
    }
    // The whole window with its frame and caption, not the client area.
    static SIZE size_of(HWND hwnd) {
        RECT r;
        GetWindowRect(hwnd, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

    // A fixture member, so it outlives the dialog objects local to a test body.
    test::Driver drv;
};

TEST_F(DialogImplTest, TemplateInMemoryLaysOutAsTheSameTemplateAsData) {
    HWND data = CreateDialogParam(resource_instance(), kAsData, nullptr, nullptr, 0);
    memory_dialog in_memory;
    HWND memory = in_memory.Create(nullptr);
    ASSERT_NE(nullptr, data);
    ASSERT_NE(nullptr, memory);
    EXPECT_EQ(size_of(data), size_of(memory));
    // The enumerators are converted to int because a braced list in a range-for needs one element
    // type, and IDOK and IDCANCEL are plain ints.
    for (int id : {int{kNote}, int{kList}, IDOK, IDCANCEL}) {
        EXPECT_EQ(place(data, id), place(memory, id)) << id;
        EXPECT_EQ(get_window_text(GetDlgItem(data, id)), get_window_text(GetDlgItem(memory, id))) << id;
        // Compares all the style bits, so a default such as WS_TABSTOP or WS_GROUP missing from a
        // macro would show here.
        EXPECT_EQ(GetWindowLongPtr(GetDlgItem(data, id), GWL_STYLE),
                  GetWindowLongPtr(GetDlgItem(memory, id), GWL_STYLE))
            << id;
    }
    EXPECT_EQ("Filter", get_window_text(memory));
    DestroyWindow(data);
    DestroyWindow(memory);
}

TEST_F(DialogImplTest, ModalDialogEndsWithTheCommandItsMapHandles) {
    memory_dialog dialog;
    // Set up before DoModal, which does not return until the dialog has ended; the click has to
    // come from inside its run.
    drv.expect_modal(kInMemory, [](test::Driver& d) { d.click(IDCANCEL); });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

TEST_F(DialogImplTest, ResizeMapKeepsMarginsKeepsTheFirstSizeAsSmallestAndHidesTheGripWhenMaximised) {
    resizable_dialog dialog;
    HWND dlg = dialog.Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.pump();
    RECT client;
    GetClientRect(dlg, &client);
    const SIZE first = size_of(dlg);
    // Left, top, right and bottom margins to the client area's edges.
    auto margins = [&](int id) {
        // Read afresh on each call, because the right and bottom margins depend on the client
        // area's present size.
        GetClientRect(dlg, &client);
        const RECT r = place(dlg, id);
        return std::vector<int>{r.left, r.top, client.right - r.right, client.bottom - r.bottom};
    };
    // What stays for a control that moves right and down: its size and its
    // right and bottom margins.
    auto anchored = [&](int id) {
        const std::vector<int> m = margins(id);
        const RECT r = place(dlg, id);
        return std::vector<int>{m[2], m[3], r.right - r.left, r.bottom - r.top};
    };
    // Baselines from the first layout; every later check compares with these, so they must be
    // taken before the first drag.
    const auto list = margins(kList), note = margins(kNote), ok = anchored(IDOK), cancel = anchored(IDCANCEL);
    const RECT note_place = place(dlg, kNote);
    HWND grip = GetDlgItem(dlg, ATL_IDW_SIZE_BOX);
    ASSERT_NE(nullptr, grip);
    // IsWindowVisible also looks at the parents, so this holds only once the dialog itself is
    // shown.
    ASSERT_TRUE(IsWindowVisible(grip));

    // Presses in the middle of the grip and moves by (dx, dy) pixels. In a 16 by 16 grip, (100,
    // 60) goes from (8, 8) to (108, 68).
    auto drag_grip = [&](int dx, int dy) {
        RECT g;
        GetClientRect(grip, &g);
        drv.mouse_move(grip, g.right / 2, g.bottom / 2);
        drv.mouse_down();
        drv.mouse_move(grip, g.right / 2 + dx, g.bottom / 2 + dy);
        drv.mouse_up();
        drv.pump();
    };
    drag_grip(100, 60);
    EXPECT_EQ((SIZE{first.cx + 100, first.cy + 60}), size_of(dlg));
    EXPECT_EQ(list, margins(kList)); // grew both ways
    EXPECT_EQ(ok, anchored(IDOK));   // moved right and down
    EXPECT_EQ(cancel, anchored(IDCANCEL));
    // Index 3 is the bottom margin. The top and right margins change for a control that only moves
    // down, so they are not compared.
    EXPECT_EQ(note[3], margins(kNote)[3]); // moved down only
    EXPECT_EQ(note_place.left, place(dlg, kNote).left);
    EXPECT_EQ(note_place.right - note_place.left, place(dlg, kNote).right - place(dlg, kNote).left);

    // The dialog is 100 by 60 above its first size, so this asks for 300 by 340 below it and must
    // stop at the first size.
    drag_grip(-400, -400);
    EXPECT_EQ(first, size_of(dlg));
    EXPECT_EQ(list, margins(kList));

    ShowWindow(dlg, SW_MAXIMIZE);
    drv.pump();
    EXPECT_TRUE(IsZoomed(dlg));
    EXPECT_FALSE(IsWindowVisible(grip));
    // The anchoring has to hold for a maximised size too, not just for one reached through the
    // grip.
    EXPECT_EQ(ok, anchored(IDOK));
    ShowWindow(dlg, SW_RESTORE);
    drv.pump();
    EXPECT_TRUE(IsWindowVisible(grip));
    // Maximising must not have replaced the normal size or the recorded smallest one.
    EXPECT_EQ(first, size_of(dlg));
    DestroyWindow(dlg);
}

// "Cancel" sits 7 units from the corner, inside the grip's square: it is
// drawn whole, and the grip's dots still show beside it.
TEST_F(DialogImplTest, TheGripLeavesTheCornerOfAButtonAtTheUsualMarginDrawn) {
    resizable_dialog dialog;
    HWND dlg = dialog.Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.pump();
    HWND grip = GetDlgItem(dlg, ATL_IDW_SIZE_BOX);
    ASSERT_NE(nullptr, grip);
    drv.use(dlg);
    drv.lint_layout();

    // Screen coordinates for all three, so they can be compared directly and turned into pixel
    // positions by subtracting the dialog's corner.
    RECT outer, cancel, corner;
    GetWindowRect(dlg, &outer);
    GetWindowRect(GetDlgItem(dlg, IDCANCEL), &cancel);
    GetWindowRect(grip, &corner);
    // The two rectangles must overlap, or the comparison below would pass without testing
    // anything.
    ASSERT_LT(corner.left, cancel.right) << "the grip reaches under the button";
    ASSERT_LT(corner.top, cancel.bottom);
    // The pixels of the button and of the grip's part beside it.
    const auto pixels = [&](const RECT& r, bool outside_cancel) {
        // The pixels are a row-by-row image of the whole dialog window. With a width of 300, the
        // point 10 right of and 2 below its corner is at 2 * 300 + 10 = 610.
        auto store = drv.backend().store(dlg);
        std::vector<uint32_t> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const bool in_cancel =
                    x >= cancel.left && x < cancel.right && y >= cancel.top && y < cancel.bottom;
                // With false this keeps the pixels inside the button, with true those outside it.
                if (in_cancel == outside_cancel) continue;
                out.push_back(
                    store->pixels[static_cast<size_t>(y - outer.top) * store->width + (x - outer.left)]);
            }
        return out;
    };
    // A copy taken while the grip is showing, so the repaint below cannot change it.
    const std::vector<uint32_t> with_grip = pixels(cancel, false);
    const std::vector<uint32_t> beside = pixels(corner, true);
    // The first pixel beside the button stands for the plain background; any other colour there
    // counts as a dot.
    const uint32_t face = beside.front();
    EXPECT_TRUE(std::ranges::any_of(beside, [&](uint32_t p) { return p != face; })) << "the dots show";
    ShowWindow(grip, SW_HIDE);
    // RDW_ALLCHILDREN makes the button paint again as well, so the second sample shows it with no
    // grip over it.
    RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    drv.pump();
    const std::vector<uint32_t> without_grip = pixels(cancel, false);
    // Both samples cover the same rectangle; equal sizes are required before the loop indexes both
    // with one counter.
    ASSERT_EQ(with_grip.size(), without_grip.size());
    size_t differ = 0;
    for (size_t i = 0; i < with_grip.size(); ++i)
        differ += with_grip[i] != without_grip[i];
    EXPECT_EQ(0u, differ) << "pixels of the button the grip covers";
    DestroyWindow(dlg);
}

TEST_F(DialogImplTest, AMirroredDialogKeepsAControlAnchoredToTheRightAtItsLeftEdge) {
    mirrored_resizable_dialog dialog;
    HWND dlg = dialog.Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.pump();
    // Where OK shows from the dialog's left edge, and its size.
    auto shown = [&] {
        // Screen rectangles are not mirrored, while client coordinates of a right-to-left window
        // are, so the distance from the visible left edge is measured here.
        RECT d, ok;
        GetWindowRect(dlg, &d);
        GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
        return RECT{ok.left - d.left, ok.top - d.top, ok.right - d.left, ok.bottom - d.top};
    };
    const RECT before = shown();
    RECT client;
    GetClientRect(dlg, &client);
    // In the template OK ends at 143 + 50 = 193 of 200 units, 7 from the right. Mirrored, those 7
    // units lie on the left, well within the first quarter.
    EXPECT_LT(before.left, client.right / 4) << "the template's right side shows on the left";
    const SIZE first = size_of(dlg);
    // SWP_NOMOVE makes the zero position ignored. The extra 30 in height must not move OK either,
    // since its map entry has DLSZ_MOVE_X alone.
    SetWindowPos(dlg, nullptr, 0, 0, first.cx + 120, first.cy + 30, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    EXPECT_EQ(before, shown()) << "it stays at the left edge";
    SetWindowPos(dlg, nullptr, 0, 0, first.cx, first.cy, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    // Going back to the first size must bring no drift from the earlier resize.
    EXPECT_EQ(before, shown());
    DestroyWindow(dlg);
}

TEST_F(DialogImplTest, PageHandlesItsOwnCommandFirstAndTheSharedHandlerTheRest) {
    page_dialog page;
    HWND dlg = page.Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.use(dlg);
    drv.pump();
    drv.click(kApply);
    drv.click(kReset);
    // The exact list also proves that Apply did not go on to the shared handler after the page
    // took it.
    EXPECT_EQ((std::vector<std::string>{"page 20", "shared 21"}), g_log);
    // Emptied so that the next check sees just what destruction logs.
    g_log.clear();
    DestroyWindow(dlg);
    EXPECT_EQ((std::vector<std::string>{"final untied"}), g_log);
}

TEST_F(DialogImplTest, ADialogDestroyedByItsOwnHandlerMayDeleteItself) {
    // There is no matching delete here: the object frees itself in OnFinalMessage, so the pointer
    // must not be used after the click.
    auto* dialog = new self_owned_dialog;
    HWND dlg = dialog->Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.use(dlg);
    drv.pump();
    drv.click(IDCANCEL); // the handler's frame returns into a deleted object
    drv.pump();
    // Asks through the saved window handle, since the object can no longer be asked.
    EXPECT_FALSE(IsWindow(dlg));
    // One entry shows that the object was deleted, and deleted once.
    EXPECT_EQ((std::vector<std::string>{"deleted"}), g_log);
    g_log.clear();
}

TEST_F(DialogImplTest, CustomDrawAndOwnerDrawReachTheMixIns) {
    drawn_dialog dialog;
    HWND dlg = dialog.Create(nullptr);
    ASSERT_NE(nullptr, dlg);
    HWND list = GetDlgItem(dlg, kList);
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>("Title");
    col.cx = 100;
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
    // Each row goes in at the current count, so "a" is row 0 and "b" row 1, the indexes looked for
    // below. They are added before the dialog is shown, so its first paint already has them.
    for (const char* t : {"a", "b"}) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = const_cast<char*>(t);
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    ShowWindow(dlg, SW_SHOWNORMAL);
    drv.pump();
    // Looks for a line anywhere in the log, because a row or button may be painted more than once
    // and the order is not what is tested.
    auto seen = [](const std::string& s) { return std::find(g_log.begin(), g_log.end(), s) != g_log.end(); };
    EXPECT_TRUE(seen("item " + std::to_string(kList) + ":0"));
    EXPECT_TRUE(seen("item " + std::to_string(kList) + ":1"));
    EXPECT_TRUE(seen("draw " + std::to_string(kOwnerButton)));
    DestroyWindow(dlg);
}

} // namespace
} // namespace ui
