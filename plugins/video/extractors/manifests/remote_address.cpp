/*
 * Parses the text and accepts only a valid http or https URL that names a host.
 */
#include "plugins/video/extractors/manifests/remote_address.h"

#include "plugins/video/core/text/url.h"

namespace task::extractor {

bool IsRemoteAddress(const std::string& address) {
    util::Url url;
    url.Parse(address);
    return url.valid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().empty();
}

} // namespace task::extractor
