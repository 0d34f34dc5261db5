// The libcurl the plug-in's HTTP code calls: the system's library (opened by
// soname on first use), or an outside one the user chose, bound once before
// the first transfer. Every
// libcurl call of the worker and the cookie helpers goes through Curl(),
// which settles the choice; after that it no longer changes, so all
// transfers of one run use one library.
//
// The outside library is opened into a link-map namespace of its own
// (dlmopen with LM_ID_NEWLM): a user's libcurl.so.4 carries the system
// library's soname, and a plain dlopen would hand back the system's copy.
//
// Threads: any. One mutex guards the binding record; it is held only to read
// or settle the choice, never during a libcurl call.
#pragma once

#include <curl/curl.h>

#include <string>

namespace inet {

// The 20 entries, in the order they are looked up.
struct CurlApi {
    curl_version_info_data* (*version_info)(CURLversion);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_reset)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    CURLcode (*easy_pause)(CURL*, int);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLSH* (*share_init)();
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
    CURLSHcode (*share_cleanup)(CURLSH*);
    void (*slist_free_all)(struct curl_slist*);
    char* (*version)();
};

// The library in use; settles the choice. The multi wake-up is not among
// the 20 entries: it is the system library's, or the outside library's own
// when it has one (7.68 and later), else null. Without an outside library
// both open the system's, and throw std::runtime_error ("Video web access
// needs libcurl.so.4: <why>") when it is missing.
const CurlApi& Curl();
using MultiWakeup = CURLMcode (*)(CURLM*);
MultiWakeup CurlMultiWakeup();

// The system library's calls that are always its own, whatever is bound:
// header lists and forms are built by it (an outside library only reads
// them), and the about page names its release. Throws as Curl() does.
struct SystemCurlCalls {
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_formfree) formfree;
    decltype(&::curl_version) version;
};
const SystemCurlCalls& SystemCurl();

// Binds the shared object at path when nothing is settled yet: true when an
// outside library is bound afterwards. A failure leaves the system library
// in use and its reason in ExternalLibcurlError(); once settled, a further
// call changes nothing and answers whether a library is bound.
bool LoadExternalLibcurl(const std::string& path);
std::string ExternalLibcurlError();
bool ExternalLibcurlBound();

// A further symbol of the bound outside library, null without one. For the
// tests' stub libraries.
void* ExternalLibcurlSymbol(const char* name);

} // namespace inet
