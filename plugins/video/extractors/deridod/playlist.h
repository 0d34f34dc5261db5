// Playlist addresses of the video site: any address on the site's web,
// short-link or embed domain whose query names "list" becomes the canonical
// playlist address, and its extraction yields one feed item for the whole
// playlist, looked up through the Data API (title, channel and the
// plug-in's playlist item URL). The entries are listed later, when the item
// is opened.
//
// Threads: the factory is immutable and may be asked from any analysis
// thread; an extractor lives for one run on one thread.
#pragma once

#include <memory>
#include <string>

#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

class deridod_playlist : public Extractor {
public:
    using Extractor::Extractor;
    // Looks the playlist named by "list" up and hands the feed item to the
    // analysis, with the playlist's properties applied to the analysed
    // feed; a playlist the Data API does not return gives nothing.
    void Run();
};

class DeridodPlaylistFactory : public FactoryImpl<FeedFactory, ProviderImpl<FeedProvider, deridod_playlist>> {
public:
    DeridodPlaylistFactory();
    // http or https, a host of the site's domains, and "list" in the query:
    // the provider of the canonical playlist address; otherwise none.
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

} // namespace task::extractor
