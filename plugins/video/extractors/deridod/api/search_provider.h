// The provider of a Data API search: it runs the search class X on its
// search URL and shows the same search on the site's web results page.
#pragma once

#include "plugins/video/extractors/deridod/api/search.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

// "<web host>/results?search_query=<query>" for a search URL with "query";
// the URL itself otherwise.
util::Url SearchWebUrl(const util::Url& search);

template <typename X> class DeridodSearchProvider final : public ProviderImpl<FeedProvider, X> {
public:
    using ProviderImpl<FeedProvider, X>::ProviderImpl;
    util::Url GetWebUrl() const { return SearchWebUrl(this->url); }
    util::Url GetCanonicalUrl() override { return GetWebUrl(); }
};

} // namespace task::extractor
