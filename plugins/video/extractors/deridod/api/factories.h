// The feed factories of the main site's Data API family: the plug-in's
// "channel://" and "playlist://" items on the site's domain, and the
// channel pages of the site's web and embed domains, normalised to
// "/channel/<id>", "/user/<name>" or "/@<handle>" on the web host.
//
// Threads: the factories are immutable and asked from any analysis thread.
#pragma once

#include <memory>

#include "plugins/video/extractors/deridod/api/channel.h"
#include "plugins/video/extractors/deridod/api/explorers.h"

namespace task::extractor {

class DeridodChannelItemsFactory : public FactoryImpl<FeedFactory, DeridodChannelItemsProvider> {
public:
    DeridodChannelItemsFactory();
    // "channel://<site domain>...", unchanged.
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

class DeridodPlaylistItemsFactory : public FactoryImpl<FeedFactory, DeridodPlaylistItemsProvider> {
public:
    DeridodPlaylistItemsFactory();
    // "playlist://<site domain>...", unchanged.
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

class DeridodChannelFactory : public FactoryImpl<FeedFactory, ProviderImpl<FeedProvider, deridod_channel>> {
public:
    DeridodChannelFactory();
    // An http or https channel address of the site's domains, normalised.
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

} // namespace task::extractor
