/*
 * Turns server replies into listing data: WebDAV multistatus XML becomes entries with statistics,
 * and an HTML page becomes a list of link targets. Both paths hand markup to xmlParser and gather
 * results in handler objects that its walk calls back. The WebDAV path lets errors of the document
 * itself reach the caller, but contains bad values within one response or propstat. The HTML path
 * finds anchors by plain text search and parses just the slice around each, so broken markup
 * elsewhere on the page costs nothing. No state outlives a call.
 */
#include "foundation/kv/net/listings.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/xml.h"
#include "foundation/zcl/utf8.h"

#include <map>

namespace KV {

namespace {

constexpr std::string_view dav = "DAV:";

bool equalNoCase(std::string_view a, std::string_view b) {
    return zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

// Takes digits only: a sign, a blank or a decimal point throws invalid_input, while an empty text
// gives 0.
uint64_t decimal(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw invalid_input();
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, which would otherwise wrap silently. With value
        // 1844674407370955161 a next digit 5 still fits and gives the largest uint64_t; a 6
        // throws.
        if (value > (~uint64_t(0) - digit) / 10) throw overflow();
        value = value * 10 + digit;
    }
    return value;
}

// Reads one propstat into the statistics; a bad value throws and leaves what
// was read before it.
void readPropstat(const xmlElement& propstat, fileStatistics& statistics) {
    const xmlElement prop = propstat.child(dav, "prop");
    struct handler : xmlHandler {
        // A reference to the caller's object, so values stored before a throw survive it.
        fileStatistics& statistics;
        const xmlNamespaces& scope;
        explicit handler(fileStatistics& s, const xmlNamespaces& n) : statistics(s), scope(n) {}
        void onElement(const xmlNamespaces& namespaces, std::string_view namespaceName,
                       std::string_view localName, const xmlAttributes&, std::string_view content) override {
            if (namespaceName != dav) return;
            // Rebuilt as an xmlElement to get its text and child lookups; it needs the namespaces
            // in force here to resolve prefixes in the content.
            xmlElement element;
            element.namespaces = namespaces;
            element.content = std::string(content);
            if (localName == "getlastmodified") {
                statistics.modified = parseHttpDate(element.text());
            } else if (localName == "getcontentlength") {
                statistics.size = decimal(element.text());
            } else if (localName == "resourcetype") {
                statistics.directory = element.countChildren(dav, "collection") > 0;
            }
        }
    } reader(statistics, prop.namespaces);
    xmlParser::walk(prop.content, prop.namespaces, reader);
}

// Collects the href of every "a" element met, walking into content.
struct linkHandler : xmlHandler {
    std::vector<std::string> links;
    void onElement(const xmlNamespaces& namespaces, std::string_view, std::string_view localName,
                   const xmlAttributes& attributes, std::string_view content) override {
        // Script and style content is not markup, so it is not walked for anchors.
        if (isRawTextElement(localName)) return;
        if (equalNoCase(localName, "a")) {
            for (const auto& [name, value] : attributes)
                if (equalNoCase(name, "href")) links.push_back(value);
        }
        // The same handler goes down, so links of nested elements land in one list and its size
        // counts them all.
        if (!content.empty()) xmlParser::walk(content, namespaces, *this);
    }
    void onText(std::string_view) override {}
    bool isVoidElement(std::string_view name) override {
        for (const char* v : {"img", "br", "hr", "meta", "input", "wbr"})
            if (equalNoCase(name, v)) return true;
        return false;
    }
    bool isRawTextElement(std::string_view name) override {
        return equalNoCase(name, "script") || equalNoCase(name, "style");
    }
};

} // namespace

std::vector<webdavEntry> webdavParseMultistatus(std::string_view body) {
    const xmlElement document = xmlParser::parseDocument(body);
    const xmlElement multistatus = document.child(dav, "multistatus");
    std::vector<webdavEntry> entries;
    for (const xmlElement& response : multistatus.children(dav, "response")) {
        webdavEntry entry;
        try {
            entry.href = response.child(dav, "href").text();
        } catch (const invalid_input&) {
            continue;
        }
        // The inner handlers give up one propstat, this outer one the remaining ones; either way
        // the entry is kept with what was read.
        try {
            for (const xmlElement& propstat : response.children(dav, "propstat")) {
                try {
                    readPropstat(propstat, entry.statistics);
                } catch (const invalid_input&) {
                } catch (const overflow&) {
                }
            }
        } catch (const invalid_input&) {
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> htmlExtractLinks(std::string_view page) {
    // Position of each anchor tag: true for an opener.
    std::map<std::size_t, bool> marks;
    for (const auto& [pattern, opener] : {std::pair<std::string_view, bool>{"<a>", true},
                                          {"<a ", true},
                                          {"</a>", false},
                                          {"<A>", true},
                                          {"<A ", true},
                                          {"</A>", false}}) {
        for (auto at = page.find(pattern); at != std::string_view::npos; at = page.find(pattern, at + 1))
            marks[at] = opener;
    }
    std::vector<std::string> links;
    for (auto mark = marks.begin(); mark != marks.end(); ++mark) {
        const auto next = std::next(mark);
        // Needs an opener directly followed by a closer. For two openers and then one closer the
        // marks are true, true, false, so just the second opener yields a slice.
        if (!mark->second || next == marks.end() || next->second) continue;
        const auto end = page.find('>', next->first);
        if (end == std::string_view::npos) continue;
        // A new handler for each anchor, so the size test below counts this slice's links alone.
        linkHandler handler;
        try {
            xmlParser::walk(page.substr(mark->first, end + 1 - mark->first), {}, handler);
        } catch (const std::exception&) {
            continue;
        }
        if (handler.links.size() == 1 && !handler.links[0].empty()) links.push_back(handler.links[0]);
    }
    return links;
}

} // namespace KV
