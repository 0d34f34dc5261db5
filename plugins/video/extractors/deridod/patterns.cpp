#include "plugins/video/extractors/deridod/patterns.h"

#include <boost/algorithm/string/find.hpp>
#include <map>
#include <mutex>

namespace task::extractor::deridod_page {

const boost::regex& CompiledPattern(const std::string& pattern) {
    static std::mutex lock;
    static std::map<std::string, boost::regex> compiled; // nodes never move
    std::lock_guard guard(lock);
    auto it = compiled.find(pattern);
    if (it == compiled.end())
        it = compiled.emplace(pattern, boost::regex(pattern, boost::regex::perl | boost::regex::icase)).first;
    return it->second;
}

std::optional<std::string> SearchGroup(const std::string& text, const std::string& pattern, int group) {
    try {
        boost::smatch match;
        if (boost::regex_search(text, match, CompiledPattern(pattern)) && match[group].matched)
            return match[group].str();
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

std::optional<std::string> SearchEnclosed(const std::string& text, const std::string& pattern,
                                          const std::string& closing, int group) {
    const auto last = boost::algorithm::ifind_last(text, closing);
    if (last.empty()) return std::nullopt;
    try {
        boost::smatch match;
        if (boost::regex_search(text.begin(), last.end(), match, CompiledPattern(pattern)) && match[group].matched)
            return match[group].str();
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

} // namespace task::extractor::deridod_page
