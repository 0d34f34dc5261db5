// Replies for the loopback HTTP stub of the client tests, written as python
// literals.
#pragma once

#include <cstdio>
#include <string>

namespace upnptest {

// A python bytes literal holding text exactly.
inline std::string pythonBytes(const std::string& text) {
    std::string out = "b'";
    char buffer[8];
    for (unsigned char c : text) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        out += buffer;
    }
    return out + "'";
}

// One stub reply entry: status line, Content-Type and Content-Length, body.
inline std::string replyEntry(const std::string& status, const std::string& body,
                              const std::string& type = "text/xml; charset=\"utf-8\"") {
    std::string head = "HTTP/1.1 " + status + "\r\n";
    if (!type.empty()) head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return "{'raw': " + pythonBytes(head + body) + "}";
}

// A routes literal answering every path with one entry.
inline std::string everyPath(const std::string& entry) {
    return "{'*': [" + entry + "]}";
}

} // namespace upnptest
