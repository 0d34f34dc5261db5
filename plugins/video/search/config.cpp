// Description helpers shared by the option editors.
#include "plugins/video/search/config.h"

namespace ss {

std::string StyleValue(const std::string& value, bool plain) {
    return plain ? value : "<a>" + value + "</a>";
}

void AppendItem(std::string& text, const std::string& label, const std::string& value, bool plain) {
    if (!text.empty()) text += ", ";
    if (!label.empty()) text += label + " ";
    text += StyleValue(value, plain);
}

} // namespace ss

#include "plugins/video/search/limit_config.h"

#include <charconv>

namespace ss {

int LimitFromText(const std::string& text, int max) {
    unsigned long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return max;
    if (value == 0) return 1;
    return value > static_cast<unsigned long long>(max) ? max : static_cast<int>(value);
}

} // namespace ss

namespace ss {

std::string TrimAscii(const std::string& text) {
    static const char kSpace[] = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace ss
