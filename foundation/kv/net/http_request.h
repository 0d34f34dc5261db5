// The HTTP client connection of the general library. So far it holds only the
// errors that HTTP code throws; callers catch every HTTP protocol failure as
// KV::httpRequest::error.
#pragma once

#include <stdexcept>
#include <string>

namespace KV {

class httpRequest {
public:
#define KV_DECLARE_HTTP_ERROR(name, base, text)                                                              \
    class name : public base {                                                                               \
    public:                                                                                                  \
        name() : base(text) {}                                                                               \
        explicit name(const std::string& message) : base(message) {}                                         \
        explicit name(const char* message) : base(message) {}                                                \
    };

    // Texts built from a reply are its reason phrase, a blank and the status
    // code in parentheses: "Not Found (404)".
    KV_DECLARE_HTTP_ERROR(error, std::runtime_error, "HTTP error")
    KV_DECLARE_HTTP_ERROR(bad_url, error, "invalid URL")
    KV_DECLARE_HTTP_ERROR(invalid_reply, error, "invalid server response")
    KV_DECLARE_HTTP_ERROR(bad_request, error, "Bad Request (400)")
    KV_DECLARE_HTTP_ERROR(auth_error, error, "authentication failure")
    KV_DECLARE_HTTP_ERROR(method_not_allowed, error, "Method Not Allowed (405)")

#undef KV_DECLARE_HTTP_ERROR

    // "reason (code)", the text of an error built from a reply.
    static std::string replyErrorText(const std::string& reason, unsigned code) {
        return reason + " (" + std::to_string(code) + ")";
    }
};

} // namespace KV
