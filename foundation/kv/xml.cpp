// The XML reader: the one-level walk, the prolog, entity decoding and the
// element accessors built on the walk.
#include "foundation/kv/xml.h"

#include <cstdint>
#include <utility>

#include "foundation/kv/abort.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

namespace KV {

// A handler that overrides only onElement drops character data and reads by plain XML rules: an
// element that is not self-closing needs an end tag.
void xmlHandler::onText(std::string_view) {}
bool xmlHandler::isVoidElement(std::string_view) {
    return false;
}
bool xmlHandler::isRawTextElement(std::string_view) {
    return false;
}

namespace {

using error = xmlParser::error;

// The cast matters where char is signed: without it the bytes from 0x80 up, which make up every
// multi-byte UTF-8 character, would be negative and count as blank.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trimEnd(std::string_view text) {
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return trimEnd(text);
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

bool isDeclaration(std::string_view text, std::size_t at) {
    return text.substr(at, 2) == "<!";
}

// Position after the comment, CDATA section or other "<!" markup at `at`.
std::size_t skipMarkup(std::string_view text, std::size_t at) {
    // Each search starts behind the opening mark, so the characters of that mark cannot close it:
    // "<!-->" is still an open comment. Markup that does not end falls through to the throw.
    std::size_t end;
    if (text.substr(at, 4) == "<!--") {
        end = text.find("-->", at + 4);
        if (end != std::string_view::npos) return end + 3;
    } else if (text.substr(at, 9) == "<![CDATA[") {
        end = text.find("]]>", at + 9);
        if (end != std::string_view::npos) return end + 3;
    } else {
        end = text.find('>', at + 2);
        if (end != std::string_view::npos) return end + 1;
    }
    throw error();
}

// Index of the ">" closing the tag that opens at `at`; quoted text may hold ">".
std::size_t tagEnd(std::string_view text, std::size_t at) {
    // The quote character now open, or 0 outside quotes. Only the same character closes it, so in
    // b="it's > 1"> the apostrophe and the first ">" are passed over and the last ">" is returned.
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    throw error();
}

struct parsedTag {
    // A view into the walked text, while the attributes are decoded copies.
    std::string_view name;
    xmlAttributes attributes;
};

// The text between "<" and ">", without a closing "/".
parsedTag parseTag(std::string_view text) {
    parsedTag tag;
    std::size_t i = 0;
    while (i < text.size() && !isBlank(text[i]))
        ++i;
    tag.name = text.substr(0, i);
    // A stray end tag at the walked level arrives here as "/name" and is rejected, as is a blank
    // directly after "<", which leaves the name empty.
    if (tag.name.empty() || tag.name.find_first_of("/<") != std::string_view::npos) throw error();
    // Each round reads one name, "=" and quoted value. With x = "1" left, equals stops at the "=",
    // the name is trimmed to "x", open lands on the first quote and close on the next one of the
    // same kind. An attribute without "=" or without quotes throws.
    for (;;) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i == text.size()) break;
        const std::size_t equals = text.find('=', i);
        if (equals == std::string_view::npos) throw error();
        const std::string_view name = trimEnd(text.substr(i, equals - i));
        std::size_t open = equals + 1;
        while (open < text.size() && isBlank(text[open]))
            ++open;
        if (open == text.size() || (text[open] != '"' && text[open] != '\'')) throw error();
        const std::size_t close = text.find(text[open], open + 1);
        if (close == std::string_view::npos) throw error();
        // Names are compared after decoding. emplace reports false for a name already present, so
        // a repeated attribute is an error and not a silent overwrite.
        if (!tag.attributes
                 .emplace(xmlDecodeText(name), xmlDecodeText(text.substr(open + 1, close - open - 1)))
                 .second)
            throw error();
        i = close + 1;
    }
    return tag;
}

// Moves the namespace declarations out of the attributes into a copy of the
// inherited map.
xmlNamespaces applyNamespaces(const xmlNamespaces& inherited, xmlAttributes& attributes) {
    // Working on a copy keeps the declarations to this element and what it holds; its siblings
    // still see the inherited map. A prefix declared again replaces the outer meaning.
    xmlNamespaces scope = inherited;
    for (auto it = attributes.begin(); it != attributes.end();) {
        const std::string& name = it->first;
        if (name == "xmlns" || name.starts_with("xmlns:")) {
            // "xmlns" has five characters and gives the empty prefix; "xmlns:dc" loses its first
            // six and gives "dc". name refers into the entry, so it must be used before the erase.
            scope[name.size() > 5 ? name.substr(6) : std::string()] = std::move(it->second);
            it = attributes.erase(it);
        } else {
            ++it;
        }
    }
    return scope;
}

struct contentEnd {
    std::size_t endTag; // the "<" of the end tag
    std::size_t after;  // just after its ">"
};

// Finds the end tag of element `name` whose content starts at `from`. Nested
// elements are matched recursively, `depth` levels deep so far.
contentEnd findContentEnd(std::string_view text, std::size_t from, std::string_view name, xmlHandler& handler,
                          unsigned depth) {
    // walk passes 1 for the element it is about to report, so an element at level 256 still reads
    // and one at level 257 throws.
    if (depth > xmlMaxDepth) throw error();
    if (handler.isRawTextElement(name)) {
        // In raw text "<" has no meaning, so no tags are matched. This search is case-sensitive
        // and allows no blank before ">", unlike the comparison of ordinary end tags below.
        const std::string endTag = "</" + std::string(name) + ">";
        const std::size_t at = text.find(endTag, from);
        if (at == std::string_view::npos) throw error();
        return {at, at + endTag.size()};
    }
    std::size_t p = from;
    for (;;) {
        const std::size_t open = text.find('<', p);
        if (open == std::string_view::npos) throw error();
        // Comments and CDATA sections are jumped as a whole, so that tags written inside them do
        // not upset the matching.
        if (isDeclaration(text, open)) {
            p = skipMarkup(text, open);
            continue;
        }
        const std::size_t close = tagEnd(text, open);
        // tagEnd found a ">" behind open, so open + 1 is inside the text. Nested elements have
        // been consumed by the recursion, so the first end tag met here has to be this element's
        // own; another name means the tags cross.
        if (text[open + 1] == '/') {
            if (!equalsAsciiNoCase(trimEnd(text.substr(open + 2, close - open - 2)), name)) throw error();
            return {open, close + 1};
        }
        p = close + 1;
        if (text[close - 1] == '/' && close - 1 > open) continue;
        // Only the name of a nested tag is read. Its attributes are not parsed, so a bad one
        // surfaces when the content holding that tag is walked itself.
        std::string_view inner = text.substr(open + 1, close - open - 1);
        const std::size_t blank = inner.find_first_of(" \t\r\n");
        const std::string_view nested = trim(inner.substr(0, blank));
        if (nested.empty()) throw error();
        if (handler.isVoidElement(nested)) continue;
        // Continues behind the nested end tag. This is what lets an element contain others of its
        // own name: the inner end tag is used up by the inner call.
        p = findContentEnd(text, p, nested, handler, depth + 1).after;
    }
}

bool namespaceMatches(std::optional<std::string_view> wanted, std::string_view actual) {
    // No value accepts any namespace, while an empty value accepts only elements whose namespace
    // is empty too, apart from slashes. "a//" and "a" are equal here.
    if (!wanted) return true;
    std::string_view a = *wanted;
    while (!a.empty() && a.back() == '/')
        a.remove_suffix(1);
    while (!actual.empty() && actual.back() == '/')
        actual.remove_suffix(1);
    return a == actual;
}

// Character or named reference between "&" and ";"; false when it is none.
bool decodeEntity(std::string_view entity, uint32_t& codePoint) {
    auto number = [&](std::string_view digits, unsigned base) {
        // codePoint is written only when the whole text is a number; on failure the caller's
        // variable stays as it was.
        if (digits.empty()) return false;
        uint64_t value = 0;
        for (char c : digits) {
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (base == 16 && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')
                digit = unsigned(asciiLower(c) - 'a' + 10);
            else
                return false;
            // value is at most 0xFFFFFFFF before this step, so the 64-bit result cannot overflow
            // ahead of the check. The digits "41" in base 16 give 4, then 4 * 16 + 1 = 65.
            value = value * base + digit;
            if (value > 0xFFFFFFFFu) return false;
        }
        codePoint = uint32_t(value);
        return true;
    };
    if (entity.starts_with("#x") || entity.starts_with("#X")) return number(entity.substr(2), 16);
    if (entity.starts_with("#")) return number(entity.substr(1), 10);
    // A leading digit settles on decimal, so "6a" is no reference and is not looked up as a name.
    if (!entity.empty() && entity[0] >= '0' && entity[0] <= '9') return number(entity, 10);
    static const std::pair<std::string_view, uint32_t> names[] = {{"amp", 38},  {"lt", 60},   {"gt", 62},
                                                                  {"apos", 39}, {"quot", 34}, {"nbsp", 160}};
    for (const auto& [name, value] : names) {
        if (equalsAsciiNoCase(entity, name)) {
            codePoint = value;
            return true;
        }
    }
    return false;
}

// The record an accessor hands out for a matching element.
xmlElement makeElement(const xmlNamespaces& namespaces, const xmlAttributes& attributes,
                       std::string_view content) {
    // What the walk hands over ends with the walk or with the walked text; the copies let the
    // element outlive both.
    xmlElement element;
    element.attributes = attributes;
    element.namespaces = namespaces;
    element.content = std::string(trim(content));
    return element;
}

// Calls `found` for every direct child of the element with that name.
template <typename Found> class matchHandler final : public xmlHandler {
public:
    matchHandler(std::optional<std::string_view> namespaceName, std::string_view localName, Found found,
                 const waitable* abort = nullptr)
        : namespaceName_(namespaceName), localName_(localName), found_(std::move(found)), abort_(abort) {}

    void onElement(const xmlNamespaces& namespaces, std::string_view namespaceName,
                   std::string_view localName, const xmlAttributes& attributes,
                   std::string_view content) override {
        // Checked before the names are compared, so that a long run of elements that do not match
        // can be aborted as well.
        checkAbort();
        if (localName == localName_ && namespaceMatches(namespaceName_, namespaceName))
            found_(namespaces, attributes, content);
    }
    void onText(std::string_view) override { checkAbort(); }

private:
    void checkAbort() const {
        if (abort_ && abort_->isSet()) throw user_abort();
    }

    // This and localName_ may view strings of the caller. That holds because walkMatches keeps the
    // handler only for the length of its own call.
    std::optional<std::string_view> namespaceName_;
    std::string_view localName_;
    Found found_;
    const waitable* abort_;
};

template <typename Found>
void walkMatches(const xmlElement& element, std::optional<std::string_view> namespaceName,
                 std::string_view localName, Found found, const waitable* abort = nullptr) {
    matchHandler<Found> handler(namespaceName, localName, std::move(found), abort);
    xmlParser::walk(element.content, element.namespaces, handler);
}

} // namespace

// An element is reported once its end tag has been found, so a handler may already have received
// earlier siblings when a later syntax error throws. The content is scanned here for its end and
// scanned again by any walk the handler starts on it.
void xmlParser::walk(std::string_view text, const xmlNamespaces& namespaces, xmlHandler& handler) {
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t open = text.find('<', p);
        if (open == std::string_view::npos) {
            handler.onText(text.substr(p));
            return;
        }
        // Empty runs are not reported. A comment inside the text splits it, so "a", a comment and
        // "b" arrive as two calls.
        if (open > p) handler.onText(text.substr(p, open - p));
        if (isDeclaration(text, open)) {
            p = skipMarkup(text, open);
            continue;
        }
        const std::size_t close = tagEnd(text, open);
        const bool selfClosing = close > open + 1 && text[close - 1] == '/';
        parsedTag tag = parseTag(text.substr(open + 1, close - open - 1 - (selfClosing ? 1 : 0)));
        // Has to come before the prefix lookup, since an element may declare the very prefix it
        // uses. It also takes the declarations out of the attributes the handler sees.
        const xmlNamespaces scope = applyNamespaces(namespaces, tag.attributes);

        const std::size_t colon = tag.name.find(':');
        const std::string prefix(colon == std::string_view::npos ? std::string_view()
                                                                 : tag.name.substr(0, colon));
        std::string_view namespaceName;
        std::string_view localName = tag.name;
        // A name without a colon looks up the empty prefix, the default namespace. An undeclared
        // prefix is no error: "x:a" then keeps its full name as the local name, with an empty
        // namespace.
        if (const auto it = scope.find(prefix); it != scope.end()) {
            namespaceName = it->second;
            if (colon != std::string_view::npos) localName = tag.name.substr(colon + 1);
        }

        // The handler is asked with the name as written, prefix included, both here and in
        // findContentEnd.
        if (selfClosing || handler.isVoidElement(tag.name)) {
            handler.onElement(scope, namespaceName, localName, tag.attributes, {});
            p = close + 1;
            continue;
        }
        const contentEnd end = findContentEnd(text, close + 1, tag.name, handler, 1);
        handler.onElement(scope, namespaceName, localName, tag.attributes,
                          text.substr(close + 1, end.endTag - close - 1));
        p = end.after;
    }
}

std::string_view xmlParser::skipProlog(std::string_view document) {
    std::string_view text = document;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (text.starts_with("<?")) {
        // Starting behind the "<?" keeps "<?>" from closing itself.
        const std::size_t end = text.find("?>", 2);
        if (end == std::string_view::npos) throw error();
        std::optional<parsedTag> instruction;
        // The encoding check stays outside this try: its error has the same type and would be
        // swallowed by the catch.
        try {
            instruction = parseTag(text.substr(2, end - 2));
        } catch (const error&) {
            // An instruction that does not read as a tag is none of ours.
        }
        if (instruction && instruction->name == "xml") {
            const auto encoding = instruction->attributes.find("encoding");
            if (encoding != instruction->attributes.end() && !equalsAsciiNoCase(encoding->second, "utf-8") &&
                !equalsAsciiNoCase(encoding->second, "utf-16"))
                throw error("Unsupported XML encoding: " + encoding->second);
        }
        text.remove_prefix(end + 2);
        while (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
    }
    return text;
}

xmlElement xmlParser::parseDocument(std::string_view document) {
    xmlElement root;
    // Nothing behind the prolog is checked yet. A syntax error in the body throws from the first
    // accessor that walks this content.
    root.content = std::string(trim(skipProlog(document)));
    return root;
}

bool xmlElement::findChild(std::optional<std::string_view> namespaceName, std::string_view localName,
                           xmlElement& out) const {
    // Kept aside until the walk is over. The walk goes on past the first match, so a second one or
    // a later syntax error still throws with out unchanged. For the same reason out may be the
    // element being searched.
    std::optional<xmlElement> match;
    walkMatches(
        *this, namespaceName, localName,
        [&](const xmlNamespaces& namespaces, const xmlAttributes& attributes, std::string_view content) {
            if (match) throw xmlParser::error();
            match = makeElement(namespaces, attributes, content);
        });
    if (!match) return false;
    out = std::move(*match);
    return true;
}

xmlElement xmlElement::child(std::optional<std::string_view> namespaceName,
                             std::string_view localName) const {
    xmlElement out;
    if (!findChild(namespaceName, localName, out)) throw xmlParser::error();
    return out;
}

std::vector<xmlElement> xmlElement::children(std::optional<std::string_view> namespaceName,
                                             std::string_view localName, const waitable* abort) const {
    std::vector<xmlElement> out;
    walkMatches(
        *this, namespaceName, localName,
        [&](const xmlNamespaces& namespaces, const xmlAttributes& attributes, std::string_view content) {
            out.push_back(makeElement(namespaces, attributes, content));
        },
        abort);
    return out;
}

std::size_t xmlElement::countChildren(std::optional<std::string_view> namespaceName,
                                      std::string_view localName) const {
    std::size_t count = 0;
    walkMatches(*this, namespaceName, localName,
                [&](const xmlNamespaces&, const xmlAttributes&, std::string_view) { ++count; });
    return count;
}

std::string xmlElement::text() const {
    class textHandler final : public xmlHandler {
    public:
        std::string text;
        void onElement(const xmlNamespaces&, std::string_view, std::string_view, const xmlAttributes&,
                       std::string_view) override {
            throw xmlParser::error();
        }
        // Each run is decoded on its own, so a reference broken by a comment is not joined: "&am"
        // before it and "p;" after it stay as they are.
        void onText(std::string_view run) override { text += xmlDecodeText(run); }
    } handler;
    xmlParser::walk(content, namespaces, handler);
    return std::move(handler.text);
}

std::string xmlElement::childText(std::string_view localName) const {
    // The empty namespace is given, not left out, so a child under a default namespace is not
    // found.
    return child(std::string_view(), localName).text();
}

std::string xmlElement::childTextOrEmpty(std::optional<std::string_view> namespaceName,
                                         std::string_view localName) const {
    xmlElement found;
    // Only absence gives the empty text. A repeated child still throws in findChild, and one that
    // holds an element throws in text().
    if (!findChild(namespaceName, localName, found)) return {};
    return found.text();
}

std::vector<std::pair<std::string, std::string>> xmlElement::fields(bool allowNested, bool keepBlanks) const {
    class fieldHandler final : public xmlHandler {
    public:
        fieldHandler(bool allowNested, bool keepBlanks)
            : allowNested_(allowNested), keepBlanks_(keepBlanks) {}
        std::vector<std::pair<std::string, std::string>> fields;
        void onElement(const xmlNamespaces& namespaces, std::string_view, std::string_view localName,
                       const xmlAttributes& attributes, std::string_view content) override {
            xmlElement element = makeElement(namespaces, attributes, content);
            // makeElement has already cut the blanks, so the exact content is put back before the
            // text is read.
            if (keepBlanks_) element.content = std::string(content);
            try {
                // text() runs before the pair is stored, so a child that fails leaves no entry
                // behind. Every read error of its content ends up in the catch, invalid UTF-8
                // included.
                fields.emplace_back(std::string(localName), element.text());
            } catch (const xmlParser::error&) {
                if (!allowNested_) throw;
            }
        }

    private:
        bool allowNested_;
        bool keepBlanks_;
    } handler(allowNested, keepBlanks);
    xmlParser::walk(content, namespaces, handler);
    return std::move(handler.fields);
}

std::string xmlDecodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Where the next ";" is, so that text full of bare "&" is scanned once.
    std::size_t semicolon = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            // Searches again only when the remembered ";" lies behind; npos is kept, since no
            // later search could find one. In "&&&;" the first "&" finds index 3 and the next two
            // reuse it.
            if (semicolon != std::string_view::npos && semicolon <= i) semicolon = text.find(';', i + 1);
            uint32_t codePoint;
            if (semicolon != std::string_view::npos &&
                decodeEntity(text.substr(i + 1, semicolon - i - 1), codePoint)) {
                // Code point 0 would end the text for C callers: it gives nothing.
                char encoded[8];
                if (codePoint != 0) out.append(encoded, zcl::utf8_put_char(codePoint, encoded));
                // Goes on behind the ";", so a decoded character is not read again: "&amp;lt;"
                // gives "&lt;".
                i = semicolon + 1;
            } else {
                out += '&';
                ++i;
            }
            continue;
        }
        uint32_t codePoint;
        // Characters are copied whole, after the decoder has accepted their bytes; a length of 0
        // means it did not.
        const std::size_t length = zcl::utf8_get_char(text.data() + i, text.size() - i, codePoint);
        if (length == 0) throw xmlParser::error();
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace KV
