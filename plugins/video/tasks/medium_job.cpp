// The medium job: deciding on, running and merging a probe.
#include "plugins/video/tasks/medium_job.h"

#include <numeric>
#include <stdexcept>

#include "plugins/video/core/settings.h"
#include "plugins/video/inet/media/avio_wrapper.h"
#include "plugins/video/inet/media/media_probe.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/media_merge.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/settings/analysis_settings.h"

namespace task {

using util::log::Severity;

namespace {

// More nested opens than this are a playlist that never ends, or a broken
// one; the holder refuses the one after the limit.
constexpr int32_t kNestedLimit = 16;
constexpr int32_t kNestedAccepted = 15;

std::mutex g_observerLock; // guards g_observer
MediumJob::OpenObserver g_observer;

void Observe(const std::string& url, const AVDictionary* options) {
    MediumJob::OpenObserver observer;
    {
        std::lock_guard lock(g_observerLock);
        // The observer is copied under the lock and called outside it, so it may call
        // SetOpenObserver itself without a deadlock.
        observer = g_observer;
    }
    if (!observer) return;
    std::map<std::string, std::string> seen;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // moves on to the next, so this walks the whole dictionary.
    while ((entry = ff::avutil().av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX)))
        seen[entry->key] = entry->value;
    observer(url, seen);
}

std::string LibraryErrorText(int code) {
    char text[256] = {};
    // av_strerror returns a negative value when it has no description for the code; the bare
    // number is reported then.
    if (ff::avutil().av_strerror(code, text, sizeof text) < 0) return "code " + std::to_string(code);
    return text;
}

// The address the library is given: a file URL becomes its POSIX path
// ("file:///tmp/a" is "/tmp/a"); the holder keeps the URL itself.
std::string OpenAddress(const std::string& url) {
    if (url.rfind("file://", 0) != 0) return url;
    std::string path = url.substr(7);
    const auto first = path.find_first_not_of('/');
    if (first == std::string::npos) return "/";
    if (first > 0) path = "/" + path.substr(first);
    return path;
}

bool Flag(const ctx::Context& bag, const char* key) {
    return ctx::GetBool(bag, key).value_or(false);
}

} // namespace

bool ProbeNotificationSink::Notify(data::provider::notify::Event& event) {
    if (event.kind == data::provider::notify::Error) {
        // The payload is unpacked before the lock is taken, and a later error replaces an earlier
        // one, so Message gives the latest.
        std::string text = std::any_cast<std::string>(event.payload);
        std::lock_guard lock(m_lock);
        m_message = std::move(text);
    }
    return false;
}

std::optional<std::string> ProbeNotificationSink::Message() const {
    std::lock_guard lock(m_lock);
    return m_message;
}

void MediumJob::SetOpenObserver(OpenObserver observer) {
    std::lock_guard lock(g_observerLock);
    g_observer = std::move(observer);
}

MediumJob::MediumJob(Callback& callback, sa::MediaPtr medium)
    : m_callback(callback), m_context(*callback.GetScheduler().Context()), m_medium(std::move(medium)) {}

void MediumJob::Run() {
    try {
        // Handing over the result is inside the try as well, so an exception thrown by
        // OnMediaFound is logged in the same way as a failed probe.
        m_callback.OnMediaFound({Probe()});
    } catch (const std::exception& e) {
        // The medium alone is lost; a cancelled task ends through the worker
        // loop's own token test.
        m_callback.Log(Severity::warning)
            << "omitting stream " << DescribeMedium(*m_medium) << ": " << e.what();
    }
}

// Builds the result in layers: what the probe found, then the medium's own properties and streams,
// then the size reported by the source, and last the reconciled bitrates. A failed probe throws,
// and no result is returned.
sa::MediaPtr MediumJob::Probe() {
    const sa::Media& medium = *m_medium;
    // Extractors that probe their streams themselves come here without
    // AddMedium; the same rule holds for them.
    if (!Flag(m_context, "is_local_file") && medium.props.Has("url") &&
        !IsRemoteMediumAddress(ctx::GetUrl(medium.props).value_or("")))
        throw std::runtime_error("not a remote address");
    m_callback.Log(Severity::trace) << "probe " << ctx::GetUrl(medium.props).value_or("");
    auto result = std::make_shared<sa::Media>();
    ctx::SetStreamsCount(result->props, 0);
    bool probe = false;
    // A medium marked "dash" is not probed, even from a local file. Otherwise local files are
    // probed whatever the setting says, and remote ones only when it is on.
    if (!Flag(medium.props, "dash"))
        probe = Flag(m_context, "is_local_file") || settings::analysis_probe.get();
    bool enough = false;
    data::provider::ProviderStatus statistics;
    int64_t size = -1;
    if (probe) {
        sa::Media scratch;
        ctx::SetStreamsCount(scratch.props, 0);
        enough = OpenInput(scratch, statistics, size);
        *result = std::move(scratch);
    }
    if (Flag(medium.props, "fragmented")) {
        // This comes before the medium's properties are copied in, so the probed size and bitrate
        // are dropped while values the medium itself carries still reach the result.
        result->props.Erase("size");
        result->props.Erase("bitrate");
    }
    medium.props.ForEach([&](const std::string& k, const std::string& v) { result->props.Set(k, v); });
    result->MergeVideoStreams(medium);
    result->MergeAudioStreams(medium);
    result->MergeSubtitleStreams(medium);
    result->MergeAttachmentStreams(medium);
    result->MergeDataStreams(medium);
    // The medium's own count came with its properties.
    ctx::ResetStreamsCount(result->props);
    ctx::SetStreamsCount(result->props, int64_t(result->streams.size()));
    // size is still -1 when nothing was probed or no provider was opened. A size of at least 1
    // replaces the one the medium brought, so this has to follow the merge.
    if (size >= 1 && !Flag(m_context, "live") && !result->props.Has("fragmented")) {
        result->props.Erase("size");
        ctx::SetSize(result->props, size);
    }
    // Needs the final size and the merged streams, since both go into the bitrate estimates.
    sa::ReconcileBitrates(*result);
    int64_t bytes = 0;
    for (const auto& range : statistics.ranges)
        if (range.length) bytes += *range.length;
    // Without a probe there are no ranges and enough is false, so the probe properties are left
    // out instead of being stored as zero.
    if (enough || bytes > 0) result->SetProbeResult(bytes, enough);
    return result;
}

// Opens the medium through an AvioWrapper and lets the library fill target. Failures are thrown.
// statistics and size are written only if the holder ended up with a provider, so the caller's
// starting values must already mean "unknown".
bool MediumJob::OpenInput(sa::Media& target, data::provider::ProviderStatus& statistics, int64_t& size) {
    const sa::Media& medium = *m_medium;
    auto properties = std::make_shared<ctx::MutableImplMT>();
    std::string value;
    if (m_context.Get("output_folder", value)) properties->Set("output_folder", value);
    if (auto live = ctx::GetBool(medium.props, "live")) ctx::SetBool(*properties, "live", *live);
    // The header lines an extractor found go along, as with the decoders.
    if (auto headers = sa::GetComment(medium.props, "http_headers")) properties->Set("http_headers", *headers);
    else if (medium.props.Get("http_headers", value)) properties->Set("http_headers", value);
    const std::string url = ctx::GetUrl(medium.props).value_or("");

    const auto& token = m_callback.GetScheduler().Combined();
    auto holder = std::make_shared<data::provider::AvioWrapper>();
    holder->url = url;
    holder->hls = ctx::GetHls(medium.props).value_or(false);
    holder->options = properties;
    // The token outlives the job; the holder only borrows it.
    holder->abort = std::shared_ptr<const util::abort::Abort>(std::shared_ptr<void>(), &token);
    // Errors reported on the holder's stream are collected here and looked up after the probe,
    // where they say more than the library's error code.
    auto sink = std::make_shared<ProbeNotificationSink>();
    holder->parent_stream = data::provider::TheFactory().CreateRoot(sink);
    holder->max_nested = kNestedLimit;

    AVDictionary* options = nullptr;
    std::optional<int64_t> window = Flag(m_context, "is_local_file")
                                        ? std::optional<int64_t>(settings::kLocalProbeAnalyzeDuration)
                                        : settings::RemoteProbeAnalyzeDuration();
    // The dictionary starts as null and is allocated by the first set call. Without a window the
    // entry is left out, so the library's own default applies.
    if (window) ff::avutil().av_dict_set_int(&options, "analyzeduration", *window, 0);
    ff::avutil().av_dict_set_int(&options, "http_persistent", 0, 0);
    const std::string address = OpenAddress(url);
    // Called before the probe, which receives a pointer to the dictionary and may change what it
    // holds.
    Observe(address, options);
    const int32_t score = sa::ProbeMedia(target, holder->CreateFormatContext(), &options, address.c_str());
    ff::avutil().av_dict_free(&options);

    // The checks run from the most telling reason to the least: a reported error, too many nested
    // opens, then the library's code. A reported error fails the probe even if the score is not
    // negative.
    if (auto message = sink->Message()) throw std::runtime_error(*message);
    // Past the limit the library fails on the refused open; the limit is the
    // reason to report.
    if (holder->nested_count > kNestedAccepted) throw std::runtime_error("unsupported or corrupted file");
    if (score < 0) throw std::runtime_error("error " + LibraryErrorText(score));
    token.Check();
    if (holder->provider) {
        holder->provider->GetStatus(statistics);
        size = holder->provider->Size(token);
    }
    // A lower score that is not negative is still a successful probe, but the caller records it as
    // not enough.
    return score == 100;
}

std::string DescribeMedium(const sa::Media& medium) {
    std::vector<std::string> items{sa::ShortUrlText(medium)};
    if (auto format = ctx::GetProperty(medium.props, "format_name")) items.push_back(*format);
    for (const auto& stream : medium.streams)
        if (auto codec = ctx::GetProperty(stream, "codec_name")) items.push_back(*codec);
    std::string line;
    for (const auto& item : items) {
        // Empty items are skipped before the separator is added, so a missing short URL leaves no
        // leading comma: "mp4", "h264" and "aac" give "mp4, h264, aac".
        if (item.empty()) continue;
        if (!line.empty()) line += ", ";
        line += item;
    }
    return line;
}

} // namespace task
