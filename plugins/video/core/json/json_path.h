// Values picked out of JSON documents by short path texts: components
// separated by "/" (a "\" counts as one), where a component ending in "[]"
// names an array whose elements are searched with the rest of the path.
// The queries never fail: a missing or mistyped value gives the empty
// fallback, so calls chain freely. Results refer into the queried document
// (or to the fallbacks, which live for the process) and are valid while it
// lives. Any thread; the fallbacks are never written.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"

namespace util::json {

// The empty fallbacks the queries return when nothing is found.
const Object& EmptyObject();
const Array& EmptyArray();
const Value& NullValue();

const Object& JsonGetObject(const Object& object, std::string path);
const Array& JsonGetArray(const Object& object, std::string path);
// Present only when the value found is a JSON text.
std::optional<std::string> JsonGetString(const Object& object, std::string path);
// The element at index when it exists and is an object; else the fallback.
// The value at path that accept takes; along a "[]" component the first
// element that yields one wins. Null when none.
const Value* JsonFindValue(const Object& object, std::string path,
                           const std::function<bool(const Value&)>& accept);
const Object& JsonArrayElementObject(const Array& array, std::size_t index);
std::size_t JsonArraySize(const Array& array);

} // namespace util::json
