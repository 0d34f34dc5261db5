// A small XML tree that callers build and then write out as text: element
// names, attributes, text and child elements, with no indentation and no
// line breaks of the writer's own. The reader of XML text is elsewhere; this
// only writes.
//
// A tree belongs to one thread at a time.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace KV {

class xmlNode {
public:
    // Written in the map's order, which means nothing.
    std::unordered_map<std::string, std::string> attributes;
    // Must not be empty when the node is written as an element.
    std::string name;
    // Character data as it is meant, unescaped.
    std::string text;
    // Child elements in the order they were added; a deque, so references
    // handed out by addChild stay valid.
    std::deque<xmlNode> children;
    // Markup written as it is, ahead of the children.
    std::string raw;

    // A new empty node at the end of the children.
    xmlNode& addChild();
    // Sets or replaces one attribute.
    void setAttribute(const std::string& attributeName, const std::string& value);
    // Declares a namespace: "xmlns" for the empty prefix, else "xmlns:" prefix.
    void addNamespace(const std::string& prefix, const std::string& uri);

    // The element and its subtree (writeElement). Throws invalid_input for an
    // unnamed node.
    std::string toString() const;
    // The declaration, then the node as the root element; a node without a
    // name is a holder whose content alone is written. The declaration has
    // "version" (1.0 unless given), "encoding" and "standalone" first, each
    // when present, then the other attributes: with none given it is
    // <?xml version="1.0"?>.
    std::string toDocument() const;
    std::string toDocument(const std::unordered_map<std::string, std::string>& declaration) const;

    // Appends the node as an element: "<name attributes>", the content, the
    // closing tag (never a self-closing tag, so an empty text gives
    // "<a></a>"). An unnamed node, here or below, throws invalid_input; what
    // was appended by then is the caller's to discard.
    void writeElement(std::string& out) const;
    // Appends only the content: raw, then the children, then the text. Text
    // with carriage-return line-feed pairs loses them and the white space
    // (and control characters) at the start of each line.
    void writeContent(std::string& out) const;

    // out becomes text with '"', '&', '\'', '<' and '>' written as the five
    // entities; every other byte passes unchanged.
    static void escapeText(std::string_view text, std::string& out);
};

// The escaped form of text, as xmlNode::escapeText writes it.
std::string xmlEscape(std::string_view text);

} // namespace KV
