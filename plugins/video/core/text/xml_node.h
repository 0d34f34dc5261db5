// util::XmlNode: an XML document copied into plain records (name, text,
// child elements, attributes; all UTF-8), and short path lookups such as
// "version_beta?major" or "artist-credit/name-credit/artist/name".
// A tree belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace util {

class XmlNode {
public:
    std::string name;                                          // as written, prefix included ("media:title")
    std::string text;                                          // the direct text and CDATA children, in order
    std::vector<XmlNode> children;                             // child elements in document order
    std::vector<std::pair<std::string, std::string>> attributes; // in document order

    // Fills this (fresh) node from the root element of a local file or of
    // text. False for any failure. The network is never used, no external
    // DTD or entity is loaded and entities are not expanded.
    bool LoadFile(const std::string& path);
    bool LoadText(const std::string& text);

    // Steps are separated by "/" or "\" (empty steps vanish); a space belongs
    // to the step. Each step is "name", "name?attr", "name?attr=value",
    // "?attr" or "name?=text"; names, attribute names and values compare
    // ASCII letters without regard to case. An empty path is this node.
    const XmlNode* Find(const std::string& path) const;
    const XmlNode* FindChild(const std::string& step) const;

    bool GetText(const std::string& path, std::string& out) const;
    // "path?attr" looks the attribute up on Find of the whole reference;
    // a bare name on this node.
    bool GetAttribute(const std::string& reference, std::string& out) const;
    bool GetAttribute(const std::string& reference, double& out) const;
    bool GetAttribute(const std::string& reference, int64_t& out) const;
    // A 32-bit integer, as the Windows long of the stored formats.
    bool GetAttribute(const std::string& reference, int32_t& out) const;
};

} // namespace util
