// The graph's subtitle filter in the slot of "VSFilter": "Video" takes I420
// pictures, "Output" passes them on with the captions of the selected
// subtitle input drawn by libass. Subtitle inputs ("Input 1", "Input 2", …)
// take timed UTF-8 cues; a new one appears whenever the last one connects.
// Control through ISubtitleFilterControl, and the choice of what is drawn
// through IAMStreamSelect: its streams are the picture input (0), then the
// connected subtitle inputs in order (1 to n; input 1 carries the subtitle
// source's first track), then "Show subtitles" and "Hide subtitles". A
// window's subtitles menu lists the inputs only (1 to count - 3).
//
// Threads: the video input's Receive runs on the upstream streaming thread,
// each subtitle input's on its source's; the overlays take their own locks.
// Pins are added under the filter lock on the application thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/ass_overlay.h"
#include "plugins/video/input/graph/filters/filter_controls.h"

namespace graph::filters {

ComPtr<IBaseFilter> CreateAssSubtitleFilter();

class AssSubtitleFilter final : public BaseFilter, public ISubtitleFilterControl, public IAMStreamSelect {
public:
    AssSubtitleFilter();
    ~AssSubtitleFilter() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    // Video input, subtitle inputs in order, then the output.
    int GetPinCount() override;
    BasePin* GetPin(int n) override;

    HRESULT put_SelectedLanguage(int index) override;
    HRESULT get_SelectedLanguage(int* index) override;
    HRESULT put_HideSubtitles(bool hide) override;
    HRESULT get_HideSubtitles(bool* hide) override;

    // The window's thread; take the filter lock.
    HRESULT Count(long* count) override;
    // A subtitle input's name is its track's name, else its language, else
    // the pin's own; it is flagged enabled while its captions are drawn.
    HRESULT Info(long index, std::string* name, uint32_t* flags) override;
    // Enabling an input selects it and shows the captions; disabling the
    // selected one hides them. The picture input cannot be switched off.
    HRESULT Enable(long index, uint32_t flags) override;

    // The pins' hooks.
    HRESULT VideoConnected(const MediaType& mt);
    // A picture through; the first one of a new type (a size change)
    // changes the output's type and the overlays' size first.
    HRESULT Transform(IMediaSample* in, REFERENCE_TIME segmentStart);
    void SubtitleConnected();
    void VideoTypeChanged(const MediaType& mt);
    AssOverlay* OverlayOf(int subtitleIndex);

private:
    // The subtitle inputs connected, from the first on; under the filter lock.
    long ConnectedInputs();

    class VideoPin;
    class SubtitlePin;
    class OutputPin;

    std::unique_ptr<VideoPin> m_video;
    std::unique_ptr<OutputPin> m_output;
    // Added under the filter lock while the graph is stopped, never removed
    // or moved, so the video thread reads them by index without the lock.
    static constexpr int kMaxSubtitleInputs = 32;
    std::array<std::unique_ptr<SubtitlePin>, kMaxSubtitleInputs> m_subtitles;
    std::atomic<int> m_subtitleCount{0};
    // The video input's format; written under the filter lock.
    VideoFormat m_format;
    // The video thread's: whether the output takes the input's type, the
    // type the next picture carries after a change, and whether a refused
    // change was logged.
    bool m_passing = true;
    std::optional<MediaType> m_pendingType;
    bool m_refusalLogged = false;
    std::atomic<int> m_selected{0};
    std::atomic<bool> m_hidden{false};
};

} // namespace graph::filters
