// The scan of a text page that no extractor took for the video addresses
// it carries (players, links, addresses inside script strings, their
// slashes possibly written "\/"). One address a page factory takes as a
// video redirects the analysis to it, the page becoming its "referer";
// several make the page a feed, and a page analysed as a feed gets them as
// its entries.
//
// Threads: runs in one worker of the analysis; the factories it asks are
// immutable and the analysis' operations are thread-safe.
#pragma once

#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/callback.h"

namespace task::extractor {

// The candidate addresses of text in the order the three patterns find
// them (absolute, protocol-relative, then, only when withRootRelative,
// root-relative), completed against page and not yet checked.
std::vector<std::string> FindLinkCandidates(const std::string& text, const util::Url& page, bool withRootRelative);

// The job: reads url, then redirects (throwing task::Redirected), reports a
// feed URL or the feed's entries, or reports nothing.
void ScanPageLinks(task::Callback& callback, ctx::MutableImplMT& context, const util::Url& url);
// The same as the analysis' content job, on the task's own context;
// registered at load time.
void ScanPageLinksJob(task::Callback& callback, const util::Url& url);

} // namespace task::extractor
