// The tooltip level of the list control: hovering over a cell whose text is
// cut off (or reaches past the visible area), or over a group header whose
// text does not fit, shows the whole text in a tip laid over the cell in
// the list's own font. One tracked tooltip per list, made on first use.
// Owner thread: the list's.
#pragma once

#include <string>

#include "uilib/list/CListControlHeader.h"

// Doubles every "&", so that a tooltip that treats "&" as a prefix mark
// shows the text as it is.
std::string tooltip_escape_ampersands(const std::string& text);

class CListControlTruncationTooltipsImpl : public CListControlHeaderImpl {
public:
    static constexpr ui::UINT_PTR tooltipTimerId = 1373367966u;
    static constexpr size_t maxTipBytes = 4096;

    BEGIN_MSG_MAP(CListControlTruncationTooltipsImpl)
    MESSAGE_HANDLER(ui::WM_MOUSEMOVE, OnTipMouseMove)
    MESSAGE_HANDLER(ui::WM_MOUSEHOVER, OnTipHover)
    MESSAGE_HANDLER(ui::WM_TIMER, OnTipTimer)
    MESSAGE_HANDLER(ui::WM_DESTROY, OnTipDestroy)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnTipNotify)
    CHAIN_MSG_MAP(CListControlHeaderImpl)
    END_MSG_MAP()

    ~CListControlTruncationTooltipsImpl() override;

    // The only operation this level adds: whether a tip belongs at the
    // content point, with its text, cell rectangle (content coordinates)
    // and font.
    virtual bool GetTooltipData(ui::POINT contentPoint, std::string& text, ui::RECT& rect, ui::HFONT& font) const;

    void ShowCellTooltip(const std::string& text, const ui::RECT& screenRect);
    void HideCellTooltip();
    void HideTooltipIfLeft(ui::POINT client);
    bool IsRectPartlyHidden(const ui::RECT& contentRect) const;
    bool IsTooltipShown() const { return tipRect.right > tipRect.left && tipRect.bottom > tipRect.top; }
    ui::HWND GetTooltipWindow() const { return tooltip; }

    void OnViewOriginChange(ui::POINT delta) override;
    void OnFontChanged(bool redraw) override;
    void ApplyTheme() override;

protected:
    ui::LRESULT OnTipMouseMove(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnTipHover(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnTipTimer(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnTipDestroy(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnTipNotify(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    void RequestHover();

    ui::HWND tooltip = nullptr;
    ui::RECT tipRect{};
    std::string tipText;
    ui::HFONT tipFont = nullptr; // not owned
};
