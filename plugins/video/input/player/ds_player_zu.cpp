// The plug-in's layer of the video player, and the cache of its sources.
#include "plugins/video/input/player/ds_player_zu.h"

#include <strings.h>

#include <cstdio>
#include <exception>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/criteria.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/filters/embedded_subtitles.h"
#include "plugins/video/input/graph/filters/filter_controls.h"
#include "plugins/video/input/graph/filters/source_stream_dp.h"
#include "plugins/video/input/graph/filters/subtitle_filter.h"
#include "plugins/video/input/graph/filters/video_source_filter.h"
#include "plugins/video/input/graph/filters/video_source_stream.h"
#include "plugins/video/input/lyrics_location.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/service.h"

namespace zu::video {

using namespace graph;
using util::log::Logger;
using util::log::Severity;

// The text takes 12 characters and the terminator, which fit the 16 bytes. The cast is there
// because %X takes an unsigned value: E_UNEXPECTED ends in "[0x8000FFFF]".
std::string HResultMessage(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "[0x%08X]", static_cast<unsigned>(hr));
    return DsErrorText(hr) + " " + code;
}

// ---- the open's progress

void DsOpenProgress::Attach(ComPtr<IAMOpenProgress> progress) {
    std::lock_guard g(m_lock);
    m_progress = std::move(progress);
    // An abort may arrive before a source is attached, or between the load and the connection. It
    // is replayed here, else the newly attached operation would run on.
    if (m_aborted && m_progress) m_progress->AbortOperation();
}

void DsOpenProgress::Detach() {
    std::lock_guard g(m_lock);
    m_progress.Reset();
}

void DsOpenProgress::Abort() {
    std::lock_guard g(m_lock);
    // The flag is not cleared again, so a holder that was aborted once aborts whatever is attached
    // to it later.
    m_aborted = true;
    if (m_progress) m_progress->AbortOperation();
}

bool DsOpenProgress::QueryProgress(int64_t* total, int64_t* current) {
    std::lock_guard g(m_lock);
    // The lock is held across the call, so that Detach cannot drop the pointer while it is in use.
    return m_progress && SUCCEEDED(m_progress->QueryProgress(total, current));
}

bool DsOpenProgress::aborted() {
    std::lock_guard g(m_lock);
    return m_aborted;
}

namespace {

// Holds the source's open progress in the window's holder for a scope.
class AttachedProgress {
public:
    // A source without IAMOpenProgress gives a null progress. Attach accepts that, and
    // QueryProgress then answers false.
    AttachedProgress(const std::shared_ptr<DsOpenProgress>& holder, IBaseFilter* source) : m_holder(holder) {
        if (m_holder) m_holder->Attach(Query<IAMOpenProgress>(source));
    }
    // Runs on each way out of the scope, an exception from the load included, so the holder does
    // not keep a reference to the source's progress afterwards.
    ~AttachedProgress() {
        if (m_holder) m_holder->Detach();
    }

private:
    std::shared_ptr<DsOpenProgress> m_holder;
};

// The first output pin of the filter, with a reference.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PinDirection direction) {
    ComPtr<IPin> pin;
    // The result is dropped on purpose: callers test the returned pointer and report a missing pin
    // themselves.
    DsGetPin(filter, direction, 0, pin.Put());
    return pin;
}

} // namespace

// The same set serves both a player and the cache, each of which holds its own copy; replacing a
// function in one leaves the other unchanged.
DsPlayerZuParts DsPlayerZuParts::Defaults() {
    DsPlayerZuParts parts;
    parts.create = [](const GUID& member, const CLSID& clsid, bool* is_private) {
        return extbin::CreateComFilter(member, clsid, is_private);
    };
    parts.usable = [](const GUID& member) { return extbin::IsComBinaryUsable(member); };
    parts.make_source = [](provider::Video kind, const std::string& headers) {
        std::shared_ptr<StreamBridge> stream;
        // Only this kind gets the stream that takes no headers; any other kind that comes here
        // gets the one built with them.
        if (kind == provider::video_tamberlyne)
            stream = std::make_shared<CVideoSourceStreamTlyn>();
        else
            stream = std::make_shared<SourceStreamDp>(headers);
        return ComPtr<IBaseFilter>::Attach(new CVideoSourceFilter(std::move(stream)));
    };
    parts.make_subtitles = [](const history::Item& item) {
        return ComPtr<IBaseFilter>::Attach(new CSubtitleFilter(item, zu::LyricsPathOf(item)));
    };
    parts.make_embedded_subtitles = [](const std::string& path, const std::function<bool()>& give_up) {
        return CreateEmbeddedSubtitles(path, give_up);
    };
    parts.source_error = [](IBaseFilter* source) {
        std::string text;
        // A source without IDataFlow leaves the text empty, and OpenSource then reports the load's
        // HRESULT instead.
        if (auto flow = Query<IDataFlow>(source)) flow->GetError(&text);
        return text;
    };
    parts.park = [](IBaseFilter* source, int parked) {
        if (auto flow = Query<IDataFlow>(source)) flow->Hook(parked);
    };
    parts.get_tracks = [](IBaseFilter* subtitles, sa::MediaList* tracks) {
        auto own = Query<ISubtitleTracks>(subtitles);
        // E_NOINTERFACE here makes Stage7 stop before its automatic choice, with the subtitles
        // still hidden.
        return own ? own->GetTracks(tracks) : E_NOINTERFACE;
    };
    parts.load_track = [](IBaseFilter* subtitles, int index) {
        auto own = Query<ISubtitleTracks>(subtitles);
        return own ? own->LoadTrack(index) : E_NOINTERFACE;
    };
    parts.now_playing = &NowPlayingItem;
    return parts;
}

DsPlayerZu::DsPlayerZu(std::shared_ptr<DsPlayerBase> next, DsPlayerZuParts parts)
    : DsPlayerControl(std::move(next)), m_parts(std::move(parts)) {}

DsPlayerZu::~DsPlayerZu() = default;

// Records the step's text and hands the result back unchanged, so that a caller can do both in its
// return statement.
HRESULT DsPlayerZu::Fail(const char* prefix, HRESULT hr) {
    m_error = std::string(prefix) + HResultMessage(hr);
    return hr;
}

// Puts a LAV filter on its default settings when the user's option for that copy, the plug-in's
// own or the system's, asks for it. A failure is only logged and the open goes on.
void DsPlayerZu::ForceDefaults(IBaseFilter* filter, bool is_private, const char* name, bool decoder) {
    const bool force = is_private ? settings::video_lav_force_defaults_local.get()
                                  : settings::video_lav_force_defaults_system.get();
    if (!force) return;
    // A filter that lacks the settings interface keeps this value and so is logged as a failure.
    HRESULT hr = E_NOINTERFACE;
    if (decoder) {
        if (auto s = Query<filters::IVideoDecoderSettings>(filter)) hr = s->SetRuntimeConfig(true);
    } else if (auto s = Query<filters::ISplitterSettings>(filter)) {
        hr = s->SetRuntimeConfig(true);
    }
    if (SUCCEEDED(hr))
        Logger(Severity::verbose) << name << ": forced default settings";
    else
        Logger(Severity::warning) << name << ": failed to force default settings: " << HResultMessage(hr);
}

HRESULT DsPlayerZu::Stage3(const std::string& location, const std::shared_ptr<DsStartCancel>& cancel) {
    // Stage7 polls this while it reads the embedded subtitles, long after this call has returned.
    m_cancel = cancel;
    // Exceptions end here: the caller sees E_FAIL and error() gives the exception's text.
    try {
        return OpenSource(location);
    } catch (const std::exception& e) {
        m_error = e.what();
        return E_FAIL;
    }
}

// Gets a source from the cache or makes and loads one, puts a splitter behind it when it needs
// one, and leaves one unconnected video pin in the context for Stage5.
HRESULT DsPlayerZu::OpenSource(const std::string& url) {
    if (!item.info.valid()) return Fail("No item: ", E_UNEXPECTED);
    ComPtr<IBaseFilter> source;
    // Taking removes the entry. If a later step here fails, the source is not put back, because
    // m_source, which Close stores, is set only at the end.
    const bool cached = TheCache().Take(source, item.info, url);
    if (!cached) {
        if (kind == provider::video_s2_splitter) {
            bool is_private = false;
            source = m_parts.create(extbin::kLavId, extbin::kLavSplitterSourceClsid, &is_private);
            if (!source) return Fail("Creating source: ", E_UNEXPECTED);
            ForceDefaults(source.Get(), is_private, "LAV Splitter Source", false);
            // Local files only for an item that is a local file itself.
            if (auto settings = Query<filters::ISplitterSettings>(source.Get()))
                settings->SetLocalFilesAllowed(item.info.BareScheme().first == "file");
        } else {
            // The headers of the last medium of this URL.
            std::string headers;
            // The loop runs to the end without a break, so the last match wins. A last match
            // without headers also clears those of an earlier one.
            for (const auto& media : item.media) {
                if (!media) continue;
                const auto media_url = ctx::GetText(&media->props, "url");
                if (media_url && *media_url == url)
                    headers = sa::GetComment(media->props, "http_headers").value_or("");
            }
            source = m_parts.make_source(kind, headers);
            if (!source) return Fail("Creating source: ", E_UNEXPECTED);
        }
    }
    HRESULT hr = Graph()->AddFilter(source.Get(), "Source");
    if (FAILED(hr)) return Fail("Adding source: ", hr);
    // A cached source was loaded by the player that stored it, so it is not loaded a second time.
    if (!cached) {
        auto file = Query<IFileSourceFilter>(source.Get());
        if (!file) return Fail("No IFileSourceFilter in the source: ", E_NOINTERFACE);
        {
            // The inner scope detaches the progress as soon as Load returns, before the result is
            // looked at.
            AttachedProgress attached(progress, source.Get());
            hr = file->Load(url, nullptr);
        }
        if (FAILED(hr)) {
            const std::string text = m_parts.source_error(source.Get());
            // The source's own words say more than the HRESULT. With them the result is E_FAIL
            // whatever Load returned; without them the code of Load is kept.
            if (!text.empty()) {
                m_error = "Loading a file: " + text;
                return E_FAIL;
            }
            return Fail("Loading a file: ", hr);
        }
    }
    CLSID clsid{};
    hr = source->GetClassID(&clsid);
    if (FAILED(hr)) {
        m_error = HResultMessage(hr);
        return hr;
    }
    ComPtr<IBaseFilter> splitter = source;
    // Only this class needs a splitter behind it. A source of another class, such as the LAV
    // splitter source, counts as its own splitter and its output pins are searched directly.
    if (clsid == CLSID_VideoSourceFilter) {
        bool is_private = false;
        splitter = m_parts.create(extbin::kLavId, extbin::kLavSplitterClsid, &is_private);
        if (!splitter) return Fail("Creating splitter: ", E_UNEXPECTED);
        ForceDefaults(splitter.Get(), is_private, "LAV Splitter", false);
        hr = Graph()->AddFilter(splitter.Get(), "Splitter");
        if (FAILED(hr)) return Fail("Adding splitter: ", hr);
    }
    // True only when a separate splitter was made. The progress is attached again because
    // connecting may read from the source, and an abort must be able to end that too.
    if (!(splitter == source)) {
        AttachedProgress attached(progress, source.Get());
        ComPtr<IPin> out = FirstPin(source.Get(), PinDirection::output);
        ComPtr<IPin> in = FirstPin(splitter.Get(), PinDirection::input);
        // A missing pin is turned into an error code, so that both cases leave through the same
        // message.
        hr = out && in ? Graph()->ConnectDirect(out.Get(), in.Get(), nullptr) : VFW_E_NOT_FOUND;
        if (FAILED(hr)) return Fail("Connect source to the splitter: ", hr);
    }
    std::vector<ComPtr<IPin>> pins;
    splitter->EnumPins(&pins);
    auto& video = GetContext()->video;
    for (const auto& pin : pins) {
        // One video pin is enough, and Stage5 refuses any other number. Of two video pins the
        // first in the splitter's order is taken.
        if (!video.empty()) break;
        PinDirection direction;
        ComPtr<IPin> peer;
        if (FAILED(pin->QueryDirection(&direction)) || direction != PinDirection::output) continue;
        // S_OK means the pin already has a peer, so it is not free for the decoder.
        if (pin->ConnectedTo(peer.Put()) == S_OK) continue;
        std::vector<MediaType> types;
        pin->EnumMediaTypes(&types);
        for (const auto& type : types)
            if (type.majortype == MEDIATYPE_Video) {
                video.push_back(pin);
                // Without this break a pin that offers two video types would be entered twice, and
                // Stage5 would fail with "u1: ".
                break;
            }
    }
    if (video.empty()) return Fail("No video pin: ", E_FAIL);
    // Set only after the last check, so Close offers the cache just those sources that reached a
    // video pin. A failure in a later stage does not change that.
    m_source = source;
    m_url = url;
    m_error.clear();
    return S_OK;
}

// Connects the decoder to the pin that OpenSource left and puts the decoder's output in its place,
// so that later stages see decoded pictures.
HRESULT DsPlayerZu::Stage5() {
    auto& video = GetContext()->video;
    if (video.size() != 1) return Fail("u1: ", E_UNEXPECTED);
    bool is_private = false;
    ComPtr<IBaseFilter> decoder = m_parts.create(extbin::kLavId, extbin::kLavVideoClsid, &is_private);
    if (!decoder) return Fail("Creating decoder: ", E_UNEXPECTED);
    ForceDefaults(decoder.Get(), is_private, "LAV Video", true);
    HRESULT hr = Graph()->AddFilter(decoder.Get(), "Decoder");
    if (FAILED(hr)) return Fail("Adding decoder: ", hr);
    ComPtr<IPin> in = FirstPin(decoder.Get(), PinDirection::input);
    // No media type is given: the two pins agree on one between themselves.
    hr = in ? Graph()->ConnectDirect(video[0].Get(), in.Get(), nullptr) : VFW_E_NOT_FOUND;
    if (FAILED(hr)) return Fail("Connect splitter to the decoder: ", hr);
    ComPtr<IPin> out = FirstPin(decoder.Get(), PinDirection::output);
    if (!out) return Fail("No video out: ", E_UNEXPECTED);
    video[0] = out;
    return S_OK;
}

// Adds subtitles between the decoder and the renderer. Until the graph is touched, a missing part
// means a video without subtitles and S_OK; after that, a failure on the video's own path fails
// the stage, while one on a subtitle pin or track does not.
HRESULT DsPlayerZu::Stage7() {
    if (Next()) {
        const HRESULT hr = Next()->Stage7();
        // E_NOTIMPL from the layer below means that it has nothing to do in this stage.
        if (FAILED(hr) && hr != E_NOTIMPL) return hr;
    }
    if (!m_parts.usable(extbin::kVsfilterId)) return S_OK;
    ComPtr<IBaseFilter> subtitles = m_parts.make_subtitles(item);
    if (!subtitles) return S_OK;
    auto& context = *GetContext();
    context.subtitles.clear();
    // Lists the free output pins of a filter in the filter's own order, which decides the input
    // each one gets below.
    const auto unconnected = [](IBaseFilter* filter) {
        std::vector<ComPtr<IPin>> pins, out;
        filter->EnumPins(&pins);
        for (const auto& pin : pins) {
            PinDirection direction;
            ComPtr<IPin> peer;
            if (FAILED(pin->QueryDirection(&direction)) || direction != PinDirection::output) continue;
            if (pin->ConnectedTo(peer.Put()) == S_OK) continue;
            out.push_back(pin);
        }
        return out;
    };
    context.subtitles = unconnected(subtitles.Get());
    // A local file's own subtitle streams come after the source's tracks, so
    // that the subtitle filter's inputs from 1 on stay the source's tracks.
    // They are read only from a local item's file, whichever downloader
    // opened it: the splitter by its path, the others by its "file://" URL
    // (refused for any other item before the open).
    ComPtr<IBaseFilter> embedded;
    std::vector<ComPtr<IPin>> embedded_pins;
    std::string local_path;
    if (!m_url.empty() && m_url.front() == '/')
        local_path = m_url;
    else if (m_url.size() > 7 && strncasecmp(m_url.c_str(), "file://", 7) == 0 && m_url[7] == '/')
        local_path = m_url.substr(7);
    if (item.info.BareScheme().first == "file" && !local_path.empty() && m_parts.make_embedded_subtitles)
        embedded =
            m_parts.make_embedded_subtitles(local_path, [cancel = m_cancel] { return cancel && cancel->IsAborted(); });
    if (embedded) embedded_pins = unconnected(embedded.Get());
    // Returns before any filter is added, so a video without subtitles keeps the decoder linked
    // directly to the renderer.
    if (context.subtitles.empty() && embedded_pins.empty()) return S_OK;
    ComPtr<IBaseFilter> vsfilter = m_parts.create(extbin::kVsfilterId, extbin::kVsfilterClsid, nullptr);
    if (!vsfilter) return S_OK;
    auto control = Query<filters::ISubtitleFilterControl>(vsfilter.Get());
    // Hidden until a track has been chosen. The early returns further down rely on this: they
    // leave the subtitles off.
    if (control) control->put_HideSubtitles(true);
    HRESULT hr = Graph()->AddFilter(subtitles.Get(), "Subtitles");
    if (FAILED(hr)) return Fail("Adding subtitles source: ", hr);
    hr = Graph()->AddFilter(vsfilter.Get(), "VSFilter");
    if (FAILED(hr)) return Fail("Adding VSFilter: ", hr);
    auto& video = context.video;
    ComPtr<IPin> in = FirstPin(vsfilter.Get(), PinDirection::input);
    // Connect, unlike ConnectDirect, lets the graph put further filters between the decoder and
    // this one.
    hr = !video.empty() && in ? Graph()->Connect(video[0].Get(), in.Get()) : VFW_E_NOT_FOUND;
    if (FAILED(hr)) return Fail("Connect video to VSFilter: ", hr);
    ComPtr<IPin> out = FirstPin(vsfilter.Get(), PinDirection::output);
    if (!out) return Fail("u2: ", E_UNEXPECTED);
    // The renderer layer takes video[0], so from here on it gets the pictures with the subtitles
    // drawn in.
    video[0] = out;
    if (embedded) {
        hr = Graph()->AddFilter(embedded.Get(), "Embedded subtitles");
        // The pins join the list only once their filter is in the graph. A failure costs just
        // these tracks, not the video.
        if (SUCCEEDED(hr))
            context.subtitles.insert(context.subtitles.end(), embedded_pins.begin(), embedded_pins.end());
        else
            Logger(Severity::warning) << "Adding embedded subtitles: " << HResultMessage(hr);
    }
    // Input 0 holds the video, so subtitles start at 1. The number moves on only after a
    // connection: if the second of three pins is refused, the first gets input 1 and the third
    // input 2.
    int n = 1;
    for (const auto& pin : context.subtitles) {
        // The filter adds an input for each connected one: ask afresh.
        ComPtr<IPin> target;
        if (FAILED(DsGetPin(vsfilter.Get(), PinDirection::input, n, target.Put()))) continue;
        if (SUCCEEDED(Graph()->ConnectDirect(pin.Get(), target.Get(), nullptr))) ++n;
    }
    context.subtitles.clear();

    sa::MediaList tracks;
    hr = m_parts.get_tracks(subtitles.Get(), &tracks);
    if (FAILED(hr)) {
        Logger(Severity::error) << "could not get subtitles for selection: " << HResultMessage(hr);
        return S_OK;
    }
    // Apply works on a copy, because the numbers given to load_track below are positions in the
    // full list.
    sa::MediaList matched = tracks;
    // A name with no criteria behind it throws. The open still succeeds then, with the subtitles
    // hidden.
    try {
        cr::repo::MgrImpl::GetCriteria("Autosubs." + std::string(settings::video_subs_auto.get().c_str()))
            ->Apply(matched);
    } catch (const std::exception& e) {
        Logger(Severity::warning) << "subs auto show: could not perform match: " << e.what();
        return S_OK;
    }
    if (matched.empty()) {
        Logger(Severity::verbose) << "subs auto show: no match";
        return S_OK;
    }
    const auto& winner = matched.front();
    std::string language = "?";
    if (const auto* stream = sa::FirstStreamOfType(*winner, 3))
        language = ctx::GetText(stream, "language_tag").value_or("?");
    Logger(Severity::verbose) << "subs auto show: matched " << matched.size() << " of " << tracks.size()
                              << "; winner: " << language;
    // The copied list shares its media objects with the full one, so the winner is found by
    // identity; language would not do, since two tracks may have the same. If it is not found, the
    // index stays one past the last track.
    int index = int(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] == winner) {
            index = int(i);
            break;
        }
    // The track is loaded and selected before the subtitles are shown, so no other track is seen
    // first.
    m_parts.load_track(subtitles.Get(), index);
    if (control) {
        control->put_SelectedLanguage(index);
        control->put_HideSubtitles(false);
    }
    return S_OK;
}

void DsPlayerZu::Close() {
    // This has to come first: the store needs the source, the item and the URL that the next lines
    // clear. The cache's own reference then keeps the source alive while the graph is closed.
    if (m_source && item.info.valid()) TheCache().Store(m_source, item.info, m_url);
    m_source.Reset();
    item = history::Item();
    m_error.clear();
    m_url.clear();
    DsPlayerControl::Close();
}

// ---- the cache

DsPlayerZu::Cache& DsPlayerZu::TheCache() {
    // A function-local static is built at its first use, and C++ makes that hold when several
    // threads arrive at once.
    static Cache cache;
    return cache;
}

bool DsPlayerZu::Cache::Take(ComPtr<IBaseFilter>& out, const zu::ItemInfo& info, const std::string& url) {
    std::lock_guard g(m_lock);
    // Emptied first, so a miss leaves a null pointer and not whatever the caller had in it.
    out.Reset();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (!it->source || !zu::ItemInfo::SameKey(it->info, info) || it->url != url) continue;
        out = it->source;
        // The source is told under the lock, and out already holds its own reference when the
        // entry is erased.
        parts.park(out.Get(), 0);
        m_entries.erase(it);
        return true;
    }
    return false;
}

void DsPlayerZu::Cache::Store(const ComPtr<IBaseFilter>& source, const zu::ItemInfo& info, const std::string& url) {
    // The player is asked before the lock is taken, so other threads do not wait on that call.
    const zu::ItemInfo playing = parts.now_playing();
    if (!playing.valid() || !zu::ItemInfo::SameKey(playing, info)) return;
    std::lock_guard g(m_lock);
    // Entries are not merged: two closed players of one item and URL leave two, and Take hands out
    // the older first. Parking under the same lock keeps Take from getting a source that is not
    // parked yet.
    m_entries.push_back({info, url, source});
    parts.park(source.Get(), 1);
}

void DsPlayerZu::Cache::Prune(const zu::ItemInfo& info) {
    // Dropping the last reference destroys a filter, which may take time; other threads can use
    // the cache meanwhile.
    std::vector<Entry> dropped; // released outside the lock
    {
        std::lock_guard g(m_lock);
        std::vector<Entry> kept;
        for (auto& entry : m_entries) {
            // Only the item is compared, not the URL, so all sources of the playing item stay. An
            // invalid item matches nothing and empties the cache.
            if (info.valid() && zu::ItemInfo::SameKey(entry.info, info))
                kept.push_back(std::move(entry));
            else
                dropped.push_back(std::move(entry));
        }
        m_entries = std::move(kept);
    }
}

std::size_t DsPlayerZu::Cache::size() {
    std::lock_guard g(m_lock);
    return m_entries.size();
}

} // namespace zu::video

namespace zu::video {

namespace {

// Prunes the cache as tracks change: a new track keeps only its item's
// sources, a stop for good (not for another track) drops them all.
class CachePruning : public play_callback_events_ignored<play_callback_static> {
public:
    // Only the events named here are delivered to this object.
    uint32_t get_flags() override { return play_callback_flag_new_track | play_callback_flag_stop; }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        // A null track gives an invalid item, which empties the cache.
        DsPlayerZu::TheCache().Prune(track.is_valid() ? zu::ItemInfo::FromTrack(track, false) : zu::ItemInfo());
    }
    void on_playback_stop(int reason) override {
        constexpr int kStartingAnother = 2;
        // When another track is starting, the new-track event does the pruning. Emptying the cache
        // here would lose the sources when the same item starts again.
        if (reason != kStartingAnother) DsPlayerZu::TheCache().Prune(zu::ItemInfo());
    }
};

// Registers the callback when the plug-in is loaded; nothing else refers to the object.
service_factory_single_t<CachePruning> g_cache_pruning;

} // namespace

// No playback service, nothing playing and a null handle all give an invalid item, on which Store
// does nothing.
zu::ItemInfo NowPlayingItem() {
    service_ptr_t<playback_control> playback;
    metadb_handle_ptr playing;
    if (!std_api_try_get(playback) || !playback->get_now_playing(playing) || !playing.is_valid())
        return zu::ItemInfo();
    return zu::ItemInfo::FromTrack(playing, false);
}

} // namespace zu::video
