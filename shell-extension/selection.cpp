#include "shell-extension/selection.h"

#include "foundation/zcl/utf8.h"
#include "sdk/ui/data_object.h"

namespace tlyn_shell_ext {

namespace {

// "scheme://": a scheme is a letter followed by letters, digits, '+', '-'
// and '.'. A bare "name:" is not taken as a URI: on Linux it is a file name.
bool is_uri(const std::string& text) {
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

} // namespace

bool verb_is_enqueue(const std::string& verb) {
    return zcl::stricmp_ascii_equal(verb.c_str(), "enqueue") ||
           zcl::stricmp_ascii_equal(verb.c_str(), verb_enqueue);
}

std::optional<std::string> selection_item(const std::string& argument, const std::string& working_folder) {
    std::string item;
    if (is_uri(argument)) {
        if (!path_from_file_uri(argument, item)) item = argument;
    } else if (!argument.empty() && argument[0] == '/') {
        item = argument;
    } else if (!argument.empty()) {
        item = working_folder;
        if (item.empty() || item.back() != '/') item.push_back('/');
        item += argument;
    }
    if (item.empty() || !zcl::utf8_is_valid(item.data(), item.size()) || item.find('\0') != std::string::npos)
        return std::nullopt;
    return item;
}

std::vector<std::string> selection_items(const std::vector<std::string>& arguments,
                                         const std::string& working_folder) {
    std::vector<std::string> items;
    for (const std::string& argument : arguments)
        if (std::optional<std::string> item = selection_item(argument, working_folder))
            items.push_back(*item);
    return items;
}

} // namespace tlyn_shell_ext
