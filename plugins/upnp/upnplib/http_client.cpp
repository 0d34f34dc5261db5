/*
 * Changes the caller's request in place, overwriting its five flags but keeping a jar already set,
 * so requests given one jar share its cookies.
 */
#include "plugins/upnp/upnplib/http_client.h"

#include "foundation/kv/net/cookie_jar.h"
#include "foundation/kv/net/http_request.h"

#include <memory>

namespace KV::UPnP {

void useClientOptions(KV::httpRequest& request) {
    if (!request.cookies) request.cookies = std::make_shared<KV::cookieJar>(true);
    request.resendUnanswered = false;
    request.statusNeedsHttp = false;
    request.useCallerProxy = true;
    request.distinctAgentTokens = true;
    request.strictRedirects = true;
}

} // namespace KV::UPnP
