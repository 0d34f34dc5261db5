#pragma once
// Values of the script language. Every datum a script touches (numbers,
// strings, functions, objects, arrays, null, undefined, and the scopes that
// hold variables) is a CScriptValue; a value owns its members as a doubly
// linked list of named links (CScriptLink), and values are shared between
// links by reference counting.
//
// Values and links take no locks and use plain counts: an engine and all its
// values belong to one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/video/extbin/script/script_lexer.h"

namespace extbin {

class CScriptValue;
class ScriptHeap;

using ScriptNativeCallback = void (*)(CScriptValue* scope, void* userData);

enum ScriptKind : uint32_t {
    SCRIPTVAR_UNDEFINED = 0,
    SCRIPTVAR_FUNCTION = 1,
    SCRIPTVAR_OBJECT = 2,
    SCRIPTVAR_ARRAY = 4,
    SCRIPTVAR_DOUBLE = 8,
    SCRIPTVAR_INTEGER = 16,
    SCRIPTVAR_STRING = 32,
    SCRIPTVAR_NULL = 64,
    SCRIPTVAR_NATIVE = 128,
    SCRIPTVAR_KIND_MASK = 127,
    SCRIPTVAR_NUMERIC_MASK = 88,
};

// How deep parsing and the recursive value operations (clone, copy, JSON
// text, dump) may nest. Low enough that the deepest allowed script runs on a
// thread with a 1 MiB stack, also in a sanitizer build.
inline constexpr int kScriptNestingLimit = 210;
inline constexpr const char* kScriptNestingError = "maximum nesting depth exceeded";
inline constexpr const char* kScriptCycleError = "cyclic structure";
// Bounds on what one operation may build, so that a hostile script fails
// instead of exhausting memory: the length of a text, and the length of an
// array that the array functions walk (a sparse array with a high index
// would otherwise make them write billions of elements).
inline constexpr size_t kScriptTextLimit = size_t{64} << 20;
inline constexpr int32_t kScriptArrayLimit = 1 << 20;
inline constexpr const char* kScriptTextError = "text too long";
// Values one clone may make: a value shared many times over (x = [x, x] in a
// loop) would otherwise be copied exponentially often.
inline constexpr size_t kScriptCloneLimit = size_t{1} << 20;
inline constexpr const char* kScriptCloneError = "structure too large";
inline constexpr const char* kScriptArrayError = "array too large";

class CScriptLink {
public:
    // Retains the value; not owned until a value's list takes it.
    CScriptLink(CScriptValue* value, std::string name = {});
    CScriptLink(const CScriptLink& other);
    CScriptLink& operator=(const CScriptLink&) = delete;
    ~CScriptLink(); // releases the value
    // Retains the new value before releasing the old one, so rebinding to the
    // value already held is safe.
    void Rebind(CScriptValue* value);

    std::string name;
    CScriptLink* next = nullptr;
    CScriptLink* prev = nullptr;
    CScriptValue* value = nullptr;
    bool owned = false;
    // Handles of the executor that use this link. A link taken out of its list
    // while in use is only detached; the last handle destroys it.
    int pins = 0;
    // What the link counts in its owner's heap while it is in the list.
    size_t footprint = 0;
};

class CScriptValue {
public:
    CScriptValue();
    explicit CScriptValue(std::string_view text);
    // Integer kind: strtol base 0, clamped to 32 bits; double kind: strtod;
    // any other kind keeps the text.
    CScriptValue(std::string_view text, uint32_t kind);
    explicit CScriptValue(double value);
    explicit CScriptValue(int32_t value);
    CScriptValue(const CScriptValue&) = delete;
    CScriptValue& operator=(const CScriptValue&) = delete;
    ~CScriptValue();

    CScriptValue* Retain();
    // Destroys the value when the count was 1. Releasing the members of a
    // destroyed value is iterative, so deep structures free without recursion.
    void Release();
    // Frees a temporary that no link took (count 0).
    static void DisposeIfUnheld(CScriptValue* value);

    CScriptLink* LookupChild(std::string_view name) const;
    CScriptLink* LookupOrAddChild(std::string_view name);
    CScriptLink* AppendChild(std::string_view name, CScriptValue* value);
    CScriptLink* SetChild(std::string_view name, CScriptValue* value);
    void UnlinkChild(CScriptLink* link);
    void ClearChildren();
    CScriptValue* ReturnValue();
    CScriptValue* Argument(std::string_view name);

    // Not retained; a missing index gives a new null value nobody holds.
    CScriptValue* GetElement(int32_t index) const;
    void SetElement(int32_t index, CScriptValue* value);
    int32_t ArrayLength() const;

    bool IsUndefined() const { return (kindBits & SCRIPTVAR_KIND_MASK) == 0; }
    bool IsFunction() const { return kindBits & SCRIPTVAR_FUNCTION; }
    bool IsObject() const { return kindBits & SCRIPTVAR_OBJECT; }
    bool IsArray() const { return kindBits & SCRIPTVAR_ARRAY; }
    bool IsDouble() const { return kindBits & SCRIPTVAR_DOUBLE; }
    bool IsInt() const { return kindBits & SCRIPTVAR_INTEGER; }
    bool IsString() const { return kindBits & SCRIPTVAR_STRING; }
    bool IsNull() const { return kindBits & SCRIPTVAR_NULL; }
    bool IsNative() const { return kindBits & SCRIPTVAR_NATIVE; }
    bool IsNumeric() const { return kindBits & SCRIPTVAR_NUMERIC_MASK; }
    bool IsBasic() const { return firstChild == nullptr; }

    // Doubles saturate at the 32-bit limits; NaN gives 0.
    int32_t ToInt() const;
    bool ToBool() const { return ToInt() != 0; }
    double ToDouble() const;
    std::string ToText() const;
    std::string ToSourceText() const;
    std::string KindNames() const;

    void SetInt(int32_t value);
    void SetDouble(double value);
    void SetString(std::string value);
    void SetUndefined();
    void SetArray();
    void SetNative(ScriptNativeCallback callback, void* userData);

    // Members cloned in depth, "prototype" shared. Throws CScriptException on a
    // cycle or past the nesting limit, leaving this value unchanged.
    void CopyFrom(const CScriptValue* source);
    CScriptValue* Clone() const;

    // Returns a new value (count 0); throws CScriptException for an operator
    // the kinds do not support and for integer division by zero.
    CScriptValue* ApplyOperator(const CScriptValue* other, int32_t op) const;

    // One line per value, members indented by one more blank. A value already
    // being written (a cycle) is not written again, and writing stops at the
    // nesting limit and once the text reaches its limit.
    void Dump(std::string& out, const std::string& indent, const std::string& name) const;
    // Throws CScriptException on a cycle, past the nesting limit or the text
    // limit.
    void WriteJson(std::string& out, const std::string& linePrefix) const;

    // Recounts the value in its heap after text was changed directly.
    void TextChanged();

    CScriptLink* firstChild = nullptr;
    CScriptLink* lastChild = nullptr;
    int32_t refCount = 0;
    std::string text;
    int32_t intValue = 0;
    double doubleValue = 0;
    uint32_t kindBits = 0;
    ScriptNativeCallback nativeCallback = nullptr;
    void* nativeUserData = nullptr;

private:
    friend class ScriptHeap;
    void ResetData();
    CScriptValue* CloneAt(std::vector<const CScriptValue*>& path, size_t& made) const;
    void DumpAt(std::string& out, const std::string& indent, const std::string& name,
                std::vector<const CScriptValue*>& path) const;
    void WriteJsonAt(std::string& out, const std::string& linePrefix,
                     std::vector<const CScriptValue*>& path) const;

    void CountLink(CScriptLink* link, bool added);

    ScriptHeap* heap_ = nullptr;
    CScriptValue* heapPrev_ = nullptr;
    CScriptValue* heapNext_ = nullptr;
    size_t footprint_ = 0;     // what this value, its text and its links count in heap_
    size_t textFootprint_ = 0; // the text's part of it
};

// Every value made while a heap is current on the thread is listed in it, so
// that its owner (the engine) can free what reference counting cannot: values
// in cycles and scopes of calls that failed. The heap also counts the bytes
// its values, their texts and their member links take, so that the engine
// can bound what a script holds in total.
class ScriptHeap {
public:
    ScriptHeap() = default;
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;
    ~ScriptHeap() { FreeAll(); }
    // Frees every value still listed, whatever holds it.
    void FreeAll();
    // The bytes the listed values take now.
    size_t Bytes() const { return bytes_; }

    // Makes a heap current on this thread for the life of the object.
    class Scope {
    public:
        explicit Scope(ScriptHeap* heap);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ScriptHeap* previous_;
    };

private:
    friend class CScriptValue;
    void Add(CScriptValue* value);
    void Remove(CScriptValue* value);
    CScriptValue* first_ = nullptr;
    size_t bytes_ = 0;
};

// A retained reference for the span of a scope.
class ScriptValueRef {
public:
    explicit ScriptValueRef(CScriptValue* value = nullptr) : value_(value ? value->Retain() : nullptr) {}
    ~ScriptValueRef() { Reset(); }
    ScriptValueRef(const ScriptValueRef&) = delete;
    ScriptValueRef& operator=(const ScriptValueRef&) = delete;
    ScriptValueRef(ScriptValueRef&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
    void Reset(CScriptValue* value = nullptr) {
        if (value) value->Retain();
        if (value_) value_->Release();
        value_ = value;
    }
    // Gives the reference up without destroying the value (count back to 0).
    CScriptValue* Detach() {
        CScriptValue* value = value_;
        value_ = nullptr;
        --value->refCount;
        return value;
    }
    CScriptValue* get() const { return value_; }
    CScriptValue* operator->() const { return value_; }

private:
    CScriptValue* value_;
};

// The text as a double-quoted literal; bytes outside 32..127 as \xHH.
std::string QuoteText(std::string_view text);
std::string FormatDecimal(int32_t value);

} // namespace extbin
