// One transfer on the worker: the easy handle's options in their order, the
// callbacks that fill the response and feed the sinks, and the
// classification of a finished transfer into a result. Worker thread only.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "plugins/video/inet/http/manager.h"

namespace inet::transfer {

// What every set-up reads of the worker.
struct Context {
    CURLSH* share = nullptr;
    bool cookie_sharing = false;
    // The tests' connect-to list and added CA file.
    std::vector<std::string> connect_to;
    std::string ca_file;
};

// The system trust store.
inline constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr const char* kSystemCaPath = "/etc/ssl/certs";

// Creates and configures task.easy. False when any option failed or tune
// answered false; the handle is then cleaned up and task.easy null again.
// The connect-to list must outlive the handle: it is kept in list.
bool SetUp(Task& task, const Context& context, std::shared_ptr<curl_slist>& list);

// Fills the response once: URL, type, status and length, then OnInfo.
void CompleteHeaders(Task& task);

// The result of a transfer the multi handle reported; done is false for a
// message other than "done". Calls Finish where the table asks for it.
Result Classify(Task& task, bool done, CURLcode code);

// The response as far as received, for a result that ends a transfer early
// (a cancel condition, shut-down).
Result PartialResult(const Task& task, int32_t kind, std::string message);

// An information line of the cookie engine with the cookie's value replaced.
std::string MaskCookieValues(std::string text);
// Text with the user-info of every URL in it replaced.
std::string MaskUrlUserInfo(std::string text);

} // namespace inet::transfer
