// The last error that failing calls leave per thread, and the drag metric.
#include <cerrno>
#include <thread>

#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/last_error.h"
#include "ui_test_support.h"

namespace ui_test {
namespace {

class LastError : public UiFixture {};

TEST_F(LastError, CreateWindowTellsUnknownClassFromBadParent) {
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateWindowEx(0, "NoSuchClassAnywhere", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());

    HWND parent = make("parent");
    HWND gone = make("gone");
    DestroyWindow(gone);
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateWindowEx(0, test_class("LastErrorChild"), "", WS_CHILD, 0, 0, 10, 10, gone,
                                      nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(EINVAL), GetLastError());
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateWindowEx(0, test_class("LastErrorChild"), "", WS_CHILD, 0, 0, 10, 10, nullptr,
                                      nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(EINVAL), GetLastError());

    // Success leaves the number alone.
    SetLastError(1234);
    EXPECT_NE(nullptr, make("child", parent));
    EXPECT_EQ(1234u, GetLastError());
}

TEST_F(LastError, EachThreadHasItsOwn) {
    SetLastError(ENOENT);
    DWORD other = 99;
    std::thread t([&] {
        other = GetLastError();
        SetLastError(EBUSY);
    });
    t.join();
    EXPECT_EQ(0u, other);
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());
}

TEST_F(LastError, ClipboardHeldElsewhereIsBusyAndNotOpenIsNotPermitted) {
    HWND a = make("a");
    HWND b = make("b");
    ASSERT_TRUE(OpenClipboard(a));
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(b));
    EXPECT_EQ(static_cast<DWORD>(EBUSY), GetLastError());
    ASSERT_TRUE(CloseClipboard());

    HGLOBAL block = global_from_bytes(std::vector<BYTE>{1, 2, 3});
    SetLastError(0);
    EXPECT_EQ(nullptr, SetClipboardData(CF_TEXT, block));
    EXPECT_EQ(static_cast<DWORD>(EPERM), GetLastError());
    GlobalFree(block);
}

TEST(SystemMetrics, DragRectangleIsTheLayersFourPixels) {
    EXPECT_EQ(4, GetSystemMetrics(SM_CXDRAG));
    EXPECT_EQ(4, GetSystemMetrics(SM_CYDRAG));
    EXPECT_EQ(0, GetSystemMetrics(12345));
}

} // namespace
} // namespace ui_test
