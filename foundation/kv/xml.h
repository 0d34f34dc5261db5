// A small non-validating XML reader. It builds no tree: a walk passes over one
// level of content, hands each element (its namespace, local name, attributes
// and raw content) and each run of character data to a handler, and leaves it
// to the handler to walk an element's content again to look inside. Used for
// replies of web services, playlist files and reports of outside programs.
//
// Input is UTF-8 held by the caller; the declared encoding is checked but the
// text is never converted. Every syntax error throws xmlParser::error ("XML
// error"), a KV::invalid_input. Nesting deeper than xmlMaxDepth is an error
// too, so a hostile reply cannot exhaust the stack. All functions are
// thread-safe; values are plain data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/kv/exceptions.h"

namespace KV {

class waitable;

// Prefix (empty for the default namespace) to namespace name.
using xmlNamespaces = std::unordered_map<std::string, std::string>;
// Attribute name as written (prefix included) to its decoded value; namespace
// declarations are not among them.
using xmlAttributes = std::unordered_map<std::string, std::string>;

// Elements nested deeper than this inside the content being walked fail to read.
inline constexpr unsigned xmlMaxDepth = 256;

// What a walk reports to. Operations keep this order.
class xmlHandler {
public:
    // One element of the walked level. content is empty for a self-closing or
    // void element; it views the walked text and lives as long as that.
    virtual void onElement(const xmlNamespaces& namespaces, std::string_view namespaceName,
                           std::string_view localName, const xmlAttributes& attributes,
                           std::string_view content) = 0;
    // Raw character data between elements, entities not decoded.
    virtual void onText(std::string_view text);
    // An element that never has content nor an end tag (HTML's "br").
    virtual bool isVoidElement(std::string_view name);
    // An element whose content ends only at the literal "</name>" (HTML's "script").
    virtual bool isRawTextElement(std::string_view name);

    virtual ~xmlHandler() = default;
};

class xmlElement;

class xmlParser {
public:
    class error : public invalid_input {
    public:
        error() : invalid_input("XML error") {}
        explicit error(const std::string& message) : invalid_input(message) {}
    };

    // Walks one level of content with the namespaces in scope. Throws error
    // on bad syntax; whatever the handler throws passes through.
    static void walk(std::string_view content, const xmlNamespaces& namespaces, xmlHandler& handler);
    // The document after its byte-order mark, white space, XML declaration
    // and further processing instructions. An encoding other than "utf-8" or
    // "utf-16" throws error("Unsupported XML encoding: " + name).
    static std::string_view skipProlog(std::string_view document);
    // The pseudo-element of the whole document: its content is the text after
    // the prolog, its maps are empty; the root element is its child.
    static xmlElement parseDocument(std::string_view document);
};

// One element, kept as its raw content; every accessor walks that content
// again. A namespace name given to an accessor matches ignoring trailing "/"
// on either side; without one, any namespace matches. Accessors that throw
// leave their outputs untouched.
class xmlElement {
public:
    xmlAttributes attributes;
    xmlNamespaces namespaces;
    // The raw text between start and end tag, bytes <= 0x20 cut at both ends.
    std::string content;

    // Fills out with the one direct child of that name; false when there is
    // none. Two such children throw xmlParser::error.
    bool findChild(std::optional<std::string_view> namespaceName, std::string_view localName,
                   xmlElement& out) const;
    // As findChild, but a missing child throws xmlParser::error.
    xmlElement child(std::optional<std::string_view> namespaceName, std::string_view localName) const;
    // Every direct child of that name, in document order. When abort is given
    // and gets set, throws KV::user_abort at the next element or text run.
    std::vector<xmlElement> children(std::optional<std::string_view> namespaceName,
                                     std::string_view localName, const waitable* abort = nullptr) const;
    std::size_t countChildren(std::optional<std::string_view> namespaceName,
                              std::string_view localName) const;
    // The character data with entities decoded; comments and CDATA give
    // nothing. Content holding an element throws xmlParser::error.
    std::string text() const;
    // The text of the one child of that name in no namespace; a missing,
    // repeated or nested child throws xmlParser::error.
    std::string childText(std::string_view localName) const;
    // As child(...).text(), but a missing child gives the empty text.
    std::string childTextOrEmpty(std::optional<std::string_view> namespaceName,
                                 std::string_view localName) const;
    // (local name, text) of every direct child in document order, any
    // namespace. A child holding elements throws xmlParser::error, or with
    // allowNested is left out. Each text is cut of its bytes <= 0x20 at both
    // ends, as every accessor cuts content, unless keepBlanks: a SOAP
    // argument's value is its exact text, so " 0" is not "0".
    std::vector<std::pair<std::string, std::string>> fields(bool allowNested, bool keepBlanks = false) const;
};

// Entity decoding of character data, attribute names and values: the five XML
// entities and "nbsp" (any case), decimal ("#65", "65") and hexadecimal
// ("#x41") references. Unknown or malformed entities keep their "&"; invalid
// UTF-8 and NUL bytes throw xmlParser::error.
std::string xmlDecodeText(std::string_view text);

} // namespace KV
