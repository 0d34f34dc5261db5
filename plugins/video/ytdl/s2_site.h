// The second video site, read without the outside program: its page factory
// (video addresses of its main and short-link domains, rewritten to the
// canonical video address), the extractor that reads a video's page and
// player metadata in parallel, and its HLS master-playlist reader; its feed
// factory (user, channel and playlist addresses, and the internal feed URL
// that pages through them) with the extractor that describes a feed and
// lists its items through the site's data API.
//
// Threads: factories are immutable; each extractor object lives for one run
// on one thread, its two fetches on threads of their own that have ended
// before the run reads their results or unwinds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/extractors/manifests/hls_manifest.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

// The site's addresses.
std::string S2VideoUrl(const std::string& id);
std::string S2MetadataUrl(const std::string& id);
// "https://<web host>/<type>/<id>"
std::string S2WebFeedUrl(const std::string& type, const std::string& id);

// A whole signed 64-bit decimal number (an optional sign, then digits).
std::optional<int64_t> ParseWholeInt64(const std::string& text);

// One run on a canonical video address ("/video/<id>"): the page and the
// player metadata are fetched at the same time, then the properties, the
// subtitle list, one probe per numbered quality and one per variant of the
// master playlist go to the callback. Every diagnostic is a debug line
// "s2: ...". A failed fetch ends the run with nothing reported; a fetch's
// exception (cancellation, network) and a thread that cannot start pass out
// after every started fetch has ended.
class s2_site : public Extractor {
public:
    s2_site(task::Callback& callback, ctx::MutableImplMT& context, util::Url url);
    void Run() { Extract(); }
    void Extract();

private:
    bool FetchPage();
    bool FetchMetadata();
    void ReportSubtitles(const util::json::Object& metadata);
    void Debug(const std::string& text) const;

    ctx::ContextPtr m_options;
    std::string m_page;
    util::json::Value m_metadata;
};

// Takes "/video/<id>" and "/embed/video/<id>" of the main domain and
// "/<id>" of the short-link domain (any case), as the canonical address of
// the id; any other address of the two domains only when not totally sure,
// unchanged.
class S2PageFactory : public FactoryImpl<PageFactory, ProviderImpl<PageProvider, s2_site>> {
public:
    S2PageFactory();
    std::shared_ptr<PageProvider> Create(util::Url url, bool totallySure) override;
};

class s2_site_hls : public HlsManifest {
public:
    using HlsManifest::HlsManifest;
    std::string SiteName() override;
};

// A feed of the site. The listing runs as a job of its own on the task's
// scheduler, so the first page does not wait for the feed's description.
// Failed requests report through the page fetch and end the step.
class s2_site_feed : public Extractor {
public:
    s2_site_feed(task::Callback& callback, ctx::MutableImplMT& context, util::Url url);
    void Run() { Describe(); }
    // A web feed address: its listing is posted, then its own description
    // is read. An internal feed URL: the page it names is listed.
    void Describe();
    // Lists the page of the internal feed URL.
    void ListItems();

private:
    void PostListing(const util::Url& internal);
};

class S2FeedProvider : public ProviderImpl<FeedProvider, s2_site_feed> {
public:
    using ProviderImpl::ProviderImpl;
    // An internal feed URL is shown as the web address of its "type" and
    // "id" (the playlist address without a known type).
    util::Url GetCanonicalUrl() override;
};

// Takes the main domain's user, channel and playlist addresses (http or
// https, rewritten to the web feed address) and its internal feed URLs
// (scheme "playlist", unchanged).
class S2FeedFactory : public FactoryImpl<FeedFactory, S2FeedProvider> {
public:
    S2FeedFactory();
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

} // namespace task::extractor
