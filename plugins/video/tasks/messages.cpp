// Filling the patterns of the numbered texts.
#include "plugins/video/tasks/messages.h"

#include <cctype>

namespace sa {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}


std::string Fill(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t index = next;
        std::size_t digits = j;
        while (digits < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[digits]))) ++digits;
        if (digits > j && digits < pattern.size() && pattern[digits] == '$') {
            index = std::stoul(pattern.substr(j, digits - j)) - 1;
            j = digits + 1;
        } else {
            ++next;
        }
        if (j >= pattern.size() || (pattern[j] != 's' && pattern[j] != 'd') || index >= args.size())
            return pattern;
        out += args[index];
        i = j;
    }
    return out;
}

} // namespace sa
