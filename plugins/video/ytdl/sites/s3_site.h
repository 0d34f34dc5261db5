// The third video site's page extractor: the factory that tells the site's
// video addresses apart (and reads a start position from their fragment),
// its provider, and the extractor of one run. A run finds the numeric id
// (from the path, or from the page's canonical link), reads the player
// configuration, then the web page and the simple API description side by
// side, offers the metadata and posts one probe job per progressive
// rendition of the player configuration.
//
// Threads: the factory is immutable; a run lives on one thread, and its two
// side fetches each write one member of the run, read only after both have
// ended (they are launched through LaunchedTasks, whose destructor waits for
// them also when the run unwinds).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

// What "file_codecs" says of one file id.
struct S3FileCodec {
    const char* codec = "";
    int32_t pixFmt = 0;
};

// One run over one video address of the site.
class s3_site : public Extractor {
public:
    using Extractor::Extractor;

    void Run() { ParsePage(); }
    void ParsePage();

    // The codec table of a "file_codecs" object: "av1", "avc", "hevc" in
    // this order, each as itself, "/hdr" and "/sdr"; a later listing of an
    // id replaces an earlier one.
    static std::map<int64_t, S3FileCodec> CodecTable(const util::json::Object& codecs);
    // The member of "thumbs" with the greatest numeric name (the first of
    // equal values); none when no name is a positive number.
    static std::optional<std::string> BestThumbnailName(const util::json::Object& thumbs);

private:
    bool FindIdFromCanonicalLink();
    bool FetchWebPage();
    bool FetchApiXml();
    // The validators of the player request and of the two side fetches.
    bool MarkPlayerFailed(const data::provider::wrapper::Text& response);
    bool Tolerate404(const data::provider::wrapper::Text& response);
    void ReadMetadata(const util::json::Object& video);
    void PostRenditions(const util::json::Object& files, const util::json::Object& codecs);

    std::string m_id;
    std::string m_player;
    std::string m_web;
    bool m_webFetched = false;
    util::XmlNode m_api;
    bool m_playerFailed = false;
    double m_duration = 0;
};

class S3Provider final : public ProviderImpl<PageProvider, s3_site> {
public:
    using ProviderImpl::ProviderImpl;
    // The provider URL with "t=<seconds>s" (rounded half away from zero)
    // added to its query when a start position is set.
    util::Url GetCanonicalUrl() override;
};

class S3Factory : public FactoryImpl<PageFactory, S3Provider> {
public:
    S3Factory();
    // Any address of the site's domain (as https) when not totally sure;
    // otherwise only "/<id>" and ".../video/<id>", as the canonical page.
    std::shared_ptr<PageProvider> Create(util::Url url, bool totallySure) override;
};

} // namespace task::extractor
