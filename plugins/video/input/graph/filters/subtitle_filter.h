// The subtitle source of an item's graph: one pin per subtitle track the
// analysis found (in origin, then language order) and, when a lyrics file
// is named for the item, a first pin "Lyrics". A track's text is fetched
// when it is first loaded: subtitle files through the data providers within
// 5 seconds, a lyrics file converted from LRC to SubRip. The filter shifts
// and lengthens the cues of every loaded track.
//
// Threads: made on the graph builder's thread; the track operations from
// the video window's thread and the graph builder, without the filter lock
// (the pins guard their cues). LoadTrack blocks up to about 5 seconds.
#pragma once

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/subtitle_stream.h"
#include "plugins/video/tasks/history.h"
#include "sdk/service/abort_callback.h"

namespace graph {

inline constexpr CLSID CLSID_SubtitleFilter{
    0x092A8306, 0xFDC1, 0x4699, {0x95, 0x57, 0x14, 0x25, 0x8B, 0xF3, 0xCC, 0xA5}};

class ISubtitleTracks : public IUnknown {
public:
    static constexpr IID iid{0xD027D2BC, 0x318E, 0x4775, {0xBF, 0x70, 0xDD, 0x6B, 0x7D, 0xCC, 0x30, 0x74}};
    // Fetches and loads track index into its pin once: E_INVALIDARG outside
    // the pins, S_OK at once for a loaded track, E_ABORT when the fetch took
    // 5 s, E_FAIL when nothing could be fetched or read. May block.
    virtual HRESULT LoadTrack(int32_t index) = 0;
    // S_OK when track 0 is the lyrics track, else S_FALSE.
    virtual HRESULT HasLyrics() = 0;
    virtual HRESULT GetDelay(int32_t* shift, int32_t* extension) = 0;
    // Shifts (ms) and lengthens (ms, negative counts as 0) every loaded
    // track's cues; S_FALSE when both are the current values.
    virtual HRESULT SetDelay(int32_t shift, int32_t extension) = 0;
    // Copies of the tracks' media in pin order, each with the item's
    // properties provider.
    virtual HRESULT GetTracks(std::vector<std::shared_ptr<sa::Media>>* tracks) = 0;
};

class CSubtitleFilter final : public BaseFilter, public ISubtitleTracks, public IAMOpenProgress {
public:
    // lyrics_path: the item's lyrics file as the lyrics pattern names it;
    // empty for none. Whether the file exists is not checked here.
    CSubtitleFilter(const history::Item& item, const std::string& lyrics_path);
    ~CSubtitleFilter() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    BasePin* GetPin(int n) override;
    CSubtitleStream* Stream(int n);

    HRESULT LoadTrack(int32_t index) override;
    HRESULT HasLyrics() override;
    HRESULT GetDelay(int32_t* shift, int32_t* extension) override;
    HRESULT SetDelay(int32_t shift, int32_t extension) override;
    HRESULT GetTracks(std::vector<std::shared_ptr<sa::Media>>* tracks) override;

    HRESULT QueryProgress(int64_t* total, int64_t* current) override;
    HRESULT AbortOperation() override;

    // The temporary names drawn from here on follow seed. Tests.
    void SeedTempNames(uint32_t seed);

private:
    HRESULT LoadLyrics();
    HRESULT FetchTrack(int32_t index);

    struct Track {
        std::unique_ptr<CSubtitleStream> pin;
        bool loaded = false;
    };
    std::vector<Track> m_pins;
    sa::MediaList m_media;
    std::map<sa::Property, std::string> m_properties;
    zu::ItemInfo m_info;
    int64_t m_duration = 0; // s
    tamberlyne_io::abort_callback_impl m_abort;

    std::mutex m_lock; // loaded flags, delay values, name generator
    int32_t m_shift = 0;
    int32_t m_extension = 0;
    std::mt19937 m_names;
};

} // namespace graph
