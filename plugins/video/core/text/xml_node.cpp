// XML loading through libxml2 and the path lookups. libxml2 opens with the
// first document loaded: a start reads none, and the library with the
// character sets it brings would be mapped for the whole run.
#include "plugins/video/core/text/xml_node.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <sstream>

#include "platform/system/shared_library.h"
#include "plugins/video/core/log/log_core.h"

namespace util {

namespace {

// No network, no entity expansion, no DTD load: a document can name files
// and addresses but never make the parser read them.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct xml_api {
    platform::shared_library library{"libxml2.so.2", "Reading XML"};
    TAM_LIBRARY_ENTRY(xmlReadFile)
    TAM_LIBRARY_ENTRY(xmlReadMemory)
    TAM_LIBRARY_ENTRY(xmlFreeDoc)
    TAM_LIBRARY_ENTRY(xmlDocGetRootElement)
};

// Null when the library or one of its entries is missing; the reason goes
// to the log once, since a load only answers yes or no.
const xml_api* xml_library() {
    static const xml_api api;
    static const bool reported = [] {
        if (!api.library.loaded()) util::log::Logger(util::log::Severity::error) << api.library.error();
        return true;
    }();
    (void)reported;
    return api.library.loaded() ? &api : nullptr;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xml_library()->xmlFreeDoc(d); }
};

std::string text_of(const xmlChar* s) {
    return s ? reinterpret_cast<const char*>(s) : "";
}

std::string qualified_name(const xmlNode* n) {
    std::string name;
    if (n->ns && n->ns->prefix) name = text_of(n->ns->prefix) + ":";
    return name + text_of(n->name);
}

void copy(const xmlNode* from, XmlNode& to) {
    to.name = qualified_name(from);
    for (const xmlAttr* a = from->properties; a; a = a->next) {
        std::string value;
        for (const xmlNode* v = a->children; v; v = v->next)
            if (v->type == XML_TEXT_NODE || v->type == XML_CDATA_SECTION_NODE) value += text_of(v->content);
        std::string name;
        if (a->ns && a->ns->prefix) name = text_of(a->ns->prefix) + ":";
        to.attributes.emplace_back(name + text_of(a->name), std::move(value));
    }
    for (const xmlNode* c = from->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            to.children.emplace_back();
            copy(c, to.children.back());
        } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            to.text += text_of(c->content);
        }
    }
}

bool load(std::unique_ptr<xmlDoc, DocFree> doc, XmlNode& node) {
    if (!doc) return false;
    const xmlNode* root = xml_library()->xmlDocGetRootElement(doc.get());
    if (!root) return false;
    copy(root, node);
    return true;
}

bool same(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const std::string* attribute(const XmlNode& node, const std::string& name) {
    for (const auto& [n, v] : node.attributes)
        if (same(n, name)) return &v;
    return nullptr;
}

} // namespace

bool XmlNode::LoadFile(const std::string& path) {
    const xml_api* xml = xml_library();
    if (!xml) return false;
    return load(std::unique_ptr<xmlDoc, DocFree>(xml->xmlReadFile(path.c_str(), nullptr, kParseOptions)),
                *this);
}

bool XmlNode::LoadText(const std::string& text) {
    const xml_api* xml = xml_library();
    if (!xml) return false;
    return load(std::unique_ptr<xmlDoc, DocFree>(xml->xmlReadMemory(
                    text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions)),
                *this);
}

const XmlNode* XmlNode::FindChild(const std::string& step) const {
    const std::size_t q = step.find('?');
    const std::size_t eq = step.find('=');
    if (q != std::string::npos && step.find('?', q + 1) != std::string::npos) return nullptr;
    if (eq != std::string::npos && step.find('=', eq + 1) != std::string::npos) return nullptr;
    if (eq != std::string::npos && q != std::string::npos && eq < q) return nullptr;

    std::string wanted_name = step, attr, value;
    bool has_value = false;
    if (q != std::string::npos) {
        wanted_name = step.substr(0, q);
        const std::size_t attr_end = eq == std::string::npos ? step.size() : eq;
        attr = step.substr(q + 1, attr_end - q - 1);
        if (eq != std::string::npos) {
            value = step.substr(eq + 1);
            has_value = true;
        }
    }
    for (const XmlNode& child : children) {
        if (!attr.empty()) {
            if (!wanted_name.empty() && !same(child.name, wanted_name)) continue;
            const std::string* a = attribute(child, attr);
            if (!a || (has_value && !same(*a, value))) continue;
            return &child;
        }
        if (has_value && !value.empty()) {
            if (same(child.name, wanted_name) && same(child.text, value)) return &child;
            continue;
        }
        if (same(child.name, wanted_name)) return &child;
    }
    return nullptr;
}

const XmlNode* XmlNode::Find(const std::string& path) const {
    std::string copy = path;
    for (char& c : copy) {
        if (c == ' ') c = '\x07';
        else if (c == '/' || c == '\\') c = ' ';
    }
    std::istringstream words(copy);
    const XmlNode* node = this;
    std::string word;
    while (words >> word) {
        for (char& c : word)
            if (c == '\x07') c = ' ';
        node = node->FindChild(word);
        if (!node) return nullptr;
    }
    return node;
}

bool XmlNode::GetText(const std::string& path, std::string& out) const {
    const XmlNode* node = Find(path);
    if (!node) return false;
    out = node->text;
    return true;
}

bool XmlNode::GetAttribute(const std::string& reference, std::string& out) const {
    const XmlNode* node = this;
    std::string name = reference;
    const std::size_t q = reference.rfind('?');
    if (q != std::string::npos) {
        node = Find(reference);
        name = reference.substr(q + 1);
    }
    if (!node) return false;
    const std::string* a = attribute(*node, name);
    if (!a) return false;
    out = *a;
    return true;
}

bool XmlNode::GetAttribute(const std::string& reference, double& out) const {
    std::string text;
    if (!GetAttribute(reference, text)) return false;
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

bool XmlNode::GetAttribute(const std::string& reference, int64_t& out) const {
    std::string text;
    if (!GetAttribute(reference, text)) return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

bool XmlNode::GetAttribute(const std::string& reference, int32_t& out) const {
    std::string text;
    if (!GetAttribute(reference, text)) return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

} // namespace util
