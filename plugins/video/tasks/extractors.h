// The extractor factories that the analysis asks, in registration order:
// feed factories (channels, playlists, searches) and page factories (one
// video page). A factory that takes a URL gives a provider for it, which
// runs on the task's callback.
#pragma once

#include <memory>
#include <string>

#include "plugins/video/core/text/url.h"
#include "sdk/service/service.h"

namespace task {
class Callback;
}

namespace task::extractor {

class FeedProvider {
public:
    virtual ~FeedProvider() = default;
    virtual util::Url CanonicalUrl() = 0;
    virtual util::Url NormalizedUrl() = 0;
    // Reports the feed's items through callback.
    virtual void Run(task::Callback& callback) = 0;
};

class PageProvider {
public:
    virtual ~PageProvider() = default;
    virtual util::Url CanonicalUrl() = 0;
    // The page URL with the start position.
    virtual std::string ComposeUrl() = 0;
    virtual double GetPosition() = 0;
    virtual void SetPosition(double seconds) = 0;
    virtual void Run(task::Callback& callback) = 0;
};

class FeedFactory : public service_base {
    TAM_SERVICE_INTERFACE(FeedFactory, service_base,
                          {0xB374326B, 0x915D, 0x4A97, {0x91, 0x67, 0x79, 0x0E, 0x27, 0xBB, 0xA2, 0xE2}})
public:
    // 3.
    virtual std::string Name() = 0;
    // 4. A provider for the URL, or none.
    virtual std::shared_ptr<FeedProvider> Test(const util::Url& url) = 0;
};

class PageFactory : public service_base {
    TAM_SERVICE_INTERFACE(PageFactory, service_base,
                          {0xBE1C40E0, 0x77D0, 0x418D, {0x83, 0x95, 0xFC, 0x5F, 0xE3, 0x5C, 0x4A, 0xB6}})
public:
    // 3.
    virtual std::string Name() = 0;
    // 4. With sure set, answers only when totally sure of the URL.
    virtual std::shared_ptr<PageProvider> Test(const util::Url& url, bool sure) = 0;
};

// The first factory's provider, in registration order; name receives that
// factory's display name.
std::shared_ptr<FeedProvider> FindFeedProvider(const util::Url& url, bool sure, std::string* name = nullptr);
std::shared_ptr<PageProvider> FindPageProvider(const util::Url& url, bool sure, std::string* name = nullptr);

} // namespace task::extractor
