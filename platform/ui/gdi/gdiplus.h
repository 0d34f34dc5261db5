// The GDI+ subset the window code draws anti-aliased lines with: a graphics
// object on a DC, a solid pen of a fractional width, the smoothing mode and
// DrawLine. Coordinates name pixel centres. Owner thread of the DC; a
// failure (a null or invalid DC) is a status, never an exception.
#pragma once

#include "platform/ui/gdi/gdi_types.h"

namespace ui::Gdiplus {

using REAL = float;
using ARGB = DWORD;

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2 };

enum SmoothingMode {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : argb_(0xFF000000u | (DWORD(r) << 16) | (DWORD(g) << 8) | b) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b)
        : argb_((DWORD(a) << 24) | (DWORD(r) << 16) | (DWORD(g) << 8) | b) {}
    ARGB GetValue() const { return argb_; }

private:
    ARGB argb_ = 0xFF000000u;
};

class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
    const Color& color() const { return color_; }
    REAL width() const { return width_; }
    Status GetLastStatus() const { return width_ > 0 ? Ok : InvalidParameter; }

private:
    Color color_;
    REAL width_;
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return mode_; }
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status GetLastStatus() const { return status_; }

private:
    HDC dc_;
    SmoothingMode mode_ = SmoothingModeDefault;
    Status status_ = Ok;
};

} // namespace ui::Gdiplus
