// Middle-button scrolling: a press of the middle button starts a mode in
// which the view moves, every 15 ms, at a speed that grows with the square
// of the pointer's distance from the press point, shown by a marker centred
// on that point; any change of the capture ends it. One state machine serves
// the list control (sub-pixel steps through ScrollTo) and ordinary windows
// such as the layer's tree and list views (line and page requests through
// WM_HSCROLL and WM_VSCROLL). Owner thread of the window.
#pragma once

#include <memory>

#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/wtl/CWindowImpl.h"

class CListControlImpl;

// The marker: a layered popup owned by the scrolling window, see-through
// outside four arrow heads joined by a cross.
class CMiddleClickScrollMarker : public ui::CWindowImpl<CMiddleClickScrollMarker, ui::CWindow,
                                                        ui::CWinTraits<ui::WS_POPUP, ui::WS_EX_LAYERED>> {
public:
    DECLARE_WND_CLASS_EX("libKVUI:CMiddleClickScrollMarker", 0, 0)
    // The colour that shows what lies below the marker.
    static constexpr ui::COLORREF colorKey = 0xC0FFEE;

    BEGIN_MSG_MAP(CMiddleClickScrollMarker)
    MESSAGE_HANDLER(ui::WM_CREATE, OnCreate)
    MESSAGE_HANDLER(ui::WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(ui::WM_PAINT, OnPaint)
    END_MSG_MAP()

    // Its side at the dpi: 32 pixels, or 48 from the dpi at which 32 scaled
    // reaches 48 (143 dpi).
    static int SizeAt(int dpi);

private:
    ui::LRESULT OnCreate(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL&);
    ui::LRESULT OnEraseBkgnd(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL&);
    ui::LRESULT OnPaint(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL&);
};

// The mode's state and its messages. A window's message handling calls
// Process first; what it answers true for is consumed.
class CMiddleClickScroll {
public:
    static constexpr ui::UINT_PTR timerId = 0x389675F8;
    static constexpr ui::UINT tickMs = 15;

    virtual ~CMiddleClickScroll();

    // true: the message is consumed with result.
    bool Process(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);
    bool IsActive() const { return active; }
    ui::HWND Marker() const;
    ui::POINT PressPoint() const { return pressPoint; }

protected:
    // One tick's step in device pixels, before any rounding.
    virtual void Step(ui::HWND hwnd, double dx, double dy) = 0;
    // Remainders start again at each start and capture change.
    virtual void ResetRemainders() = 0;
    // The screen's dpi on both axes.
    virtual ui::SIZE ScreenDpi(ui::HWND hwnd) const;

private:
    void Start(ui::HWND hwnd, ui::POINT screen);
    void Tick(ui::HWND hwnd);
    void Stop(ui::HWND hwnd);

    bool active = false;
    ui::POINT pressPoint{0, 0};
    std::unique_ptr<CMiddleClickScrollMarker> marker;
};

// The list's version: sub-pixel remainders, steps through ScrollTo.
class CListMiddleClickScroll : public CMiddleClickScroll {
public:
    explicit CListMiddleClickScroll(CListControlImpl& list) : list(list) {}

protected:
    void Step(ui::HWND hwnd, double dx, double dy) override;
    void ResetRemainders() override { restX = restY = 0; }
    ui::SIZE ScreenDpi(ui::HWND hwnd) const override;

private:
    CListControlImpl& list;
    double restX = 0, restY = 0;
};

// Gives an ordinary window (a tree view, a list view) middle-button
// scrolling; the helper lives as long as the window. false when the window
// cannot be subclassed.
bool AttachMiddleClickScroll(ui::HWND window);
