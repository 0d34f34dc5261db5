// The settings as text: the YAML export of every info entry, and the JSON
// import by key.
#include <cctype>
#include <map>
#include <cstring>
#include <sstream>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"

namespace cfgex {

namespace {

std::vector<std::string> split_key(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() == 1 && parts[0].empty()) parts[0] = "_";
    return parts;
}

void write_value(std::string& out, const export_value_t& value, std::size_t indent) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, std::string>) {
                std::size_t b = 0, e = v.size();
                while (b < e && std::isspace(static_cast<unsigned char>(v[b]))) ++b;
                while (e > b && std::isspace(static_cast<unsigned char>(v[e - 1]))) --e;
                std::string text;
                for (std::size_t i = b; i < e; ++i)
                    if (v[i] != '\r') text += v[i];
                if (text.find('\n') == std::string::npos) {
                    out += '\'';
                    for (char c : text) {
                        if (c == '\'') out += '\'';
                        out += c;
                    }
                    out += '\'';
                } else {
                    const std::string pad(indent + 2, ' ');
                    out += "|\n";
                    out += pad;
                    for (char c : text) {
                        out += c;
                        if (c == '\n') out += pad;
                    }
                }
            } else {
                out += std::to_string(v);
            }
        },
        value);
}

// 8-4-4-4-12 hexadecimal digits, either case.
bool is_guid_text(const std::string& name) {
    static constexpr const char* shape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    if (name.size() != std::strlen(shape)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool ok = shape[i] == '-' ? name[i] == '-' : std::isxdigit(static_cast<unsigned char>(name[i])) != 0;
        if (!ok) return false;
    }
    return true;
}

} // namespace

std::string ExportYaml(bool modified_only) {
    std::vector<data_t> entries;
    for (info* i = info_list(); i; i = i->next_info()) {
        for (std::size_t n = 0; n < i->count(); ++n) {
            if (auto e = i->entry(n, modified_only)) entries.push_back(std::move(*e));
        }
    }
    if (modified_only) entries.push_back({"_modified_only", true});
    return WriteYaml(entries);
}

std::string WriteYaml(const std::vector<data_t>& list) {
    // Ordered by the key's parts; equal keys keep the order they were met.
    std::multimap<std::vector<std::string>, export_value_t> entries;
    for (const data_t& e : list) entries.emplace(split_key(e.key), e.value);

    std::string out = "%YAML 1.2\n---\n";
    std::vector<std::string> previous_parents;
    for (auto it = entries.begin(); it != entries.end();) {
        const std::vector<std::string>& parts = it->first;
        const std::vector<std::string> parents(parts.begin(), parts.end() - 1);
        std::size_t common = 0;
        while (common < parents.size() && common < previous_parents.size() &&
               parents[common] == previous_parents[common])
            ++common;
        for (std::size_t d = common; d < parents.size(); ++d) {
            out += std::string(d * 4, ' ') + parents[d] + ":\n";
        }
        const std::size_t indent = parents.size() * 4;
        out += std::string(indent, ' ') + parts.back() + ": ";
        const auto end = entries.upper_bound(parts);
        if (std::next(it) == end) {
            write_value(out, it->second, indent);
        } else {
            out += "[\n    " + std::string(indent, ' ');
            bool first = true;
            for (auto v = it; v != end; ++v) {
                if (!first) out += ",\n    " + std::string(indent, ' ');
                first = false;
                write_value(out, v->second, indent + 4);
            }
            out += "\n" + std::string(indent, ' ') + "]";
        }
        out += "\n";
        previous_parents = parents;
        it = end;
    }
    return out;
}

void ImportJson(const util::json::Value& document) {
    // A document that is not an object would reset every setting, the proxy
    // credentials among them: refused instead.
    if (!document.is_object()) throw std::runtime_error("the configuration is not a JSON object");
    static const util::json::Object empty;
    for (base* v = writer_list(); v; v = v->next_writer()) {
        const std::string key = v->name();
        if (!v->is_keyed() || is_guid_text(key)) continue;
        const util::json::Object* object = &document.get_obj();
        std::size_t start = 0;
        std::size_t dot;
        while ((dot = key.find('.', start)) != std::string::npos) {
            auto found = object->find(key.substr(start, dot - start));
            object = found != object->end() && found->second.is_object() ? &found->second.get_obj() : &empty;
            start = dot + 1;
        }
        const auto member = object->find(key.substr(start));
        try {
            v->assign_json(member != object->end() ? member->second : util::json::Value());
        } catch (const std::exception& e) {
            util::log::Logger(util::log::Severity::warning)
                << "failed to deserialize option '" << key << "', reset to default: " << e.what();
            v->reset();
        }
    }
}

} // namespace cfgex
