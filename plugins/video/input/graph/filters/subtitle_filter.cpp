// The subtitle source filter: its tracks, their fetch and the delay.
#include "plugins/video/input/graph/filters/subtitle_filter.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "plugins/video/core/abort.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/test_sets.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/input/graph/filters/lyrics_srt.h"
#include "plugins/video/input/graph/filters/subtitle_tracks.h"

namespace graph {

namespace {

// Builds one pin per subtitle medium and fills a pin with cues when its track is first loaded.
// LoadTrack sends the lyrics track through a local file, the LRC conversion and a temporary SubRip
// file, and other tracks through a fetch with a time limit. The pin list and the media list run in
// parallel, one index naming the same track in both, and neither changes size after construction.
// The lock guards the loaded flags, the delay and the name generator; it is released before
// fetching and before calling into a pin.
constexpr int kSubtitleType = 3;
// A subtitle fetch blocks the window's thread at most this long.
constexpr int32_t kFetchLimitMs = 5000;

std::string TrackDescription(cr::mdesc::GroupedDescription& description, const sa::Media& media) {
    return description.Describe(media, false, ", ");
}

// The whole resource through the data providers, or nothing when it could
// not be opened or read. A site names the URL: only the network schemes.
std::optional<std::string> Fetch(const std::string& url, const util::abort::Abort& token) {
    auto options = std::make_shared<ctx::MutableImplMT>();
    auto provider = data::provider::TheFactory().Open(url, nullptr, options, data::provider::Origin::Remote);
    if (!provider) return std::nullopt;
    auto reader = provider->CreateReader(0, token, nullptr);
    if (!reader) return std::nullopt;
    std::string bytes;
    std::vector<char> buffer(65536);
    for (;;) {
        const int32_t got = reader->Read(buffer.data(), int32_t(buffer.size()), token);
        // A read of 0 is the end of the resource; an error discards what has arrived, so a caller
        // never gets part of a file as the whole.
        if (got == 0) return bytes;
        if (got < 0) return std::nullopt;
        bytes.append(buffer.data(), std::size_t(got));
    }
}

} // namespace

CSubtitleFilter::CSubtitleFilter(const history::Item& item, const std::string& lyrics_path)
    : BaseFilter(CLSID_SubtitleFilter, "Subtitles"), m_properties(item.properties), m_info(item.info),
      m_duration(int64_t(item.length)), m_names(std::random_device{}()) {
    m_media = zu::subs::SubtitleMedia(item.media);
    cr::mdesc::GroupedDescription description;
    description.AddGroup(cr::mdesc::MakeSubtitleGroup());
    // The description is fitted to the whole list before the loop asks it to describe single
    // media.
    description.Fit(m_media);
    for (const auto& medium : m_media) {
        HRESULT hr = S_OK;
        auto pin = std::make_unique<CSubtitleStream>(int32_t(m_pins.size()), &hr, this,
                                                     zu::subs::TrackLanguage(*medium),
                                                     TrackDescription(description, *medium));
        m_pins.push_back({std::move(pin), false});
    }
    if (!lyrics_path.empty()) {
        HRESULT hr = S_OK;
        // The lyrics track goes to the front of both lists, this one and m_media below; inserting
        // into just one would pair each pin with another track's URL.
        m_pins.insert(m_pins.begin(), Track{std::make_unique<CSubtitleStream>(0, &hr, this, "lrc", "Lyrics"), false});
        auto lyrics = std::make_shared<sa::Media>();
        lyrics->props.Set("url", lyrics_path);
        lyrics->props.Set("format_name", "lrc");
        lyrics->props.Erase("streams_count");
        ctx::MutableImpl stream;
        stream.Set("media_type", std::to_string(kSubtitleType));
        stream.Set("language_tag", "lrc");
        lyrics->streams.push_back(stream);
        m_media.insert(m_media.begin(), lyrics);
    }
}

CSubtitleFilter::~CSubtitleFilter() {
    // The pins' threads end before the pins go.
    Stop();
}

HRESULT CSubtitleFilter::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    GRAPH_ANSWER(ISubtitleTracks)
    GRAPH_ANSWER(IAMOpenProgress)
    return BaseFilter::QueryInterface(id, out);
}

BasePin* CSubtitleFilter::GetPin(int n) { return Stream(n); }

// The range check here also serves GetPin, which passes its index on unchecked.
CSubtitleStream* CSubtitleFilter::Stream(int n) {
    if (n < 0 || n >= GetPinCount()) return nullptr;
    return m_pins[std::size_t(n)].pin.get();
}

HRESULT CSubtitleFilter::HasLyrics() {
    if (m_media.empty()) return S_FALSE;
    // No separate flag exists: the "lrc" format name the constructor puts on the lyrics medium is
    // what LoadTrack and outside callers go by.
    return ctx::GetText(&m_media.front()->props, "format_name").value_or("") == "lrc" ? S_OK : S_FALSE;
}

HRESULT CSubtitleFilter::LoadTrack(int32_t index) {
    if (index < 0 || index >= GetPinCount()) return E_INVALIDARG;
    {
        std::lock_guard lock(m_lock);
        // A failed fetch leaves the flag false, so a later call tries the track again.
        if (m_pins[std::size_t(index)].loaded) return S_OK;
    }
    if (index == 0 && HasLyrics() == S_OK) return LoadLyrics();
    return FetchTrack(index);
}

HRESULT CSubtitleFilter::FetchTrack(int32_t index) {
    const auto url = ctx::GetText(&m_media[std::size_t(index)]->props, "url");
    if (!url) return E_FAIL;
    const auto timeout = util::abort::Timeout(kFetchLimitMs);
    const auto text = Fetch(*url, *timeout);
    // Tested before the text, because Fetch returns nothing for an abort as well as for an error;
    // in the other order a timeout would be reported as E_FAIL.
    if (timeout->IsAborted()) return E_ABORT;
    if (!text) return E_FAIL;
    {
        std::lock_guard lock(m_lock);
        // Set before the cues are handed over, so a SetDelay from here on includes this pin.
        m_pins[std::size_t(index)].loaded = true;
    }
    return m_pins[std::size_t(index)].pin->SetSubtitles(*text);
}

HRESULT CSubtitleFilter::LoadLyrics() {
    std::string location = ctx::GetText(&m_media.front()->props, "url").value_or("");
    if (location.rfind("file://", 0) == 0) location.erase(0, 7);
    std::ifstream in(location, std::ios::binary);
    if (!in) return E_FAIL;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return E_FAIL;
    const std::string srt = zu::subs::LrcToSrt(bytes.str(), m_duration);

    // The file is made new under a drawn name: a name someone else put into
    // the shared folder (a file, or a link to one) is never opened.
    std::string path;
    int fd;
    try {
        // Drawing a name advances m_names, which SeedTempNames may be reseeding.
        std::lock_guard lock(m_lock);
        fd = util::CreateTempFile("WEXOZU", "srt", m_names, path);
    } catch (const std::system_error&) {
        return E_FAIL;
    }
    std::size_t written = 0;
    while (written < srt.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from where the last one
        // stopped. An early break shows up below as written falling short of the size.
        const ssize_t n = ::write(fd, srt.data() + written, srt.size() - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    // close comes first in the condition so that the descriptor is released after a short write
    // too; a failing close also counts as a failed file.
    const bool ok = ::close(fd) == 0 && written == srt.size();
    HRESULT hr = E_FAIL;
    if (ok) {
        {
            std::lock_guard lock(m_lock);
            m_pins[0].loaded = true;
        }
        hr = m_pins[0].pin->LoadFile(path);
    }
    // The file is removed on success and failure alike, so the pin cannot open it again by this
    // path after LoadFile has returned.
    util::RemoveTempPath(path);
    return hr;
}

HRESULT CSubtitleFilter::GetDelay(int32_t* shift, int32_t* extension) {
    if (!shift || !extension) return E_POINTER;
    // Both values are read under one lock, so a caller never sees the shift of one SetDelay with
    // the extension of another.
    std::lock_guard lock(m_lock);
    *shift = m_shift;
    *extension = m_extension;
    return S_OK;
}

HRESULT CSubtitleFilter::SetDelay(int32_t shift, int32_t extension) {
    // Clamped before the comparison, so -5 while the current extension is 0 counts as no change.
    if (extension < 0) extension = 0;
    // Pins are gathered under the lock and called after it is released, which keeps the filter
    // lock from being held while a pin takes its own. The pointers stay good because m_pins is
    // filled only in the constructor.
    std::vector<CSubtitleStream*> loaded;
    {
        std::lock_guard lock(m_lock);
        if (shift == m_shift && extension == m_extension) return S_FALSE;
        m_shift = shift;
        m_extension = extension;
        for (auto& track : m_pins)
            if (track.loaded) loaded.push_back(track.pin.get());
    }
    for (auto* pin : loaded)
        pin->ApplyDelay(shift, extension);
    return S_OK;
}

HRESULT CSubtitleFilter::GetTracks(std::vector<std::shared_ptr<sa::Media>>* tracks) {
    if (!tracks) return E_POINTER;
    tracks->clear();
    for (const auto& medium : m_media) {
        // The provider is set on a copy, which leaves the filter's own media, used for later
        // fetches, as they were.
        auto copy = std::make_shared<sa::Media>(*medium);
        copy->provider = sa::MakePropertiesProvider(m_info.GetCanonicalUrl(), m_properties);
        tracks->push_back(std::move(copy));
    }
    return S_OK;
}

HRESULT CSubtitleFilter::QueryProgress(int64_t*, int64_t*) { return E_NOTIMPL; }

HRESULT CSubtitleFilter::AbortOperation() {
    m_abort.abort();
    return S_OK;
}

void CSubtitleFilter::SeedTempNames(uint32_t seed) {
    std::lock_guard lock(m_lock);
    // The same seed gives the same sequence of draws, so names become repeatable.
    m_names.seed(seed);
}

} // namespace graph
