// The binding record of the outside libcurl and the choice between it and
// the system library.
#include "plugins/video/inet/http/curl_binding.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "platform/system/shared_library.h"

namespace inet {

namespace {

constexpr const char* kNames[] = {
    "curl_version_info",  "curl_easy_init",        "curl_easy_setopt",         "curl_easy_cleanup",
    "curl_easy_getinfo",  "curl_easy_reset",       "curl_easy_strerror",       "curl_easy_pause",
    "curl_multi_init",    "curl_multi_add_handle", "curl_multi_remove_handle", "curl_multi_poll",
    "curl_multi_perform", "curl_multi_cleanup",    "curl_multi_info_read",     "curl_share_init",
    "curl_share_setopt",  "curl_share_cleanup",    "curl_slist_free_all",      "curl_version",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) * sizeof(void*) == sizeof(CurlApi));

// The system's libcurl, opened by soname on first use: a start that makes no
// transfer maps none of it (nor its TLS, LDAP and SASL libraries).
struct SystemLibcurl {
    platform::shared_library library{"libcurl.so.4", "Video web access"};
    CurlApi table{};
    MultiWakeup wakeup = library.bind<MultiWakeup>("curl_multi_wakeup");
    SystemCurlCalls calls{library.bind<decltype(&::curl_slist_append)>("curl_slist_append"),
                          library.bind<decltype(&::curl_slist_free_all)>("curl_slist_free_all"),
                          library.bind<decltype(&::curl_formfree)>("curl_formfree"),
                          library.bind<decltype(&::curl_version)>("curl_version")};
    SystemLibcurl() {
        void* entries[sizeof(kNames) / sizeof(kNames[0])] = {};
        for (std::size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
            entries[i] = library.bind<void*>(kNames[i]);
        std::memcpy(&table, entries, sizeof(table));
    }
};

// Throws std::runtime_error ("Video web access needs libcurl.so.4: ...")
// when the library is missing or incomplete.
const SystemLibcurl& System() {
    static const SystemLibcurl system;
    system.library.check();
    return system;
}

struct Binding {
    std::mutex lock; // guards every member below
    void* library = nullptr;
    bool settled = false;
    CurlApi table{};
    MultiWakeup wakeup = nullptr;
    std::string error;
};

Binding& binding() {
    // Never destroyed: transfers may still run while the module's statics go.
    static Binding* b = new Binding;
    return *b;
}

std::string last_dlerror(const char* fallback) {
    const char* text = ::dlerror();
    return text ? text : fallback;
}

} // namespace

const CurlApi& Curl() {
    Binding& b = binding();
    std::lock_guard lock(b.lock);
    b.settled = true;
    return b.library ? b.table : System().table;
}

MultiWakeup CurlMultiWakeup() {
    Binding& b = binding();
    std::lock_guard lock(b.lock);
    b.settled = true;
    return b.library ? b.wakeup : System().wakeup;
}

const SystemCurlCalls& SystemCurl() {
    return System().calls;
}

bool LoadExternalLibcurl(const std::string& path) {
    Binding& b = binding();
    std::lock_guard lock(b.lock);
    if (b.settled) return b.library != nullptr;
    b.settled = true;
    ::dlerror();
    void* library = ::dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        b.error = last_dlerror("Unspecified error");
        return false;
    }
    void* entries[sizeof(kNames) / sizeof(kNames[0])] = {};
    entries[0] = ::dlsym(library, kNames[0]);
    if (entries[0]) {
        // Asking for the sixth record: a library older than 7.66 answers
        // with a smaller age.
        auto version_info = reinterpret_cast<curl_version_info_data* (*)(CURLversion)>(entries[0]);
        const curl_version_info_data* info = version_info(static_cast<CURLversion>(5));
        if (!info || info->age < 5) {
            b.error = std::string("libcurl: ") + (info && info->version ? info->version : "") + " < 7.66";
            ::dlclose(library);
            return false;
        }
    }
    for (std::size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
        ::dlerror();
        if (!entries[i]) entries[i] = ::dlsym(library, kNames[i]);
        if (!entries[i]) {
            b.error = last_dlerror("undefined symbol");
            ::dlclose(library);
            return false;
        }
    }
    static_assert(std::is_trivially_copyable_v<CurlApi>);
    std::memcpy(&b.table, entries, sizeof(b.table));
    b.wakeup = reinterpret_cast<MultiWakeup>(::dlsym(library, "curl_multi_wakeup"));
    b.library = library;
    b.error.clear();
    return true;
}

std::string ExternalLibcurlError() {
    Binding& b = binding();
    std::lock_guard lock(b.lock);
    return b.error;
}

bool ExternalLibcurlBound() {
    Binding& b = binding();
    std::lock_guard lock(b.lock);
    return b.library != nullptr;
}

void* ExternalLibcurlSymbol(const char* name) {
    Binding& b = binding();
    std::lock_guard lock(b.lock);
    return b.library ? ::dlsym(b.library, name) : nullptr;
}

} // namespace inet
