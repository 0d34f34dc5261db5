// One GET through the plug-in's HTTP worker, waited for on the calling
// thread: the body goes to a sink as it arrives, the final response's
// status line and headers come back with the result. Used by the update
// checks and the managed downloads. Blocks; worker threads only (never the
// HTTP worker's own thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugins/video/inet/http/request.h"

namespace util::abort {
class Abort;
}

namespace extbin {

struct FetchOptions {
    // Refuse any address but https, and redirects to anything else.
    bool https_only = false;
    // Above 0: the transfer is cancelled after this many milliseconds
    // (the result's kind is then 4: the second cancel condition).
    int32_t timeout_ms = 0;
};

// Takes the bytes; false fails the transfer.
using FetchSink = std::function<bool(const char* data, std::size_t size)>;

// Throws exception_aborted once the token fired, std::runtime_error "only
// https addresses are accepted" for an address (or redirect) of another
// scheme when https_only is set, and "the HTTP worker does not run" when the
// request was not taken. Every other outcome is the result.
inet::Result Fetch(const std::string& url, const FetchSink& sink, const util::abort::Abort& abort,
                   const FetchOptions& options = {});

// Whether the address starts with "https://" (any case).
bool IsHttpsAddress(const std::string& url);

// What a transfer that did not complete reports: libcurl's own text for a
// client error, else the result's description.
std::string FailureText(const inet::Result& result);

// The status line without its line end; empty without a response.
std::string StatusLine(const inet::Response& response);

} // namespace extbin
