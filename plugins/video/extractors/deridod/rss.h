// The site's Atom feeds of a channel's, a user's or a playlist's latest
// uploads, read without the Data API: the feed's own title, author and
// channel go to the analysis, and each entry becomes a feed item pointing
// at its watch page.
//
// The document is parsed without network access, entities or a DTD.
//
// Threads: a record lives for one run on one scheduler worker; the analysis
// takes its own locks.
#pragma once

#include <string>

#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

class deridod_rss : public Extractor {
public:
    // The feed kinds: the value is the key of the feed URL's query.
    enum Kind : int { playlist = 0, channel = 1, user = 2 };

    using Extractor::Extractor;

    // The feed URL of a kind and an id; another kind throws
    // std::logic_error "unknown RSS type: <kind>".
    static util::Url FeedUrl(int kind, const std::string& id);

    // Fetches the feed, offers its properties and hands its entries (maybe
    // none) to the analysis; a failed fetch reports nothing.
    void Run();

    // Posts the job that reads the feed of kind and id with the
    // scheduler's analysis and context; returns at once.
    static void Post(task::Scheduler& scheduler, int kind, const std::string& id);
};

} // namespace task::extractor
