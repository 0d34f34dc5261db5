// The task callback: result lines, properties, found media, the verdict.
#include "plugins/video/tasks/callback.h"

#include <chrono>
#include <stdexcept>

#include "plugins/video/core/text/html.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/providers/provider_factory.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/medium_job.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/scheduler.h"

namespace task {

using util::log::Severity;

// Carries what a task finds to its subscribers and the log, and gives the verdict at the end.
// Lines, properties and media are checked, logged and passed to the scheduler's events, while
// flags in the task's bag record what happened. Properties are held back until something playable
// appears, clips are announced or the task finishes; later ones go out at once. m_lock guards the
// task URL, the pending properties and the found media, and is released before an event is sent.
// Finish comes last, because it judges the collected media and flags.
int64_t NowTicks() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// "Analysis" and "no video" give "Analysis, no video".
std::string JoinStage(const std::string& stage, const std::string& text) {
    return sa::Fill("%1$s, %2$s", {stage, text});
}

namespace {

std::string NameOf(sa::Property kind) {
    return sa::PropertyName(kind).value_or(std::to_string(int(kind)));
}

} // namespace

Callback::Callback(Scheduler& scheduler) : m_scheduler(scheduler) {}

util::log::RecordStream Callback::Log(Severity severity) const {
    return util::log::TaskLogger(m_scheduler.Number(), severity);
}

std::string Callback::TaskUrl() const {
    std::lock_guard lock(m_lock);
    return m_taskUrl;
}

// A CANONICAL line becomes the new task URL, and a repeat of the current one is dropped without an
// event or a log line. Subscribers get the line before it is logged.
void Callback::AddResultLine(int32_t kind, const std::string& text) {
    if (kind == sa::Notification::CANONICAL) {
        std::lock_guard lock(m_lock);
        if (text == m_taskUrl) return;
        m_taskUrl = text;
    }
    // An error stops the task even when a subscriber fails on the line.
    if (kind == sa::Notification::ERROR) m_scheduler.Own()->Fire();
    const sa::Notification line{kind, text, NowTicks()};
    m_scheduler.Events().ResultLine(m_scheduler.Number(), line);
    switch (kind) {
    case sa::Notification::WARNING: Log(Severity::warning) << text; break;
    case sa::Notification::ERROR: Log(Severity::error) << text; break;
    case sa::Notification::CANONICAL: Log(Severity::debug) << "CANONICAL: " << text; break;
    case sa::Notification::LENGTH: Log(Severity::debug) << "LENGTH: " << text; break;
    case sa::Notification::FEED_URL: Log(Severity::debug) << "FEED_URL: " << text; break;
    case sa::Notification::UNSUPPORTED: Log(Severity::debug) << "UNSUPPORTED: " << text; break;
    default: Log(Severity::debug) << text; break;
    }
}

// Fires the task's own abort through the ERROR line, so it both reports and stops. The stage is
// read at the time of the call, so bag flags that change it must be set earlier.
void Callback::ReportError(const std::string& message) {
    AddResultLine(sa::Notification::ERROR, JoinStage(StageText(), message));
}

// Returns false when nothing is left after cleaning. A thumbnail address is not treated as HTML,
// and a description keeps its outer white space. Relative links are resolved against the task URL,
// which is why the lock is taken before the conversion.
bool Callback::SetProperty(sa::Property kind, const std::string& raw) {
    std::string text = raw;
    std::unique_lock lock(m_lock);
    if (kind != sa::Property::thumbnail_url) {
        util::Url base;
        base.Parse(m_taskUrl);
        text = util::HtmlToText(text, kind != sa::Property::description, base);
    }
    if (kind != sa::Property::description) text = sa::Trim(text);
    if (text.empty()) return false;
    if (!m_flushed) {
        // Until the flush a later value of the same kind replaces the earlier one, so subscribers
        // see just the last.
        m_pending[kind] = text;
        return true;
    }
    // Unlocked before the event, so that a subscriber may call back into this object.
    lock.unlock();
    // Only the log is shortened: "a\nb" is logged as "a (...)", while subscribers get the full
    // text.
    const auto line_break = text.find_first_of("\r\n");
    Log(Severity::debug) << "property " << NameOf(kind) << ": "
                         << (line_break == std::string::npos ? text : text.substr(0, line_break) + " (...)");
    m_scheduler.Events().PropertyChanged(m_scheduler.Number(), kind, text);
    return true;
}

void Callback::SetProperties(const std::map<sa::Property, std::string>& properties) {
    for (const auto& [kind, text] : properties) SetProperty(kind, text);
}

void ApplyMediaProperties(Callback& callback, const sa::Media& medium) {
    std::map<sa::Property, std::string> properties;
    for (int i = 0; i <= int(sa::Property::item_count); ++i)
        if (auto value = sa::GetMediaProperty(medium, sa::Property(i))) properties[sa::Property(i)] = *value;
    if (!properties.empty()) callback.SetProperties(properties);
}

// Works once per task; further calls return at once. The batch is swapped out under the lock and
// sent without it, in the order of the Property values.
void Callback::FlushProperties() {
    std::map<sa::Property, std::string> batch;
    {
        std::lock_guard lock(m_lock);
        if (m_flushed) return;
        m_flushed = true;
        batch.swap(m_pending);
    }
    for (const auto& [kind, text] : batch) {
        if (kind == sa::Property::title) Log(Severity::verbose) << text;
        m_scheduler.Events().PropertyChanged(m_scheduler.Number(), kind, text);
    }
}

// Adds to the count already in the bag: calls with 3 and then 2 log a total of 5. Zero is ignored
// and does not flush the properties.
void Callback::SetExpectedClipsCount(int32_t n) {
    if (n == 0) return;
    FlushProperties();
    auto& context = *m_scheduler.Context();
    const int32_t total = ctx::GetInt32(&context, "expected_clips_count").value_or(0) + n;
    context.Erase("expected_clips_count");
    ctx::SetInt(context, "expected_clips_count", total);
    Log(Severity::verbose) << sa::Fill(util::TrUtf8(sa::kMsgStreamsProcessing, "Streams processing (%d found) ..."),
                                       {std::to_string(total)});
}

// Records the extractors in use as a comma-separated list and throws std::logic_error when one is
// entered twice, which stops extractors that hand a URL to each other in a circle.
void Callback::EnterExtractorsChain(const std::string& name) {
    auto& context = *m_scheduler.Context();
    std::string chain;
    if (!context.Get("extractors_chain", chain)) {
        context.Set("extractors_chain", name);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        const auto comma = chain.find(',', start);
        // Whole names are compared, so "ab" is not found in "abc,d".
        if (chain.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == name)
            throw std::logic_error("recursion detected: " + name + " was already used: " + chain);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    context.Erase("extractors_chain");
    context.Set("extractors_chain", chain + "," + name);
}

// With all three parts the text is "url, reason (description)"; missing parts leave out their
// punctuation.
std::string DescribeUnavailable(const sa::Media& medium) {
    const std::string url = ctx::GetUrl(medium.props).value_or("");
    const std::string reason = ctx::GetProperty(medium.props, "unavailable_reason").value_or("");
    const std::string description = ctx::GetProperty(medium.props, "unavailable_description").value_or("");
    std::string why = reason.empty() ? description
                                     : (description.empty() ? reason : reason + " (" + description + ")");
    if (url.empty()) return why;
    if (why.empty()) return url;
    return url + ", " + why;
}

// True for an http or https URL with a host, or a dash URL whose representation names nothing
// else. One other address among the base, the initialization or the segments rejects the whole
// medium; an empty address is allowed.
bool IsRemoteMediumAddress(const std::string& url) {
    const auto web = [](const std::string& address) {
        util::Url parsed;
        parsed.Parse(address);
        return parsed.valid() && (parsed.scheme() == "http" || parsed.scheme() == "https") && !parsed.host().empty();
    };
    if (web(url)) return true;
    if (util::UrlScheme(url) != "dash") return false;
    // A representation made here holds absolute web addresses only; one
    // that names anything else came from outside.
    const auto representation = messages::RepresentationOfUrl(url);
    if (!representation) return false;
    const auto acceptable = [&](const std::string& address) { return address.empty() || web(address); };
    if (!acceptable(representation->base_url())) return false;
    const auto& list = representation->segment_list();
    if (!acceptable(list.initialization_url())) return false;
    for (const auto& segment : list.segments())
        if (!acceptable(segment.url())) return false;
    return true;
}

// A medium without a "url" property passes, as does every medium of a task marked is_local_file.
// Otherwise a remote page could hand the task a local path as media.
bool Callback::AcceptsMedium(const sa::Media& medium) const {
    std::string url;
    if (!medium.props.Get("url", url)) return true;
    if (ctx::GetBool(*m_scheduler.Context(), "is_local_file").value_or(false)) return true;
    if (IsRemoteMediumAddress(url)) return true;
    // A dash URL carries its whole representation, so the log gets a fixed short form instead.
    Log(Severity::warning) << "dropped medium, not a remote address: "
                           << data::provider::MaskedUrl(url.compare(0, 7, "dash://") == 0 ? "dash://..." : url);
    return false;
}

// Filters the batch, sorts it into playable media and subtitles for the log, then announces what
// is left. Feed items skip the address check and are not collected for Finish.
void Callback::OnMediaFound(const sa::MediaList& input) {
    sa::MediaList media;
    for (const auto& medium : input)
        if (medium && (ctx::GetBool(medium->props, "feed_item").value_or(false) || AcceptsMedium(*medium)))
            media.push_back(medium);
    bool playable = false;
    for (const auto& medium : media)
        if (medium && !sa::IsSubtitleMedium(*medium)) playable = true;
    // Flushing here makes the title and other properties reach subscribers before the media they
    // describe. Subtitles alone do not trigger it.
    if (playable) FlushProperties();
    std::map<sa::SubsOrigin, int> origins;
    for (const auto& medium : media) {
        if (!medium) continue;
        if (ctx::GetBool(medium->props, "feed_item").value_or(false)) {
            if (medium->props.Has("unavailable_reason"))
                Log(Severity::verbose) << DescribeUnavailable(*medium);
            continue;
        }
        const auto streams = ctx::GetInt64(medium->props, "streams_count");
        bool has_av = false;
        for (const auto& stream : medium->streams) {
            const auto type = ctx::GetMediaTypeOpt(stream, "media_type");
            if (type == 0 || type == 1) has_av = true;
        }
        // A streams_count of 0 counts as found even though no stream is listed. Without that, a
        // medium with neither video nor audio is counted as a subtitle or left out of the numbered
        // list, but it stays in the batch sent below.
        if (!(streams && *streams == 0) && !has_av) {
            if (!sa::IsSubtitleMedium(*medium)) continue;
            sa::SubsOrigin origin = sa::SubsOrigin::regular;
            for (const auto& stream : medium->streams)
                if (ctx::GetMediaTypeOpt(stream, "media_type") == 3) {
                    // The first subtitle stream decides the origin. An "srt" medium without such a
                    // stream counts as regular.
                    origin = ctx::GetOrigin(stream).value_or(sa::SubsOrigin::regular);
                    break;
                }
            ++origins[origin];
            continue;
        }
        {
            std::lock_guard lock(m_lock);
            m_found.push_back(medium);
        }
        Log(Severity::verbose) << ++m_foundCounter << ". " << sa::ShortUrlText(*medium);
    }
    auto& context = *m_scheduler.Context();
    if (!origins.empty()) {
        context.Set("found_subs", "true");
        std::string line = util::TrUtf8(sa::kMsgSubtitles, "Subtitles") + ": ";
        bool first = true;
        for (const auto& [origin, count] : origins) {
            if (!first) line += ", ";
            first = false;
            switch (origin) {
            case sa::SubsOrigin::autotr: line += util::TrUtf8(sa::kMsgAutoTranslated, "Auto-translated"); break;
            case sa::SubsOrigin::autogen: line += util::TrUtf8(sa::kMsgAutoGenerated, "Auto-generated"); break;
            default: line += util::TrUtf8(sa::kMsgRegular, "Regular"); break;
            }
            line += " (" + std::to_string(count) + ")";
        }
        Log(Severity::verbose) << line;
    }
    if (!media.empty()) {
        // Also set for a batch of subtitles or feed items only, which keeps Finish from reporting
        // that no video was found.
        context.Set("found_media", "true");
        m_scheduler.Events().MediaFound(m_scheduler.Number(), media);
    }
}

// Drops a null or refused medium before queuing. The job captures this, so the callback must
// outlive the scheduler's queue.
void Callback::AddMedium(const sa::MediaPtr& medium) {
    if (!medium || !AcceptsMedium(*medium)) return;
    m_scheduler.Post([this, medium] { MediumJob(*this, medium).Run(); });
}

// Does not return: it always throws Redirected, which ends the calling extractor. Only an http or
// https target starts a new run; a "file:" target becomes an ERROR line instead.
void Callback::Redirect(const std::string& url) {
    util::Url target;
    target.Parse(url);
    if (target.valid() && (target.scheme() == "http" || target.scheme() == "https"))
        m_scheduler.Events().PostRun(m_scheduler, url, true);
    else
        ReportError("redirect to a non-web address refused: " + url);
    throw Redirected();
}

// A bag without work_stage reads as 0, the analysis stage.
int Callback::GetWorkStage() const {
    return ctx::GetInt32(m_scheduler.Context().get(), "work_stage").value_or(0);
}

// The search flag is tested before the feed flag because a search sets both. TaskUrl takes m_lock,
// so do not call this with the lock held. A stage other than analysis or download throws
// std::logic_error.
std::string Callback::StageText() const {
    const int stage = GetWorkStage();
    if (stage == int(sa::WorkStage::download)) return "Download";
    if (stage != int(sa::WorkStage::analysis)) throw std::logic_error("unexpected stage");
    const auto& context = *m_scheduler.Context();
    if (ctx::GetBool(context, "is_search_url").value_or(false)) return util::TrUtf8(sa::kMsgSearch, "Search");
    if (ctx::GetBool(context, "is_feed_url").value_or(false)) {
        util::Url task_url;
        task_url.Parse(TaskUrl());
        std::string kind;
        if (task_url.valid() && task_url.scheme() == "channel")
            kind = util::TrUtf8(sa::kMsgChannel, "channel");
        else if (task_url.valid() && task_url.scheme() == "playlist")
            kind = util::TrUtf8(sa::kMsgPlaylist, "playlist");
        return sa::Fill(util::TrUtf8(sa::kMsgLoading, "Loading %s"), {kind});
    }
    return util::TrUtf8(sa::kMsgAnalysis, "Analysis");
}

// Sends the remaining properties, the length and possibly a failure, then the closing log line,
// with TaskEnded as the last event.
void Callback::Finish() {
    FlushProperties();
    sa::MediaList found;
    {
        std::lock_guard lock(m_lock);
        found = m_found;
    }
    if (!found.empty()) {
        std::vector<const sa::Media*> all;
        for (const auto& medium : found) all.push_back(medium.get());
        // A duration of 0 means no usable length, and no LENGTH line is sent.
        const double length = sa::TypicalDuration(all);
        if (length != 0) AddResultLine(sa::Notification::LENGTH, ctx::DoubleText(length));
    }
    auto& context = *m_scheduler.Context();
    const int stage = GetWorkStage();
    const auto flag = [&](const char* key) { return ctx::GetBool(context, key).value_or(false); };
    // A failure is declared only for an analysis that was not aborted, is not a feed, and neither
    // announced media nor set no_media. Downloads never get this error.
    if (found.empty() && stage == 0 && !m_scheduler.Combined().IsAborted() && !flag("is_feed_url") &&
        !flag("found_media") && !flag("no_media")) {
        m_scheduler.Own()->Fire();
        std::string chain = ctx::GetProperty(context, "extractors_chain").value_or("?");
        std::string message;
        // No extractor was entered, so the site itself is unsupported; otherwise the message names
        // the extractors that were tried.
        if (chain == "?") {
            message = util::TrUtf8(sa::kMsgUnsupportedSite, "unsupported site URL");
            AddResultLine(sa::Notification::UNSUPPORTED, TaskUrl());
        } else {
            const auto comma = chain.find(',');
            // The first name is dropped when others follow: "a,b,c" is reported as "b,c", and a
            // single "a" stays.
            if (comma != std::string::npos) chain.erase(0, comma + 1);
            message = sa::Fill(util::TrUtf8(sa::kMsgNoVideoFound, "no video found on %s URL"), {chain});
        }
        ReportError(message);
    }
    // The task's own abort marks an error, not a cancel, so after a failure the closing line is
    // "Ready". An aborted live task also ends as "Ready".
    const bool cancelled = m_scheduler.Combined().IsAborted() && !m_scheduler.Own()->IsAborted() &&
                           !flag("live");
    Log(Severity::verbose) << (cancelled ? util::TrUtf8(sa::kMsgCanceled, "Canceled")
                                         : util::TrUtf8(sa::kMsgReady, "Ready"));
    m_scheduler.Events().TaskEnded(m_scheduler.Number(), sa::WorkStage(stage));
}

} // namespace task
