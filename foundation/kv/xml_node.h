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

} // namespace KV
