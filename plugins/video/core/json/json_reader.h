// What every reader and writer of JSON text in the plug-in shares over the
// packaged JSON library: the nesting bound for text from outside or from
// storage, and reader, writer and buffer types whose stacks never offset a
// null pointer.
//
// The library's stack compares "top + n" against its end before it has any
// memory, which is undefined behaviour on a null top; the stack of
// StackAllocator compares the room left instead. Include this header before
// any other use of the library's stack in a unit.
//
// Threads: types only; a reader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <rapidjson/allocators.h>
#include <rapidjson/internal/stack.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace util::json {

// Containers nested deeper than this are refused: the readers that build
// values recurse once per level, and the values' own destruction does too.
inline constexpr std::size_t kMaxDepth = 512;

struct StackAllocator : rapidjson::CrtAllocator {};

using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;
// The writer and its text buffer keep stacks of their own.
using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, StackAllocator>;
using Writer = rapidjson::Writer<StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;

// Passes a reader's events on to inner, and stops the reader (its handler
// error) when a container would open below kMaxDepth.
template <typename Handler> struct DepthLimited {
    using Ch = char;
    using SizeType = rapidjson::SizeType;
    Handler& inner;
    std::size_t depth = 0;

    bool Null() { return inner.Null(); }
    bool Bool(bool b) { return inner.Bool(b); }
    bool Int(int i) { return inner.Int(i); }
    bool Uint(unsigned u) { return inner.Uint(u); }
    bool Int64(int64_t i) { return inner.Int64(i); }
    bool Uint64(uint64_t u) { return inner.Uint64(u); }
    bool Double(double d) { return inner.Double(d); }
    bool RawNumber(const Ch* s, SizeType n, bool copy) { return inner.RawNumber(s, n, copy); }
    bool String(const Ch* s, SizeType n, bool copy) { return inner.String(s, n, copy); }
    bool Key(const Ch* s, SizeType n, bool copy) { return inner.Key(s, n, copy); }
    bool StartObject() { return ++depth <= kMaxDepth && inner.StartObject(); }
    bool EndObject(SizeType n) { return --depth, inner.EndObject(n); }
    bool StartArray() { return ++depth <= kMaxDepth && inner.StartArray(); }
    bool EndArray(SizeType n) { return --depth, inner.EndArray(n); }
};

} // namespace util::json

namespace rapidjson::internal {

template <>
template <typename T>
RAPIDJSON_FORCEINLINE void Stack<util::json::StackAllocator>::Reserve(size_t count) {
    if (RAPIDJSON_UNLIKELY(static_cast<size_t>(stackEnd_ - stackTop_) < sizeof(T) * count)) Expand<T>(count);
}

} // namespace rapidjson::internal
