/*
 * Refines a stream map in place: single-substream media of a live video leave it, probed media
 * replace the described ones, and declared frame rates are adjusted from measured ones. The sign
 * carries the state: a negative number is declared, a positive one measured. CorrectFrameRates
 * therefore belongs after ProbeStreams, which supplies the positive rates it learns from.
 * AnalysisProber and TaskPool hold references to the analysis and the scheduler, so both must
 * outlive the functions they return.
 */
#include "plugins/video/extractors/deridod/refine.h"

#include <cmath>
#include <exception>
#include <map>
#include <vector>

#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/extractors/formats/stream_formats.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/medium_job.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace task::extractor::deridod_page {

namespace {

using util::log::Severity;

std::string OneLine(const sa::Media& media) {
    return cr::mdesc::MediaSummary().Describe(media, false, ", ");
}

ctx::MutableImpl* FirstVideo(sa::Media& media) {
    for (auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == 0) return &stream;
    return nullptr;
}

// The stream numbers the site declares (stored negated).
constexpr const char* kDeclaredStreamNumbers[] = {"bitrate", "framerate", "width", "height", "channels", "sample_rate"};

bool Declared(const ctx::Context& stream, const char* key) {
    const auto value = ctx::GetDouble(stream, key);
    return value && *value < 0;
}

// The one stream of a kind, or none when there are none or several.
ctx::MutableImpl* OnlyOfKind(sa::Media& media, int kind) {
    ctx::MutableImpl* found = nullptr;
    for (auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == kind) {
            // A second match makes the pairing of probed and declared streams ambiguous, so the
            // caller gets nullptr and skips this kind.
            if (found) return nullptr;
            found = &stream;
        }
    return found;
}

} // namespace

// The medium job lays the description's values over the probed ones, so a
// declared number would hide the one measured, and the frame-rate
// correction would never see a measured rate. The probe is given the
// description without its streams' declared numbers; those it did not
// measure are put back afterwards.
Prober AnalysisProber(task::Callback& analysis) {
    return [&analysis](const std::shared_ptr<sa::Media>& media) {
        // The numbers are erased from a copy, because the declared values are read from media
        // again after the probe.
        auto bare = std::make_shared<sa::Media>(*media);
        for (auto& stream : bare->streams)
            for (const char* key : kDeclaredStreamNumbers)
                if (Declared(stream, key)) stream.Erase(key);
        auto probed = task::MediumJob(analysis, bare).Probe();
        for (int kind : {0, 1}) {
            auto* target = OnlyOfKind(*probed, kind);
            auto* declared = OnlyOfKind(*media, kind);
            if (!target || !declared) continue;
            for (const char* key : kDeclaredStreamNumbers) {
                std::string value;
                // The text is copied with its sign, so a number put back, such as "-1280", still
                // reads as declared.
                if (Declared(*declared, key) && !target->Has(key) && declared->Get(key, value)) target->Set(key, value);
            }
        }
        return probed;
    };
}

Poster TaskPool(task::Scheduler& scheduler) {
    return [&scheduler](std::function<void()> job) { scheduler.Post(std::move(job)); };
}

void DropLiveDash(StreamMap& streams, const ctx::Context& context, const LogLine& log) {
    // An unset "live" is treated like false: the map stays as it is.
    if (ctx::GetLive(context) != std::optional<bool>(true)) return;
    StreamMap kept;
    for (auto& [itag, media] : streams) {
        // Media with both video and audio stay, and so do those with no such substream described
        // yet.
        if (ctx::CountAudioVideoStreams(*media) == 1) {
            log(Severity::debug, "ignored DASH live: " + OneLine(*media));
            continue;
        }
        kept.emplace(itag, media);
    }
    streams.swap(kept);
}

void ProbeStreams(StreamMap& streams, const Prober& probe, const Poster& post, const LogLine& log) {
    PoolJobs<std::shared_ptr<sa::Media>> jobs(post);
    // Each job shares ownership of its medium but holds probe by reference; the destructor of jobs
    // waits for the started ones if a later Start throws.
    for (auto& entry : streams) jobs.Start([&probe, media = entry.second] { return probe(media); });
    for (auto& future : jobs.Futures()) future.wait();
    std::vector<int32_t> failed;
    auto future = jobs.Futures().begin();
    for (auto& [itag, media] : streams) {
        try {
            // The n-th future belongs to the n-th map entry. The increment happens before get()
            // can throw, so a failed probe does not shift the pairing. A job destroyed without
            // running throws std::future_error here and is handled like a failed probe.
            if (auto probed = (future++)->get()) media = probed;
        } catch (const std::exception& e) {
            log(Severity::warning, "omitting stream " + OneLine(*media) + ": " + e.what());
            failed.push_back(itag);
        }
    }
    // Erasing waits until the loop above has ended, since removing the current entry there would
    // invalidate its iterator.
    for (int32_t itag : failed) streams.erase(itag);
}

void CorrectFrameRates(StreamMap& streams) {
    // declared whole rate -> (measured rate, its text)
    std::multimap<int32_t, std::pair<double, std::string>> measured;
    for (auto& [itag, media] : streams) {
        auto* video = FirstVideo(*media);
        if (!video) continue;
        auto rate = ctx::GetDouble(*video, "framerate");
        auto declaredItag = GetItag(*media);
        if (!rate || !(*rate > 0) || !declaredItag) continue;
        // The probed stream may hold only its measured rate, so the declared one is derived afresh
        // from the itag on an empty medium.
        sa::Media nominal;
        SetItag(nominal, *declaredItag);
        DescribeFormat(nominal);
        auto* nominalVideo = FirstVideo(nominal);
        if (!nominalVideo) continue;
        if (auto declared = ctx::GetDouble(*nominalVideo, "framerate"))
            measured.emplace(int32_t(std::fabs(*declared)),
                             std::make_pair(*rate, ctx::GetStringOr(*video, "framerate", "")));
    }
    for (auto& [itag, media] : streams) {
        auto* video = FirstVideo(*media);
        if (!video) continue;
        auto rate = ctx::GetDouble(*video, "framerate");
        if (!rate || !(*rate < 0)) continue;
        std::map<double, std::string> values; // distinct, ascending
        auto [first, last] = measured.equal_range(int32_t(std::fabs(*rate)));
        for (auto it = first; it != last; ++it) values.emplace(it->second);
        if (values.empty()) continue;
        // Repeated rates count once, and an even count takes the upper middle. Measured 24, 25, 25
        // and 30 give the distinct values 24, 25, 30; index 3 / 2 = 1 picks 25, so a declared
        // "-30" becomes "-25" with "30" kept beside it.
        const auto& median = *std::next(values.begin(), std::ptrdiff_t(values.size() / 2));
        // The old text has to be read before RemoveFramerate clears it.
        std::string declared = ctx::GetStringOr(*video, "framerate", "");
        ctx::RemoveFramerate(*video);
        video->Set("framerate", "-" + median.second);
        // The old declared rate stays as an alternative value.
        ctx::SetUnique(*video, "framerate", declared.substr(declared.rfind('-') == 0 ? 1 : 0));
    }
}

} // namespace task::extractor::deridod_page
