// The plug-in's product token in the User-Agent of its HTTP requests. The
// plug-in links its own copy of the network library, so this is the only
// token its requests carry.
#include "foundation/kv/net/http_request.h"

namespace {

const KV::userAgentPart upnpUserAgent("tamberlyne/2.x", 0.0);

} // namespace
