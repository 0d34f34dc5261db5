// The public suffix library is opened on first use: only the paste of
// cookies needs it, and a start should not map it.
#include "plugins/video/inet/ui/registrable_domain.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include "platform/system/shared_library.h"

namespace inet {

namespace {

struct psl_api {
    platform::shared_library library{"libpsl.so.5", "Cookie domains"};
    TAM_LIBRARY_ENTRY(psl_latest)
    TAM_LIBRARY_ENTRY(psl_builtin)
    TAM_LIBRARY_ENTRY(psl_registrable_domain)
    // The system's list when it reads, else the one built into the library
    // (older, but better than none). Kept for the process: lookups only read
    // it, so any thread may share it.
    const psl_ctx_t* list = nullptr;

    psl_api() {
        if (!library.loaded()) return;
        list = psl_latest(nullptr);
        if (!list) list = psl_builtin();
    }
};

psl_api& psl() {
    static psl_api api;
    return api;
}

bool ip_literal(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

} // namespace

std::string RegistrableDomain(const std::string& host) {
    // A NUL inside would cut the host short for the library.
    if (host.empty() || host.find('\0') != std::string::npos || ip_literal(host)) return host;
    psl_api& api = psl();
    if (!api.list) return host;
    const char* domain = api.psl_registrable_domain(api.list, host.c_str());
    return domain ? std::string(domain) : host;
}

} // namespace inet
