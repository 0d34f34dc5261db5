// The drawing of the Activity panel: every current activity of the registry
// as one block (its id, name, information text, owner kinds, speed and,
// when its size is known, a bar of the downloaded ranges, read positions
// and open connections), and the canvas window it is drawn in. A host
// window supplies colours and font, owns the canvas, and hands its
// messages to HandleMessage for the size and the repaint timer.
//
// Threads: the main thread (notifications come from the registry's tick).
#pragma once

#include <cstdint>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/activity_manager.h"

namespace zu::panels {

// The colour roles a host answers.
enum ActivityColour : int {
    kBackground = 0,
    kNameText = 1,
    kInfoText = 2,
    kIdText = 3,
    kAxis = 4,
    kRanges = 5,
    kConnections = 6,
    kReaders = 7,
    kMarks = 8,
};

// The repaint timer of the panel window; a burst of notifications arms it
// once.
inline constexpr ui::UINT_PTR kRepaintTimer = 1050;
inline constexpr ui::UINT kRepaintMs = 100;
// The registry's notifications the panel listens to: every kind, added,
// removed and every change.
inline constexpr uint32_t kActivityMask = 0xFF3F;

// The bar's height for a vertical dialog unit measure: 8 units, made odd,
// then raised to the next 4k + 1.
int BarHeight(int eight_units);

class ActivityLogic : public activity::Callback {
public:
    class CCanvas;

    ActivityLogic();
    ~ActivityLogic() override;

    // 0.
    void OnActivity(int64_t id, uint32_t flags) override;
    // 1, 2.
    virtual ui::COLORREF Colour(int role) = 0;
    virtual ui::HFONT Font() = 0;
    // 3. Nothing by default; the playing item's marks draw here.
    virtual void DrawExtraMarks(ui::HDC dc, const activity::Info& info, const ui::RECT& bar,
                                const ui::RECT& marks);

    // The panel window: the parent of the canvas and the owner of the timer.
    void SetPanelWindow(ui::HWND panel) { m_panel = panel; }
    ui::HWND PanelWindow() const { return m_panel; }
    // Makes the canvas child of the panel window, sized to its client area.
    ui::HWND CreateCanvas();
    ui::HWND Canvas() const { return m_canvas; }
    // The font changed: measured anew on the panel window.
    void OnFontChanged();

    // Draws the list into the rectangle.
    void Paint(ui::HDC dc, const ui::RECT& client);

    // The panel window's WM_SIZE and WM_TIMER: a size other than minimized
    // sizes the canvas and leaves the message to the host (false, result 0);
    // timer 1050 is killed, the canvas invalidated once and the message
    // handled; any other timer is left to the host.
    bool HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);

    bool RepaintPending() const { return m_pending; }

protected:
    int UnitsY(double units) const;
    int UnitsX(double units) const;

private:
    void DrawActivity(ui::HDC dc, int64_t id, const activity::Info& info, ui::RECT& rect);

    ui::HWND m_panel = nullptr;
    ui::HWND m_canvas = nullptr;
    bool m_pending = false;
    DialogUnits m_units;
};

} // namespace zu::panels
