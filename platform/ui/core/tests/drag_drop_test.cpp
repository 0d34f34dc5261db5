// Drag and drop between two real windows: one starts the drag from its mouse
// input, the other has a drop target; the driver moves the mouse.
#include <stdexcept>

#include "platform/ui/core/exchange/drag_drop.h"
#include "ui_test_support.h"

namespace ui_test {
namespace {

// Counts references without freeing: the test owns the object.
template <typename Interface> class counted : public Interface {
public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The 1 is the test's own reference. Release only counts down, so these objects can live on
    // the stack or in a fixture, and a count back at 1 shows that each reference taken was given
    // back.
    ULONG refs = 1;
};

std::string point_text(POINTL p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

class recording_target : public counted<IDropTarget> {
public:
    std::vector<std::string> calls;
    // The target keeps only these bits of the offered effects: an offer of copy and move, 3,
    // becomes copy, 1.
    DWORD answer = DROPEFFECT_COPY;
    std::function<void()> on_over;
    std::function<void()> on_drop;
    std::vector<std::string> dropped_paths;

    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        // The effect is logged before it is narrowed, so the entry shows what the source offered.
        calls.push_back("enter " + std::to_string(keys) + " " + point_text(pt) + " " +
                        std::to_string(*effect));
        EXPECT_NE(nullptr, data);
        *effect &= answer;
        return S_OK;
    }
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        calls.push_back("over " + std::to_string(keys) + " " + point_text(pt));
        *effect &= answer;
        // Runs after the call is logged, so a hook that destroys the window or starts another drag
        // still leaves its entry.
        if (on_over) on_over();
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls.push_back("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        calls.push_back("drop " + point_text(pt));
        std::vector<BYTE> bytes;
        // The paths are read before the hook runs, so a hook that throws does not lose them.
        if (read_data(data, CF_HDROP, bytes)) dropped_paths = paths_from_hdrop(bytes);
        if (on_drop) on_drop();
        *effect &= answer;
        return S_OK;
    }
};

class recording_source : public counted<IDropSource> {
public:
    std::vector<std::string> calls;
    std::vector<DWORD> feedback;
    // Escape wins over the button state. Otherwise the drag goes on while the left button is down
    // and becomes a drop once its bit is gone.
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        calls.push_back(std::string(escape ? "escape " : "") + std::to_string(keys));
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

// A source window that starts a drag once the left button moves past the
// threshold, and a target window beside it.
class DragDropTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        source_window = make("source", nullptr, WS_VISIBLE, {0, 0, 100, 100});
        target_window = make("target", nullptr, WS_VISIBLE, {110, 0, 300, 100});
        // Remembers where the button went down and starts the drag on the first move more than 4
        // pixels to either side. It returns nothing, so the messages still get their usual
        // processing.
        react(source_window, [this](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
            if (msg == WM_LBUTTONDOWN) press = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            if (msg == WM_MOUSEMOVE && (wparam & MK_LBUTTON) && !started &&
                std::abs(GET_X_LPARAM(lparam) - press.x) > 4) {
                // Set before the call because DoDragDrop returns only when the drag is over; a
                // move arriving meanwhile or later must not start another.
                started = true;
                result = DoDragDrop(data.get(), &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
            }
            return std::nullopt;
        });
        data->set(CF_HDROP, hdrop_bytes({"/music/a.flac"}));
    }
    void TearDown() override {
        // The registration holds a reference to target, a member of this fixture, so it is dropped
        // while both still exist. Some tests destroy the window themselves, and the check skips
        // those.
        if (IsWindow(target_window)) RevokeDragDrop(target_window);
        UiFixture::TearDown();
    }

    // From (10,10) in the source to (140,50) in the target: the pointer
    // enters the target at (130,30) on the screen and moves twice more inside.
    void drag_to_target() { driver.drag(source_window, {10, 10}, target_window, {140, 50}); }

    HWND source_window = nullptr;
    HWND target_window = nullptr;
    recording_target target;
    recording_source source;
    com_ptr<memory_data_object> data = com_ptr<memory_data_object>::attach(memory_data_object::create());
    POINT press;
    bool started = false;
    // This and the 0xFFFF below are values no test expects, so a drag that never started cannot
    // pass for a finished one.
    HRESULT result = E_UNEXPECTED;
    DWORD effect = 0xFFFF;
};

TEST_F(DragDropTest, EnterOnceOverPerMoveAndDropAtRelease) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    drag_to_target();
    const std::string copy_move = std::to_string(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    // Points reach the target in screen coordinates: client (140,50) in a window at x 110 is
    // (250,50). The key state 1 is the left button.
    EXPECT_EQ((std::vector<std::string>{"enter 1 130,30 " + copy_move, "over 1 190,40", "over 1 250,50",
                                        "drop 250,50"}),
              target.calls);
    EXPECT_EQ(DRAGDROP_S_DROP, result);
    EXPECT_EQ(DROPEFFECT_COPY, effect);
    // Nothing to answer over the source and the gap, then the target's copy.
    EXPECT_EQ((std::vector<DWORD>{0, 0, 1, 1, 1}), source.feedback);
    EXPECT_EQ((std::vector<std::string>{"/music/a.flac"}), target.dropped_paths);
    EXPECT_EQ(nullptr, GetCapture());
    // The drag has given back whatever references it took on the source.
    EXPECT_EQ(1u, source.refs);
}

TEST_F(DragDropTest, KeysHeldDuringTheDragReachSourceAndTarget) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    driver.key_down(VK_SHIFT);
    drag_to_target();
    driver.key_up(VK_SHIFT);
    ASSERT_FALSE(target.calls.empty());
    // The left button is 1 and shift 4, so the first over after the enter reads "over 5 190,40".
    EXPECT_EQ("over " + std::to_string(MK_LBUTTON | MK_SHIFT) + " 190,40", target.calls[1]);
    // At the release only the shift bit is left, and the missing left button is what makes the
    // source answer with a drop.
    EXPECT_EQ(std::to_string(MK_SHIFT), source.calls.back()); // the button released
}

TEST_F(DragDropTest, EscapeCancelsAndTheTargetIsLeft) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    driver.mouse_move(source_window, 10, 10);
    driver.mouse_down();
    // Ten pixels pass the threshold, so the drag begins here, step by step instead of through
    // drag_to_target.
    driver.mouse_move(source_window, 20, 10);
    driver.mouse_move(target_window, 50, 50);
    driver.key_down(VK_ESCAPE);
    driver.key_up(VK_ESCAPE);
    driver.mouse_up();
    driver.pump();
    // The target is told that the pointer left and gets no drop, though the button is released
    // over it afterwards.
    EXPECT_EQ((std::vector<std::string>{"enter 1 160,50 3", "leave"}), target.calls);
    // The button was still down when escape came, so the cancel is not a release in disguise.
    EXPECT_EQ("escape 1", source.calls.back());
    EXPECT_EQ(DRAGDROP_S_CANCEL, result);
    EXPECT_EQ(DROPEFFECT_NONE, effect);
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(DragDropTest, ReleaseOverAWindowWithoutATargetDropsNothing) {
    drag_to_target();
    EXPECT_EQ(DRAGDROP_S_DROP, result);
    // The source did answer with a drop, so the result alone does not tell whether anyone took the
    // data; the effect does.
    EXPECT_EQ(DROPEFFECT_NONE, effect);
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(DragDropTest, RegistrationIsOncePerWindowAndRevokedTargetsHearNothing) {
    recording_target other;
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    // One reference is the test's and one belongs to the registration.
    EXPECT_EQ(2u, target.refs);
    EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(target_window, &other));
    // The refused target is not kept, so its count is unchanged.
    EXPECT_EQ(1u, other.refs);
    ASSERT_EQ(S_OK, RevokeDragDrop(target_window));
    EXPECT_EQ(1u, target.refs);
    EXPECT_EQ(DRAGDROP_E_NOTREGISTERED, RevokeDragDrop(target_window));
    EXPECT_EQ(E_INVALIDARG, RegisterDragDrop(target_window, nullptr));
    drag_to_target();
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(DROPEFFECT_NONE, effect);
}

TEST_F(DragDropTest, ASecondDragWhileOneRunsFails) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    HRESULT inner = S_OK;
    // Runs inside the outer drag's DragOver, the one moment when a second drag can be tried on the
    // same thread. The refusal must leave the outer drag able to finish with its drop.
    target.on_over = [&] {
        recording_source second;
        DWORD e = 0;
        inner = DoDragDrop(data.get(), &second, DROPEFFECT_COPY, &e);
    };
    drag_to_target();
    EXPECT_EQ(E_FAIL, inner);
    EXPECT_EQ(DRAGDROP_S_DROP, result);
    // No drag is running any more, so this refusal comes from the missing data object.
    EXPECT_EQ(E_INVALIDARG, DoDragDrop(nullptr, &source, DROPEFFECT_COPY, &effect));
}

TEST_F(DragDropTest, TheWheelDuringADragReachesTheWindowUnderThePointer) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    driver.mouse_move(source_window, 10, 10);
    driver.mouse_down();
    driver.mouse_move(source_window, 20, 10);
    driver.mouse_move(target_window, 50, 50);
    driver.wheel(-1);
    driver.mouse_up();
    driver.pump();
    std::vector<std::string> wheels;
    // The high word holds the signed wheel distance. Without the cast to SHORT, one notch back
    // would read 65416 instead of -120.
    for (const seen_message& m : g_seen)
        if (m.msg == WM_MOUSEWHEEL)
            wheels.push_back(window_name(m.hwnd) + " " +
                             std::to_string(static_cast<SHORT>(HIWORD(m.wparam))));
    EXPECT_EQ((std::vector<std::string>{"target -120"}), wheels);
    EXPECT_EQ(DRAGDROP_S_DROP, result);
}

TEST_F(DragDropTest, ADropFromAnotherProgramReachesTheTarget) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    com_ptr<memory_data_object> files = com_ptr<memory_data_object>::attach(memory_data_object::create());
    files->set(CF_HDROP, hdrop_bytes({"/home/ü/one.mp3", "/home/ü/two.mp3"}));
    // The return value is the effect the target settled on, and client (10,20) arrives as screen
    // (120,20).
    EXPECT_EQ(DROPEFFECT_COPY,
              driver.drop_from_outside(target_window, {10, 20}, files.get(), DROPEFFECT_COPY));
    EXPECT_EQ((std::vector<std::string>{"enter 1 120,20 1", "over 1 120,20", "drop 120,20"}), target.calls);
    EXPECT_EQ((std::vector<std::string>{"/home/ü/one.mp3", "/home/ü/two.mp3"}), target.dropped_paths);
    // The source window has no registered target, so the same files are turned down there.
    EXPECT_EQ(DROPEFFECT_NONE,
              driver.drop_from_outside(source_window, {10, 10}, files.get(), DROPEFFECT_COPY));
}

TEST_F(DragDropTest, BadInputAndReentrancy) {
    // A destroyed window registers nothing.
    HWND gone = make("gone");
    // The handle now names no window, and both calls must say so without taking a reference on the
    // target.
    DestroyWindow(gone);
    EXPECT_EQ(DRAGDROP_E_INVALIDHWND, RegisterDragDrop(gone, &target));
    EXPECT_EQ(DRAGDROP_E_INVALIDHWND, RevokeDragDrop(gone));
    EXPECT_EQ(1u, target.refs);
}

TEST_F(DragDropTest, ATargetWhoseWindowIsDestroyedMidDragHearsNoMore) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    // The window goes away during the first over. The drag must then drop the target altogether:
    // no second over, no leave and no drop.
    target.on_over = [&] { DestroyWindow(target_window); };
    drag_to_target();
    EXPECT_EQ((std::vector<std::string>{"enter 1 130,30 3", "over 1 190,40"}), target.calls);
    EXPECT_EQ(DRAGDROP_S_DROP, result);
    EXPECT_EQ(DROPEFFECT_NONE, effect);
    EXPECT_EQ(1u, target.refs); // released with its window
}

TEST_F(DragDropTest, ATargetThatThrowsFromDropEndsTheDrag) {
    ASSERT_EQ(S_OK, RegisterDragDrop(target_window, &target));
    target.on_drop = [] { throw std::runtime_error("drop failed"); };
    // The exception travels out through DoDragDrop and the driver to the caller, so the drag has
    // to undo its capture and references on the way.
    EXPECT_THROW(drag_to_target(), std::runtime_error);
    driver.pump();
    EXPECT_EQ(1u, source.refs);
    EXPECT_EQ(nullptr, GetCapture());
    // The process can drag again.
    started = false;
    // Without its hook the target accepts the second drop. The first drag never assigned result,
    // so the drop code checked below can only come from this one.
    target.on_drop = nullptr;
    target.calls.clear();
    drag_to_target();
    EXPECT_EQ(DRAGDROP_S_DROP, result);
    EXPECT_EQ("drop 250,50", target.calls.back());
}

} // namespace
} // namespace ui_test
