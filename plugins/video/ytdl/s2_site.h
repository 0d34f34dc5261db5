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

#include "plugins/video/core/json.h"
#include "plugins/video/extractors/manifests/hls_manifest.h"
#include "plugins/video/ytdl/framework/extractors.h"

namespace task::extractor {

// The site's addresses.
std::string S2VideoUrl(const std::string& id);
std::string S2MetadataUrl(const std::string& id);
// "https://<web host>/<type>/<id>"
std::string S2WebFeedUrl(const std::string& type, const std::string& id);

// A whole signed 64-bit decimal number (an optional sign, then digits).
std::optional<int64_t> ParseWholeInt64(const std::string& text);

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
    util::Url GetCanonicalUrl() override;
};

class S2FeedFactory : public FactoryImpl<FeedFactory, S2FeedProvider> {
public:
    S2FeedFactory();
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

} // namespace task::extractor
