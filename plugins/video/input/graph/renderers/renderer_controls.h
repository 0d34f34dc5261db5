// The controls of the system renderer slots: the windowless controls of the
// VMR-7 and VMR-9 slots with their configuration, and the EVR slot's service
// and display control. The renderers draw onto a window of the window layer
// and keep the picture's aspect inside the destination rectangle.
//
// Threads: the controls are set on the main thread; RepaintVideo runs on the
// window's thread inside WM_PAINT.
#pragma once

#include "platform/ui/core/types.h"
#include "plugins/video/input/graph/interfaces.h"

namespace graph {

// The slots' classes.
inline constexpr CLSID CLSID_EnhancedVideoRenderer{
    0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};
inline constexpr CLSID CLSID_VideoMixingRenderer9{
    0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A}};
inline constexpr CLSID CLSID_VideoMixingRenderer{
    0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
// The EVR's video render service.
inline constexpr GUID MR_VIDEO_RENDER_SERVICE{
    0x1092A86C, 0xAB1A, 0x459A, {0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF}};

// Rendering modes and aspect modes.
inline constexpr uint32_t VMRMode_Windowless = 2;
inline constexpr uint32_t VMR_ARMODE_NONE = 0;
inline constexpr uint32_t VMR_ARMODE_LETTER_BOX = 1;
inline constexpr uint32_t MFVideoARMode_PreservePicture = 1;

class IVMRFilterConfig : public IUnknown {
public:
    static constexpr IID iid{0x9E5530C5, 0x7034, 0x48B4, {0xBB, 0x46, 0x0B, 0x8A, 0x6E, 0xFC, 0x8E, 0x36}};
    // E_INVALIDARG for a mode the renderer does not have.
    virtual HRESULT SetRenderingMode(uint32_t mode) = 0;
};

// Drawing onto a window the renderer does not own: the clipping window, the
// source and destination rectangles (client coordinates), the aspect mode.
class IVMRWindowlessControl : public IUnknown {
public:
    static constexpr IID iid{0x0EB1088C, 0x4DCD, 0x46F0, {0x87, 0x8F, 0x39, 0xDA, 0xE8, 0x6A, 0x51, 0xB7}};
    // The connection's picture size and aspect; VFW_E_NOT_CONNECTED.
    virtual HRESULT GetNativeVideoSize(long* width, long* height, long* aspect_x, long* aspect_y) = 0;
    // Either may be null (left as it is).
    virtual HRESULT SetVideoPosition(const ui::RECT* source, const ui::RECT* destination) = 0;
    virtual HRESULT GetVideoPosition(ui::RECT* source, ui::RECT* destination) = 0;
    virtual HRESULT SetAspectRatioMode(uint32_t mode) = 0;
    virtual HRESULT SetVideoClippingWindow(ui::HWND window) = 0;
    // Draws the newest picture (black bars around it, black with none) onto
    // the window's device context. Window thread, inside WM_PAINT.
    virtual HRESULT RepaintVideo(ui::HWND window, ui::HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
};

class IVMRFilterConfig9 : public IUnknown {
public:
    static constexpr IID iid{0x5A804648, 0x4F66, 0x4867, {0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8}};
    virtual HRESULT SetRenderingMode(uint32_t mode) = 0;
};

class IVMRWindowlessControl9 : public IUnknown {
public:
    static constexpr IID iid{0x8F537D09, 0xF85E, 0x4414, {0xB2, 0x3B, 0x50, 0x2E, 0x54, 0xC7, 0x99, 0x27}};
    virtual HRESULT SetVideoPosition(const ui::RECT* source, const ui::RECT* destination) = 0;
    virtual HRESULT SetAspectRatioMode(uint32_t mode) = 0;
    virtual HRESULT SetVideoClippingWindow(ui::HWND window) = 0;
    virtual HRESULT RepaintVideo(ui::HWND window, ui::HDC dc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
};

// A service of an object by its service identifier.
class IMFGetService : public IUnknown {
public:
    static constexpr IID iid{0xFA993888, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};
    virtual HRESULT GetService(const GUID& service, REFIID id, void** object) = 0;
};

class IMFVideoDisplayControl : public IUnknown {
public:
    static constexpr IID iid{0xA490B1E4, 0xAB84, 0x4D31, {0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A}};
    virtual HRESULT SetVideoWindow(ui::HWND window) = 0;
    virtual HRESULT SetAspectRatioMode(uint32_t mode) = 0;
    // The source stays whole; the destination in client coordinates.
    virtual HRESULT SetVideoPosition(const ui::RECT* destination) = 0;
};

// The picture's place inside destination for a picture of width x height
// with that aspect (0:0 when square pixels): as large as fits, centred.
// Empty when any size is 0.
ui::RECT LetterboxRect(const ui::RECT& destination, long width, long height, long aspect_x, long aspect_y);

} // namespace graph
