// JSON values with a reader and an indenting writer. Used for the DSP preset
// files and for replies of web services; texts are UTF-8.
//
// The reader is recursive; nesting is limited (jsonMaxDepth) so that a hostile
// or broken reply fails with invalid_input instead of exhausting the stack.
// Values are plain data owned by one thread at a time; the free functions are
// thread-safe.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KV {

class jsonValue;

// The members of an object, kept in the byte order of their keys (a prefix
// first), each key once; the writer emits them in that order whatever order
// they were added in. The operations are those of a std::map. The members lie
// in one array: a library dump holds hundreds of thousands of small objects,
// and one allocation each (not one a member) is most of what reading it
// costs. Adding or removing a member moves the later ones, so iterators and
// references end at any change; a key must not be changed through an iterator.
class jsonObject {
public:
    using key_type = std::string;
    using mapped_type = jsonValue;
    using value_type = std::pair<std::string, jsonValue>;
    using storage_t = std::vector<value_type>;
    using iterator = storage_t::iterator;
    using const_iterator = storage_t::const_iterator;
    using size_type = std::size_t;

    jsonObject() noexcept;
    jsonObject(std::initializer_list<value_type> members);
    jsonObject(const jsonObject& other);
    jsonObject(jsonObject&& other) noexcept;
    jsonObject& operator=(const jsonObject& other);
    jsonObject& operator=(jsonObject&& other) noexcept;
    ~jsonObject();

    // Defined after jsonValue, which the members' type needs whole.
    iterator begin() noexcept;
    iterator end() noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    const_iterator cbegin() const noexcept;
    const_iterator cend() const noexcept;
    bool empty() const noexcept;
    size_type size() const noexcept;
    void clear() noexcept;

    // The member under key, or end().
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_type count(std::string_view key) const;
    // The member under key; std::out_of_range when absent.
    jsonValue& at(std::string_view key);
    const jsonValue& at(std::string_view key) const;
    // The member under key, created as null when absent.
    jsonValue& operator[](std::string_view key);
    // Adds the member unless its key is there already (which is left alone);
    // the member under the key, and whether it was added.
    std::pair<iterator, bool> emplace(std::string key, jsonValue value);
    std::pair<iterator, bool> insert(value_type member);
    // Removes the member under key; how many were removed (0 or 1).
    size_type erase(std::string_view key);
    iterator erase(const_iterator where);

private:
    friend class jsonReader;
    iterator lowerBound(std::string_view key);

    storage_t m_members;
};

class jsonValue {
public:
    using object_t = jsonObject;
    using array_t = std::vector<jsonValue>;

    enum class kind { null, number, string, object, array, boolean };

    jsonValue() noexcept {}
    jsonValue(double number);
    jsonValue(int number) : jsonValue(double(number)) {}
    jsonValue(std::string text);
    jsonValue(const char* text) : jsonValue(std::string(text)) {}
    jsonValue(bool value);
    jsonValue(object_t members);
    jsonValue(array_t elements);

    jsonValue(const jsonValue& other);
    // A value moved from is null.
    jsonValue(jsonValue&& other) noexcept;
    jsonValue& operator=(const jsonValue& other);
    jsonValue& operator=(jsonValue&& other) noexcept;
    ~jsonValue();

    kind type() const noexcept { return m_kind; }
    bool isNull() const noexcept { return m_kind == kind::null; }
    bool isNumber() const noexcept { return m_kind == kind::number; }
    bool isString() const noexcept { return m_kind == kind::string; }
    bool isObject() const noexcept { return m_kind == kind::object; }
    bool isArray() const noexcept { return m_kind == kind::array; }
    bool isBool() const noexcept { return m_kind == kind::boolean; }

    // Each accessor throws KV::invalid_input when the value is of another kind.
    double number() const;
    const std::string& string() const;
    bool boolean() const;
    const object_t& object() const;
    object_t& object();
    const array_t& array() const;
    array_t& array();

    // The member under key, created as null when absent. A null value becomes
    // an empty object first; any other kind throws KV::invalid_input.
    jsonValue& operator[](const std::string& key);
    // The member under key, or null when absent or when this is no object.
    const jsonValue* find(const std::string& key) const;

    // The text of the value indented for nesting level depth (two spaces a
    // level); callers pass 0. Numbers are written in the shortest form that
    // reads back as the same double; an infinite or NaN number throws
    // KV::invalid_input.
    std::string toText(unsigned depth = 0) const;
    // The same, appended to out.
    void writeText(std::string& out, unsigned depth = 0) const;

private:
    // The reader makes each value where it stays.
    friend class jsonReader;

    // Ends the member of the present kind; the value is then of no kind until
    // the caller sets one.
    void release() noexcept;
    void takeFrom(jsonValue& other) noexcept;
    template <class Other> void construct(Other&& other);

    // One member at a time, chosen by the kind: a library dump holds millions
    // of values, and their size is what a tree costs to build and walk.
    kind m_kind = kind::null;
    union {
        double m_number = 0;
        bool m_bool;
        std::string m_string;
        object_t m_object;
        array_t m_array;
    };
};

inline jsonObject::iterator jsonObject::begin() noexcept { return m_members.begin(); }
inline jsonObject::iterator jsonObject::end() noexcept { return m_members.end(); }
inline jsonObject::const_iterator jsonObject::begin() const noexcept { return m_members.begin(); }
inline jsonObject::const_iterator jsonObject::end() const noexcept { return m_members.end(); }
inline jsonObject::const_iterator jsonObject::cbegin() const noexcept { return m_members.begin(); }
inline jsonObject::const_iterator jsonObject::cend() const noexcept { return m_members.end(); }
inline bool jsonObject::empty() const noexcept { return m_members.empty(); }
inline jsonObject::size_type jsonObject::size() const noexcept { return m_members.size(); }

// Deeper nesting of arrays and objects than this fails to read.
inline constexpr unsigned jsonMaxDepth = 256;

// Reads one value of the NUL-terminated text starting at position and leaves
// position after it; what follows the value is not looked at. Syntax errors
// and nesting beyond jsonMaxDepth throw KV::invalid_input; so do numbers
// beyond the range of a double. Numbers of any length read as the nearest
// double.
jsonValue jsonParse(const char* text, std::size_t& position);

// The quoted string literal of text.
std::string jsonEscape(std::string_view text);
// The same, appended to out.
void appendEscaped(std::string& out, std::string_view text);
// The decoded inside of a string literal. Unknown escapes are dropped; a \u
// escape gives one UTF-16 unit, two escapes of a surrogate pair together give
// their code point (a lone surrogate reads U+FFFD, \u0000 nothing).
std::string jsonUnescape(std::string_view text);

} // namespace KV
