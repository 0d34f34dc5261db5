// The path walk of the JSON queries.
#include "plugins/video/core/json/json_path.h"

#include <algorithm>

namespace util::json {

const Object& EmptyObject() {
    static const Object empty;
    return empty;
}
const Array& EmptyArray() {
    static const Array empty;
    return empty;
}
const Value& NullValue() {
    static const Value null;
    return null;
}

namespace {

constexpr std::string_view kArrayMark = "[]";

bool EndsWithArrayMark(std::string_view component) {
    return component.size() >= kArrayMark.size() &&
           component.substr(component.size() - kArrayMark.size()) == kArrayMark;
}

const Value* Member(const Object& object, const std::string& key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

// Walks path (already with "/" separators) from object; the member at the
// end is handed to pick, which answers the result or null.
template <typename R, typename Pick>
const R* Walk(const Object& object, std::string_view path, const Pick& pick) {
    const std::size_t slash = path.find('/');
    const bool last = slash == std::string_view::npos;
    std::string component(last ? path : path.substr(0, slash));
    const std::string_view rest = last ? std::string_view() : path.substr(slash + 1);
    bool array_step = false;
    if (EndsWithArrayMark(component)) {
        // A last component cannot be searched: there is nothing after it.
        if (last) return nullptr;
        component.resize(component.size() - kArrayMark.size());
        array_step = true;
    }
    const Value* member = Member(object, component);
    if (member == nullptr) return nullptr;
    if (array_step && member->is_array()) {
        for (const Value& element : member->get_array()) {
            if (!element.is_object()) continue;
            if (const R* found = Walk<R>(element.get_obj(), rest, pick)) return found;
        }
        return nullptr;
    }
    if (last) return pick(*member);
    if (!member->is_object()) return nullptr;
    return Walk<R>(member->get_obj(), rest, pick);
}

std::string Normalized(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

const Object& JsonGetObject(const Object& object, std::string path) {
    const Object* found = Walk<Object>(object, Normalized(std::move(path)),
                                       [](const Value& v) { return v.is_object() ? &v.get_obj() : nullptr; });
    return found ? *found : EmptyObject();
}

const Array& JsonGetArray(const Object& object, std::string path) {
    const Array* found = Walk<Array>(object, Normalized(std::move(path)),
                                     [](const Value& v) { return v.is_array() ? &v.get_array() : nullptr; });
    return found ? *found : EmptyArray();
}

std::optional<std::string> JsonGetString(const Object& object, std::string path) {
    path = Normalized(std::move(path));
    const std::size_t slash = path.rfind('/');
    auto text_of = [](const Object& parent, const std::string& key) -> std::optional<std::string> {
        const Value* member = Member(parent, key);
        if (member == nullptr || !member->is_string()) return std::nullopt;
        return member->get_str();
    };
    if (slash == std::string::npos) return text_of(object, path);
    const std::string key = path.substr(slash + 1);
    std::string parent = path.substr(0, slash);
    if (EndsWithArrayMark(parent)) {
        parent.resize(parent.size() - kArrayMark.size());
        for (const Value& element : JsonGetArray(object, parent)) {
            if (!element.is_object()) continue;
            if (auto found = text_of(element.get_obj(), key)) return found;
        }
        return std::nullopt;
    }
    return text_of(JsonGetObject(object, parent), key);
}

const Value* JsonFindValue(const Object& object, std::string path,
                           const std::function<bool(const Value&)>& accept) {
    return Walk<Value>(object, Normalized(std::move(path)),
                       [&](const Value& v) { return accept(v) ? &v : nullptr; });
}

const Object& JsonArrayElementObject(const Array& array, std::size_t index) {
    if (index < array.size() && array[index].is_object()) return array[index].get_obj();
    return EmptyObject();
}

std::size_t JsonArraySize(const Array& array) {
    return array.size();
}

} // namespace util::json
