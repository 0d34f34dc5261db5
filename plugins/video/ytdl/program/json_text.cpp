#include "plugins/video/ytdl/program/json_text.h"

#include <charconv>
#include <stdexcept>

#include "plugins/video/tasks/bag.h"

namespace task::extractor::ytdl_json {

std::optional<std::string> Text(const util::json::Value& value) {
    const auto& data = value.data();
    if (const auto* text = std::get_if<std::string>(&data)) {
        if (text->empty()) return std::nullopt;
        return *text;
    }
    if (const auto* n = std::get_if<int64_t>(&data)) return std::to_string(*n);
    if (const auto* n = std::get_if<uint64_t>(&data)) return std::to_string(*n);
    if (const auto* n = std::get_if<double>(&data)) return ctx::DoubleText(*n);
    if (const auto* b = std::get_if<bool>(&data)) return std::string(*b ? "true" : "false");
    return std::nullopt;
}

std::optional<std::string> MemberText(const util::json::Object& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return Text(it->second);
}

std::optional<std::string> MemberString(const util::json::Object& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get_str();
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

const util::json::Object& MemberObject(const util::json::Object& object, const std::string& key) {
    static const util::json::Object empty;
    const auto it = object.find(key);
    return it != object.end() && it->second.is_object() ? it->second.get_obj() : empty;
}

int64_t DigitsValue(const std::string& text, const char* member) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::out_of_range(std::string("value of '") + member + "' out of range: " + text);
    return value;
}

} // namespace task::extractor::ytdl_json
