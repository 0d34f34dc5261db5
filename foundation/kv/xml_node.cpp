#include "foundation/kv/xml_node.h"

#include "foundation/kv/exceptions.h"

namespace KV {

xmlNode& xmlNode::addChild() {
    return children.emplace_back();
}

void xmlNode::escapeText(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
}

void xmlNode::writeElement(std::string& out) const {
    if (name.empty()) throw invalid_input();
    std::string escaped;
    out += '<';
    out += name;
    for (const auto& [attributeName, value] : attributes) {
        const std::size_t start = attributeName.find_first_not_of(" \t\r\n");
        out += ' ';
        if (start != std::string::npos) out.append(attributeName, start);
        out += "=\"";
        escapeText(value, escaped);
        out += escaped;
        out += '"';
    }
    out += '>';
    if (raw.empty() && children.empty() && text.find('\n') == std::string::npos) {
        escapeText(text, escaped);
        out += escaped;
    } else {
        writeContent(out);
    }
    out += "</";
    out += name;
    out += '>';
}

void xmlNode::writeContent(std::string& out) const {
    out += raw;
    for (const xmlNode& child : children)
        child.writeElement(out);
    if (text.empty()) return;
    std::string escaped;
    escapeText(text, escaped);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = escaped.find("\r\n", start);
        std::size_t first = start;
        const std::size_t stop = end == std::string::npos ? escaped.size() : end;
        while (first < stop && static_cast<unsigned char>(escaped[first]) <= 32)
            ++first;
        out.append(escaped, first, stop - first);
        if (end == std::string::npos) break;
        start = end + 2;
    }
}

} // namespace KV
