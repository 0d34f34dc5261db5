// The control interfaces of the built-in filters that the video player
// uses: the splitter's and the video decoder's settings (their first
// operation switches the filter to its default configuration for this run
// only) and the subtitle filter's language choice and hiding.
#pragma once

#include <string>

#include "plugins/video/input/graph/interfaces.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

namespace graph::filters {

// The splitter's settings; the built-in splitter keeps no settings of its
// own, so the flag is only stored.
class ISplitterSettings : public IUnknown {
public:
    static constexpr IID iid{0x774A919D, 0xEA95, 0x4A87, {0x8A, 0x1E, 0xF4, 0x8A, 0xBE, 0x84, 0x99, 0xC7}};
    virtual HRESULT SetRuntimeConfig(bool runtime) = 0;
    virtual bool RuntimeConfig() = 0;
    // Whether the splitter that is its own source may read local files:
    // only for an item that is itself a local file (off by default, so that
    // a site's data never makes the player read one). Before Load.
    virtual HRESULT SetLocalFilesAllowed(bool allowed) = 0;
};

// The video decoder's settings; stored like the splitter's.
class IVideoDecoderSettings : public IUnknown {
public:
    static constexpr IID iid{0xFA40D6E9, 0x4D38, 0x4761, {0xAD, 0xD2, 0x71, 0xA9, 0xEC, 0x5F, 0xD3, 0x2F}};
    virtual HRESULT SetRuntimeConfig(bool runtime) = 0;
    virtual bool RuntimeConfig() = 0;
};

// The subtitle filter's controls.
class ISubtitleFilterControl : public IUnknown {
public:
    static constexpr IID iid{0xEBE1FB08, 0x3957, 0x47CA, {0xAF, 0x13, 0x58, 0x27, 0xE5, 0x44, 0x2E, 0x56}};
    // Shows the captions of subtitle input `index` (0 = the first subtitle
    // input); E_INVALIDARG below 0.
    virtual HRESULT put_SelectedLanguage(int index) = 0;
    virtual HRESULT get_SelectedLanguage(int* index) = 0;
    // Hidden captions are not drawn; the pictures pass unchanged.
    virtual HRESULT put_HideSubtitles(bool hide) = 0;
    virtual HRESULT get_HideSubtitles(bool* hide) = 0;
};

// A filter's choice among its streams, as the subtitle slot's filter offers
// it to the window's "Subtitles" popup.
inline constexpr uint32_t AMSTREAMSELECTINFO_ENABLED = 0x1;
inline constexpr uint32_t AMSTREAMSELECTENABLE_ENABLE = 0x1;

class IAMStreamSelect : public IUnknown {
public:
    static constexpr IID iid{0x5C1E2A7D, 0x8B43, 0x4F0E, {0x9A, 0x61, 0x2D, 0x37, 0xC4, 0x8E, 0x15, 0xB9}};
    virtual HRESULT Count(long* count) = 0;
    // The stream's name and AMSTREAMSELECTINFO_* flags; E_INVALIDARG outside
    // 0 to count - 1.
    virtual HRESULT Info(long index, std::string* name, uint32_t* flags) = 0;
    virtual HRESULT Enable(long index, uint32_t flags) = 0;
};

// The FORMAT_FFmpegStream block of the splitter's packet pins. The
// parameters belong to the splitter and stay valid while its pin is
// connected; packet samples carry their times in 100 ns.
struct FfmpegStreamFormat {
    const AVCodecParameters* parameters = nullptr;
    int64_t frame_duration = 0; // 100 ns; 0 when unknown
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace graph::filters
