// The HTTP request model: what a caller hands to inet::Manager::Submit, the
// handlers through which the worker answers, and the response and result
// records it fills.
//
// Threads: a request is built on any thread and copied by Submit. Every
// handler operation runs on the HTTP worker thread; the caller keeps its
// handler objects alive until OnResult (the worker only holds them weakly),
// and handlers must not block for long, since all transfers share one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/video/core/abort.h"

struct curl_httppost;

namespace inet {

class Response;
class Result;

// Asked once when the worker takes the request; false: not started (kind 2).
class PrepareHandler {
public:
    virtual ~PrepareHandler() = default;
    virtual bool OnPrepare() = 0;
};

// Last adjustment of the easy handle after every option was set; false: not
// started (kind 1, "Request initialization error").
class TuneHandler {
public:
    virtual ~TuneHandler() = default;
    virtual bool OnTune(void* easy) = 0;
};

// Transfer counters, also while paused. abort ends the transfer with a
// library error; resume lifts a pause the sink asked for.
class ProgressHandler {
public:
    virtual ~ProgressHandler() = default;
    virtual void OnProgress(int64_t dl_total, int64_t dl_now, int64_t ul_total, int64_t ul_now, bool& abort,
                            bool& resume) = 0;
};

// The request body. Size is asked once during set-up; Read answers the
// count written into buffer, 0 at the end of the body.
class IPostData {
public:
    virtual ~IPostData() = default;
    virtual uint64_t Read(void* buffer, uint64_t room) = 0;
    virtual int64_t Size() = 0;
};

// The response body. Write answers the count taken (anything but size fails
// the transfer); setting pause suspends the transfer until a progress call
// sets resume, and the piece is offered again then. Finish runs once after a
// transfer that ended without library error; false: "Write completion error".
class IGetData {
public:
    virtual ~IGetData() = default;
    virtual uint64_t Write(const void* data, uint64_t size, bool& pause) = 0;
    virtual bool Finish() = 0;
};

// Exactly once per request the worker took from the queue.
class ResultHandler {
public:
    virtual ~ResultHandler() = default;
    virtual void OnResult(const Result& result) = 0;
};

// At most once, when the response headers are complete: before the first
// Write, or when a transfer that delivered no body ends.
class InfoHandler {
public:
    virtual ~InfoHandler() = default;
    virtual void OnInfo(const Response& response) = 0;
};

// A multipart form for method 3, freed with its last holder.
struct Form {
    curl_httppost* first = nullptr;
    curl_httppost* last = nullptr;
    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form();
};

// Whether a text may go into a request header as it is: it holds no control
// character but TAB. A CR or LF would end the line and start one of the
// text's own; the library sends such a value unchanged.
bool IsHeaderText(std::string_view text);

// 0 "none", 1 "HTTP", 2 "SOCKS4", 3 "SOCKS4a", 4 "SOCKS5", 5 "SOCKS5h"; any
// other value acts as HTTP.
inline constexpr int kProxyNone = 0;

struct Request {
    int32_t method = 0; // 0 GET, 1 POST of post_data, 2 HEAD, 3 multipart form POST
    std::string url;
    std::shared_ptr<PrepareHandler> prepare;
    std::shared_ptr<TuneHandler> tune;
    std::shared_ptr<ProgressHandler> progress;
    std::vector<std::shared_ptr<CanceledHandler>> cancel;
    std::shared_ptr<IPostData> post_data;
    std::shared_ptr<IGetData> get_data;
    std::shared_ptr<ResultHandler> result;
    std::shared_ptr<InfoHandler> info;
    // "Set-Cookie:" header lines or cookie-file lines for the cookie engine.
    std::vector<std::string> cookies;
    std::string referer; // empty: the previous URL is sent on redirects
    std::string user_agent;
    std::vector<std::string> headers; // complete lines, sent in order
    bool accept_encoding = true;
    std::string range;              // "first-" or "first-last"
    int32_t zero_speed_timeout = 0; // seconds; above 0: connect time-out and stall limit
    int32_t max_speed = 0;          // bytes per second; above 0: cap both ways
    int32_t proxy_type = kProxyNone;
    std::string proxy_server;
    int32_t proxy_port = 80;
    std::string proxy_user; // empty: no proxy authentication
    std::string proxy_password;
    std::shared_ptr<Form> form;
};

class Response {
public:
    // The final response's raw lines with their line ends; restarted at every
    // status line, so after redirects only the last response's remain.
    std::vector<std::string> headers;
    std::string content_type;
    std::string effective_url;
    int32_t status = 0;
    int64_t content_length = -1; // -1: undetermined
};

class Result : public Response {
public:
    // 0 completed (any status), 1 failed (message), 2 refused by prepare,
    // 3 + i canceled by the i-th cancel condition.
    int32_t kind = 1;
    std::string message;
    std::shared_ptr<IPostData> post_data;
    std::shared_ptr<IGetData> get_data;
    int32_t curl_code = 0;

    // "success (206)", "server error (404) from host", "client error: text",
    // "prepare failed", "canceled (0)", "unexpected result".
    std::string ToString() const;
};

} // namespace inet
