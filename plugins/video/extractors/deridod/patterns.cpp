#include "plugins/video/extractors/deridod/patterns.h"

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

} // namespace task::extractor::deridod_page
