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
    TAM_LIBRARY_ENTRY(psl_is_public_suffix2)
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

// Labels of letters, digits, '-' and '_' (and the bytes of a UTF-8 name),
// none of them empty: a host that could carry a cookie attribute (";", "="),
// a blank, a control byte or a NUL is no host.
bool host_name(const std::string& host) {
    std::size_t label = 0;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || byte >= 0x80;
        if (!plain) return false;
        ++label;
    }
    return label != 0;
}

} // namespace

std::string RegistrableDomain(const std::string& host) {
    if (ip_literal(host)) return host;
    if (!host_name(host)) return {};
    psl_api& api = psl();
    if (!api.list) return host;
    const char* domain = api.psl_registrable_domain(api.list, host.c_str());
    if (domain) return domain;
    // A suffix the list names ("co.uk", "com") belongs to no one; a name
    // the list does not know ("localhost") is a host of its own.
    const int listed = api.psl_is_public_suffix2(api.list, host.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE);
    return listed ? std::string() : host;
}

} // namespace inet
