/*
 * Scans one downloaded text page for anything shaped like a link and keeps the distinct candidates
 * that a page factory firmly takes as a video. How many remain decides the outcome: none ends
 * silently, one redirects the analysis, several announce the page as a feed, and a page already
 * analysed as a feed gets them as entries instead. The job form takes its context from the
 * callback's scheduler and is handed to the task layer at start-up.
 */
#include "plugins/video/ytdl/sites/link_scanner.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <memory>
#include <unordered_set>

#include "plugins/video/inet/media/media.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/page.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "sdk/service/initquit.h"

namespace task::extractor {

namespace {

const boost::regex& AbsoluteLinks() {
    static const boost::regex pattern(
        R"re(https?:\\?/\\?/[a-z0-9\-_]+\.[a-z0-9\-_\.]+\\?/(?:\\?/|[a-z0-9\-_.~!*'();:@&=+$,?#\[\]])+)re",
        boost::regex::perl | boost::regex::icase);
    return pattern;
}

const boost::regex& ProtocolRelativeLinks() {
    // The match starts at the opening quote, which the caller cuts off again with substr(1).
    static const boost::regex pattern(
        R"re("//[a-z0-9\-_]+\.[a-z0-9\-_\.]+\\?/(?:\\?/|[a-z0-9\-_.~!*'();:@&=+$,?#\[\]])+)re",
        boost::regex::perl | boost::regex::icase);
    return pattern;
}

const boost::regex& RootRelativeLinks() {
    // Group 1 leaves the quote out. A second slash is allowed, so "//h.test/q" matches here as
    // well and is left to the factory check.
    static const boost::regex pattern(R"re("(/[/a-zA-Z0-9\-_.~!*'();:@&=+$,?#\[\]]+))re", boost::regex::perl);
    return pattern;
}

// Every backslash right before a "/" removed.
std::string PlainSlashes(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/')) out += text[i];
    return out;
}

template <typename Take> void EachMatch(const std::string& text, const boost::regex& pattern, const Take& take) {
    for (boost::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) take(*it);
}

bool IsVideoAddress(const std::string& text) {
    util::Url url;
    url.Parse(text);
    // Asked as totally sure, so an address that merely lies on a known domain, such as a channel
    // page, does not count.
    return url.valid() && FindPageProvider(url, true) != nullptr;
}

} // namespace

std::vector<std::string> FindLinkCandidates(const std::string& text, const util::Url& page, bool withRootRelative) {
    std::vector<std::string> found;
    EachMatch(text, AbsoluteLinks(), [&](const boost::smatch& m) { found.push_back(PlainSlashes(m.str())); });
    EachMatch(text, ProtocolRelativeLinks(),
              [&](const boost::smatch& m) { found.push_back(page.scheme() + ":" + m.str().substr(1)); });
    if (withRootRelative) {
        const std::string origin = page.SchemeAndAuthority();
        EachMatch(text, RootRelativeLinks(), [&](const boost::smatch& m) { found.push_back(origin + m.str(1)); });
    }
    return found;
}

void ScanPageLinks(task::Callback& callback, ctx::MutableImplMT& context, const util::Url& url) {
    task::Task job(callback, url);
    job.context = &context;
    std::string page;
    if (!DownloadHtml(job, PageRequest(url), page)) return;

    // Root-relative paths only on a site that an extractor handles.
    util::Url origin;
    origin.Parse(url.SchemeAndAuthority());
    // The path is left out, so the loose answer about the domain is enough.
    const bool handledSite = origin.valid() && FindPageProvider(origin, false) != nullptr;

    std::vector<std::string> links;
    std::unordered_set<std::string> seen;
    for (auto& candidate : FindLinkCandidates(page, url, handledSite)) {
        // The set is asked first, which spares a repeated video the round of factories; escaped
        // and plain spellings of an absolute link already look alike here.
        if (seen.count(candidate) || !IsVideoAddress(candidate)) continue;
        seen.insert(candidate);
        links.push_back(std::move(candidate));
    }
    if (links.empty()) return;

    if (ctx::GetBool(&context, "is_feed_url").value_or(false)) {
        if (!ParseOgTitle(job, page, {})) callback.SetProperty(sa::Property::title, url.PathString());
        ParseOgDescription(job, page, {});
        ParseOgImage(job, page, {});
        sa::MediaList entries;
        for (const auto& link : links) {
            auto media = std::make_shared<sa::Media>();
            ctx::SetStreamsCount(media->props, 0);
            media->props.Set("url", link);
            entries.push_back(std::move(media));
        }
        callback.OnMediaFound(entries);
        return;
    }
    if (links.size() == 1) {
        // Set before Redirect, which leaves by an exception; the feed line below is thus reached
        // with two or more links.
        context.Set("referer", url.ToString());
        callback.Redirect(links.front());
    }
    callback.AddResultLine(sa::Notification::FEED_URL, url.ToString());
}

void ScanPageLinksJob(task::Callback& callback, const util::Url& url) {
    ScanPageLinks(callback, *callback.GetScheduler().Context(), url);
}

namespace {

// The analysis queues the scan for every text page no extractor took.
service_factory_single_t<initquit_from_functions> g_scanPageLinksJob([] { task::SetScanPageLinksJob(&ScanPageLinksJob); },
                                                                     nullptr);

} // namespace

} // namespace task::extractor
