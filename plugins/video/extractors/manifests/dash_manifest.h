// The DASH manifest reader: the representations of a manifest's first
// period (through messages::ReadManifest, the one MPD reader) made media
// descriptions, each carrying its representation whole in a "dash://" URL.
// dash_manifest_standalone hands them to the analysis for probing.
//
// Threads: an object reads one manifest in the calling thread and is not
// shared; reports go through the task's callback, which locks for itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/feeds/messages/dash.pb.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

class dash_manifest : public Extractor {
public:
    using Validator = std::function<bool(const data::provider::wrapper::Text& response)>;
    dash_manifest(task::Callback& callback, ctx::MutableImplMT& context, util::Url url);

    // Fetches the manifest (a reply outside 2xx goes to validator when there
    // is one) and reads it. A failed fetch has been reported and delivers
    // nothing; cancellation passes out.
    void Run(Validator validator);

    // The description of one representation; empty, with a warning line,
    // when it cannot be described. A subclass that extends it calls this
    // first.
    virtual std::shared_ptr<sa::Media> Parse(const dash::Representation& representation);
    // The descriptions Parse made, in manifest order; called once when there
    // is at least one.
    virtual void Deliver(std::vector<std::shared_ptr<sa::Media>>& media) = 0;

    // Reads a fetched manifest: a reading error is one warning line and
    // nothing is delivered. The addresses of each representation are
    // resolved (its BaseURL against the manifest's URL, its segment
    // addresses against the resolved BaseURL); one with an address that is
    // not http or https is skipped with a debug line.
    void ReadDocument(const util::XmlNode& root);

protected:
    util::Url url;
};

class dash_manifest_standalone final : public dash_manifest {
public:
    using dash_manifest::dash_manifest;

    // One probe job per description, then their number added to the task's
    // "expected_clips_count".
    void Deliver(std::vector<std::shared_ptr<sa::Media>>& media) override;
};

// The job of a DASH manifest the analysis met: the standalone reader run on
// the address, in the task of callback.
void ReadStandaloneDashManifest(task::Callback& callback, const util::Url& address);

// The representation with its addresses resolved against the manifest's
// URL; false, with the offending address in rejected, when one of them is
// not http or https.
bool ResolveRepresentation(dash::Representation& representation, const std::string& manifest_url,
                           std::string& rejected);

} // namespace task::extractor
