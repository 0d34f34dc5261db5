// The plug-in's own layer of the video player: it builds the part of the
// graph that belongs to an item (the source, the splitter, the video
// decoder and the subtitles) and leaves the video pin for the renderer layer
// below it. DsPlayerZu::Cache keeps the sources of closed players for the
// next open of the same item and URL.
//
// Threads: the stages run on the thread that opens the video; Close and the
// cache's store on the main thread; the cache's other operations anywhere
// (one lock). A player is used by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/criteria/provider.h"
#include "plugins/video/input/graph/ds_player.h"
#include "plugins/video/tasks/history.h"

namespace zu::video {

using graph::ComPtr;
using graph::HRESULT;

// The open's abort: the source's open progress while it loads or connects.
class DsOpenProgress {
public:
    void Attach(ComPtr<graph::IAMOpenProgress> progress);
    void Detach();
    // Aborts the attached open, and every later one. Any thread.
    void Abort();
    bool aborted();
    // The attached open's progress; false when none is attached or it has
    // none to tell. Any thread.
    bool QueryProgress(int64_t* total, int64_t* current);

private:
    std::mutex m_lock; // guards both
    ComPtr<graph::IAMOpenProgress> m_progress;
    bool m_aborted = false;
};

// The filters the layer creates, and what it asks of the plug-in's source
// and subtitle filters through their own interfaces. The defaults are the
// members' class objects and the plug-in's filters; tests give fakes.
struct DsPlayerZuParts {
    // A filter of class clsid from member (the LAV or VSFilter entry); null
    // when it cannot be created. *is_private: from the plug-in's own copy.
    std::function<ComPtr<graph::IBaseFilter>(const GUID& member, const graph::CLSID& clsid, bool* is_private)> create;
    // Whether the member can create its filters.
    std::function<bool(const GUID& member)> usable;
    // The plug-in's source filter over a stream of kind 0 (data providers,
    // with the request headers) or 1 (the player's file system).
    std::function<ComPtr<graph::IBaseFilter>(provider::Video kind, const std::string& headers)> make_source;
    // The subtitle source of the item.
    std::function<ComPtr<graph::IBaseFilter>(const history::Item& item)> make_subtitles;
    // The subtitle pins of the text subtitle streams inside a local file;
    // null when it holds none or give_up turned true while it was read.
    // Asked only for an item that is a local file.
    std::function<ComPtr<graph::IBaseFilter>(const std::string& path, const std::function<bool()>& give_up)>
        make_embedded_subtitles;
    // The source's last error text (its IDataFlow); empty when none.
    std::function<std::string(graph::IBaseFilter* source)> source_error;
    // Tells a source that it is parked (1) or in use again (0).
    std::function<void(graph::IBaseFilter* source, int parked)> park;
    // The subtitle source's tracks, and loading one.
    std::function<HRESULT(graph::IBaseFilter* subtitles, sa::MediaList* tracks)> get_tracks;
    std::function<HRESULT(graph::IBaseFilter* subtitles, int index)> load_track;
    // The item of the track playing now; invalid when none (main thread).
    std::function<zu::ItemInfo()> now_playing;

    static DsPlayerZuParts Defaults();
};

class DsPlayerZu : public graph::DsPlayerControl {
public:
    explicit DsPlayerZu(std::shared_ptr<graph::DsPlayerBase> next, DsPlayerZuParts parts = DsPlayerZuParts::Defaults());
    ~DsPlayerZu() override;

    // Offers the kept source to the cache, then closes the graph. Main thread.
    void Close() override;
    // Open source, after-source hook, connect video decoder, after-decoder
    // hook, add subtitles.
    HRESULT Stage3(const std::string& location, const std::shared_ptr<graph::DsStartCancel>& cancel) override;
    HRESULT Stage4() override { return graph::S_OK; }
    HRESULT Stage5() override;
    HRESULT Stage6() override { return graph::S_OK; }
    HRESULT Stage7() override;

    // Set by the window before the open.
    history::Item item;
    provider::Video kind = provider::video_tam_deridod;
    std::shared_ptr<DsOpenProgress> progress = std::make_shared<DsOpenProgress>();

    // The failing step's prefix and the result's text; empty after success.
    const std::string& error() const { return m_error; }
    const std::string& url() const { return m_url; }
    const ComPtr<graph::IBaseFilter>& source() const { return m_source; }

    // Sources of closed players, by item and URL.
    class Cache {
    public:
        // The first entry of the item's key and the URL, handed out and
        // removed (the source told it is in use again).
        bool Take(ComPtr<graph::IBaseFilter>& out, const zu::ItemInfo& info, const std::string& url);
        // Appends an entry when the playing track is the item. Main thread.
        void Store(const ComPtr<graph::IBaseFilter>& source, const zu::ItemInfo& info, const std::string& url);
        // Keeps the entries of the item when it is valid, else none.
        void Prune(const zu::ItemInfo& info);
        std::size_t size();
        DsPlayerZuParts parts = DsPlayerZuParts::Defaults();

    private:
        struct Entry {
            zu::ItemInfo info;
            std::string url;
            ComPtr<graph::IBaseFilter> source;
        };
        std::mutex m_lock; // guards m_entries
        std::vector<Entry> m_entries;
    };
    static Cache& TheCache();

private:
    HRESULT Fail(const char* prefix, HRESULT hr);
    HRESULT OpenSource(const std::string& location);
    void ForceDefaults(graph::IBaseFilter* filter, bool is_private, const char* name, bool decoder);

    DsPlayerZuParts m_parts;
    std::string m_error;
    ComPtr<graph::IBaseFilter> m_source;
    std::string m_url;
    // The start's cancellation, kept for the later stages that read files.
    std::shared_ptr<graph::DsStartCancel> m_cancel;
};

// The item of the track playing now; invalid when none. Main thread.
zu::ItemInfo NowPlayingItem();

// "<text> [0x%08X]": a result's text as the player's error texts show it.
std::string HResultMessage(HRESULT hr);

} // namespace zu::video
