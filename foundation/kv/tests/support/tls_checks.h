// What the TLS tests read off a stream: the text of the authentication
// failure a step ends in, and the text a stream delivers. Header only.
#pragma once

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_stream.h"

#include <functional>
#include <string>

namespace kvtest {

// The message of the exception_network_authentication the step throws, or
// "no failure".
inline std::string authenticationFailureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const KV::exception_network_authentication& e) {
        return e.what();
    }
    return "no failure";
}

// Up to n bytes read from the stream (fewer at its end).
inline std::string readText(KV::netStreamBase& stream, std::size_t n) {
    std::string text(n, '\0');
    text.resize(stream.read(text.data(), n));
    return text;
}

} // namespace kvtest
