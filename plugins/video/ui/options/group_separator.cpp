#include "plugins/video/ui/options/group_separator.h"

#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

using namespace ui;

namespace options {

namespace {

constexpr UINT_PTR kSubclass = 0x4F475350;

bool meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

GroupSeparator::~GroupSeparator() {
    Detach();
}

bool GroupSeparator::Attach(HWND group_box) {
    if (m_hWnd || !IsWindow(group_box)) return false;
    if (!SetWindowSubclass(group_box, &proc, kSubclass, reinterpret_cast<DWORD_PTR>(this))) return false;
    m_hWnd = group_box;
    InvalidateRect(m_hWnd, nullptr, TRUE);
    return true;
}

void GroupSeparator::Detach() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        RemoveWindowSubclass(m_hWnd, &proc, kSubclass);
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    m_hWnd = nullptr;
}

LRESULT GroupSeparator::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<GroupSeparator*>(data);
    switch (msg) {
    case WM_PAINT:
        self->paint();
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &proc, kSubclass);
        self->m_hWnd = nullptr;
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void GroupSeparator::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT box;
    GetWindowRect(m_hWnd, &box);
    // The controls inside the box keep what they painted.
    if (HWND parent = GetParent(m_hWnd)) {
        for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
            if (sibling == m_hWnd || !IsWindowVisible(sibling)) continue;
            RECT r;
            GetWindowRect(sibling, &r);
            if (!meets(r, box)) continue;
            POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            MapWindowPoints(nullptr, m_hWnd, corners, 2);
            ExcludeClipRect(dc, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
        }
        if (auto brush = reinterpret_cast<HBRUSH>(
                SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_hWnd))))
            FillRect(dc, &client, brush);
    }
    if (auto font = reinterpret_cast<HFONT>(SendMessage(m_hWnd, WM_GETFONT, 0, 0))) SelectObject(dc, font);
    const std::string caption = get_window_text(m_hWnd);
    SIZE hash{}, text{};
    GetTextExtentPoint32(dc, "#", 1, &hash);
    if (!caption.empty()) GetTextExtentPoint32(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
    const int line = caption.empty() ? hash.cy : text.cy;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_HOTLIGHT));
    RECT row{0, 0, client.right, line};
    if (!caption.empty())
        DrawText(dc, caption.c_str(), static_cast<int>(caption.size()), &row,
                 DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    const int gap = caption.empty() ? 0 : hash.cx / 4;
    if (text.cx + gap < client.right) {
        RECT etched{text.cx + gap, line / 2, client.right, line / 2 + 2};
        DrawEdge(dc, &etched, EDGE_ETCHED, BF_TOP);
    }
    EndPaint(m_hWnd, &ps);
}

} // namespace options
