#include "plugins/video/input/large_fields_config.h"

#include <boost/regex.hpp>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "plugins/video/core/files.h"

namespace zu {

namespace {

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool SameName(const std::string& a, const char* b) {
    return AsciiLower(a) == AsciiLower(b);
}

// Leading decimal digits after optional blanks; 0 when there are none.
int64_t LeadingInteger(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

service_factory_single_t<LargeFieldsConfigImpl> g_large_fields_config;
service_factory_single_t<LargeFieldsConfigInit> g_large_fields_config_init;

} // namespace

int64_t LargeFieldsConfigImpl::GetMetaLimit(const char* name) const {
    if (!name) return 0;
    const std::string lower = AsciiLower(name);
    if (fieldSpam.count(lower)) return 0;
    if (fieldBasic.count(lower)) return basicMetaMax;
    return defaultMetaMax;
}

bool LargeFieldsConfigImpl::IsSpam(const char* name) const {
    return name && fieldSpam.count(AsciiLower(name)) != 0;
}

std::optional<int64_t> LargeFieldsConfigImpl::GetInfoLimit(const char* name) const {
    if (infoMax == -1) return std::nullopt;
    if (!name) return infoMax;
    return infoMax - int64_t(std::strlen(name));
}

void LargeFieldsConfigImpl::Load(std::istream& text) {
    static const boost::regex line_form(R"re((\w+)\s*=\s*"?([\w ]+)"?)re", boost::regex::perl);
    for (std::string line; std::getline(text, line);) {
        // A file written on another system may end its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        boost::smatch match;
        if (!boost::regex_match(line, match, line_form)) continue;
        const std::string name = match[1];
        const std::string value = match[2];
        if (SameName(name, "basicMetaMax")) basicMetaMax = LeadingInteger(value);
        else if (SameName(name, "defaultMetaMax")) defaultMetaMax = LeadingInteger(value);
        else if (SameName(name, "infoMax")) infoMax = LeadingInteger(value);
        else if (SameName(name, "fieldBasic")) fieldBasic.insert(AsciiLower(value));
        else if (SameName(name, "fieldSpam")) fieldSpam.insert(AsciiLower(value));
    }
}

void LargeFieldsConfigImpl::LoadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    Load(file);
}

LargeFieldsConfigImpl& TheLargeFieldsConfig() {
    return g_large_fields_config.get_static_instance();
}

void LargeFieldsConfigInit::on_init_stage(uint32_t stage) {
    if (stage != 10) return;
    TheLargeFieldsConfig().LoadFile(util::ExpandPathVariables("%profile_dir%/LargeFieldsConfig.txt"));
}

} // namespace zu
