// DASH Representations as the plug-in carries them: read from an MPD
// document, and carried inside a "dash" stream URL whose "manifest"
// parameter is the Base64 of the message. Pure functions; any thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/feeds/messages/dash.pb.h"

namespace messages {

// A manifest that breaks the reader's rules; what() is the reason.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One Representation per Representation element of the first Period, in
// document order. root is the MPD element. Throws ManifestError.
std::vector<dash::Representation> ReadManifest(const util::XmlNode& root);

// "dash://?manifest=<Base64>", every character of the Base64 text but
// letters and digits percent-encoded.
std::string DashUrl(const dash::Representation& representation);
// The Representation of a "dash" URL; none when the parameter is missing or
// does not decode or parse.
std::optional<dash::Representation> RepresentationOfUrl(const std::string& url);

// The length in seconds: duration in units of the time line's timescale;
// 0 when the duration is not positive.
double RepresentationSeconds(const dash::Representation& representation);

} // namespace messages
