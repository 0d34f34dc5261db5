/*
 * Turns a tree of nodes into XML text by recursion: writeElement puts the start tag, lets
 * writeContent add what is inside and closes the tag, while writeContent calls writeElement for
 * each child. Both append to one string that belongs to the outermost caller. Text and attribute
 * values pass through escapeText; element names, attribute names and raw markup go out unescaped,
 * so the caller must supply them in valid form.
 */
#include "foundation/kv/xml_node.h"

#include "foundation/kv/exceptions.h"

namespace KV {

xmlNode& xmlNode::addChild() {
    return children.emplace_back();
}

void xmlNode::setAttribute(const std::string& attributeName, const std::string& value) {
    attributes[attributeName] = value;
}

void xmlNode::addNamespace(const std::string& prefix, const std::string& uri) {
    attributes[prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix] = uri;
}

std::string xmlNode::toString() const {
    std::string out;
    writeElement(out);
    return out;
}

std::string xmlNode::toDocument() const {
    return toDocument({});
}

std::string xmlNode::toDocument(const std::unordered_map<std::string, std::string>& declaration) const {
    // A copy, so that the default version can be added without touching the caller's map.
    std::unordered_map<std::string, std::string> fields = declaration;
    if (!fields.count("version")) fields["version"] = "1.0";
    std::string out = "<?xml";
    std::string escaped;
    const auto put = [&](const std::string& fieldName, const std::string& value) {
        escapeText(value, escaped);
        out += ' ' + fieldName + "=\"" + escaped + '"';
    };
    // The map has no useful order, but XML fixes the order of these three, so they are written by
    // name first and skipped in the loop that follows.
    for (const char* first : {"version", "encoding", "standalone"}) {
        const auto found = fields.find(first);
        if (found != fields.end()) put(found->first, found->second);
    }
    for (const auto& [fieldName, value] : fields)
        if (fieldName != "version" && fieldName != "encoding" && fieldName != "standalone")
            put(fieldName, value);
    out += "?>";
    if (name.empty())
        writeContent(out);
    else
        writeElement(out);
    return out;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    xmlNode::escapeText(text, out);
    return out;
}

void xmlNode::escapeText(std::string_view text, std::string& out) {
    // Cleared before text is read, so text must not be a view of out. Callers can reuse one buffer
    // for many values.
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
        case '\r':
            // A reader folds a raw CR LF to LF; written as a reference the CR
            // comes back, so a value keeps its line breaks byte for byte.
            out += "&#13;";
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
        // Blanks in front of an attribute name are dropped; the rest is written as it stands.
        const std::size_t start = attributeName.find_first_not_of(" \t\r\n");
        out += ' ';
        if (start != std::string::npos) out.append(attributeName, start);
        out += "=\"";
        escapeText(value, escaped);
        out += escaped;
        out += '"';
    }
    out += '>';
    writeContent(out);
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
    out += escaped;
}

} // namespace KV
