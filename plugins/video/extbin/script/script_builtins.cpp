// The native library every engine gets: running script text from a script,
// dumps, copies, pseudo-random numbers, byte-level string functions, integer
// parsing, JSON text and array functions. Texts are byte strings: positions,
// lengths and character codes are bytes, codes read as signed 8-bit numbers.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "plugins/video/extbin/script/script_engine.h"

namespace extbin {

namespace {

// The pointer is the one given at registration, so a function that calls this must be registered
// with the engine. A function registered with nullptr would dereference null here.
CScriptEngine& EngineOf(void* userData) {
    return *static_cast<CScriptEngine*>(userData);
}
// The object before the dot of a method call, which CallFunction stores in the call's scope under
// this name.
CScriptValue* This(CScriptValue* scope) {
    return scope->Argument("this");
}
// The name must match a parameter spelled in the function's descriptor in RegisterBuiltins,
// because CallFunction names the scope's children after those parameters. Renaming one side alone
// breaks the link between them.
std::string TextOf(CScriptValue* scope, const char* name) {
    return scope->Argument(name)->ToText();
}
int32_t IntOf(CScriptValue* scope, const char* name) {
    return scope->Argument(name)->ToInt();
}
int32_t SignedByte(char c) {
    return static_cast<signed char>(c);
}

// The element text of an index: a missing one reads "null".
std::string ElementText(const CScriptValue* array, long long index) {
    // Tested before the narrowing cast, since an index outside 32 bits would otherwise wrap round
    // and read a different element.
    if (index < INT32_MIN || index > INT32_MAX) return "null";
    CScriptValue* element = array->GetElement(static_cast<int32_t>(index));
    // The text is copied out first, because the next line may destroy an element that nobody
    // holds.
    std::string text = element->ToText();
    CScriptValue::DisposeIfUnheld(element);
    return text;
}

// Array functions built on this store plain strings: a number or object that passes through them
// comes out as its text.
void SetStringElement(CScriptValue* array, long long index, std::string text) {
    array->SetElement(static_cast<int32_t>(index), new CScriptValue(std::string_view(text)));
}

// The runtime's generator as each thread has it: state 1 at the start,
// x = x * 214013 + 2531011 mod 2^32, a draw is bits 16 to 30.
thread_local uint32_t randomState = 1;
// The multiplication is unsigned, so it wraps modulo 2^32 without undefined behaviour. From state
// 1 the next state is 214013 + 2531011 = 2745024, and its bits 16 to 30 give a first draw of 41.
int32_t RandomDraw() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

// The length of "this" for the functions that walk every index.
int32_t WalkedLength(const CScriptValue* array) {
    // Bounds the loops of join, slice, splice and reverse: they count through indexes, so one
    // element at a huge index would otherwise cost a huge number of rounds.
    const int32_t length = array->ArrayLength();
    if (length > kScriptArrayLimit) throw CScriptException(kScriptArrayError);
    return length;
}

// Compares with the script's own == operator, not ===. The operator's result is a value nobody
// holds, so it is read and then disposed of here.
bool LooselyEqual(const CScriptValue* a, const CScriptValue* b) {
    CScriptValue* result = a->ApplyOperator(b, LEX_EQUAL);
    const bool equal = result->ToInt() != 0;
    CScriptValue::DisposeIfUnheld(result);
    return equal;
}

// Array elements are children named by their decimal index. A name without leading digits reads as
// 0, and one outside 32 bits is clamped.
int32_t IndexOfName(const std::string& name) {
    return static_cast<int32_t>(
        std::clamp<long long>(std::strtoll(name.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

void Exec(CScriptValue* scope, void* engine) {
    EngineOf(engine).Execute(TextOf(scope, "jsCode"));
}

// Evaluates the text as expressions and puts the last value into the call's "return" slot, where
// CallFunction picks it up. The slot is rebound to the value itself, so an object is shared with
// the script and not copied.
void Eval(CScriptValue* scope, void* engine) {
    std::unique_ptr<CScriptLink> result = EngineOf(engine).EvaluateToLink(TextOf(scope, "jsCode"));
    scope->LookupOrAddChild("return")->Rebind(result->value);
}

void Trace(CScriptValue*, void* engine) {
    std::string out;
    EngineOf(engine).root->Dump(out, "", "");
    EngineOf(engine).Output(out);
}

void ObjectDump(CScriptValue* scope, void* engine) {
    std::string out;
    This(scope)->Dump(out, "> ", "");
    EngineOf(engine).Output(out);
}

void ObjectClone(CScriptValue* scope, void*) {
    scope->ReturnValue()->CopyFrom(This(scope));
}

// Both ends can occur: a draw of 0 gives 0.0 and a draw of 32767 gives 1.0. Script code that
// scales the result to an index must allow for exactly 1.
void MathRand(CScriptValue* scope, void*) {
    scope->ReturnValue()->SetDouble(RandomDraw() / 32767.0);
}

// Both bounds are included. With min 1 and max 6 the divisor is 6, and a draw of 41 gives 41 % 6 =
// 5, so the result is 6. The bounds are subtracted and added as unsigned numbers so that extreme
// values wrap instead of overflowing.
void MathRandInt(CScriptValue* scope, void*) {
    const uint32_t low = static_cast<uint32_t>(IntOf(scope, "min"));
    const uint32_t high = static_cast<uint32_t>(IntOf(scope, "max"));
    const int32_t divisor = static_cast<int32_t>(high - low + 1);
    const int32_t draw = RandomDraw();
    // A divisor of 0 (max one below min, or the whole 32-bit range) adds the
    // draw itself.
    const int32_t offset = divisor == 0 ? draw : draw % divisor;
    scope->ReturnValue()->SetInt(static_cast<int32_t>(low + static_cast<uint32_t>(offset)));
}

// Looks at the first byte only, and empty text gives 0. A byte of 0xE9 gives -23, not 233.
void CharToInt(CScriptValue* scope, void*) {
    const std::string text = TextOf(scope, "ch");
    scope->ReturnValue()->SetInt(text.empty() ? 0 : SignedByte(text[0]));
}

void StringIndexOf(CScriptValue* scope, void*) {
    const std::string text = This(scope)->ToText();
    const std::string search = TextOf(scope, "search");
    const size_t at = text.find(search);
    scope->ReturnValue()->SetInt(at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

// Takes the bytes from lo up to but not including hi: "hello" with 1 and 3 gives "el". Bounds are
// not clamped, so a negative lo or an hi past the end gives empty text. They are widened to 64
// bits so that hi - lo cannot overflow.
void StringSubstring(CScriptValue* scope, void*) {
    const std::string text = This(scope)->ToText();
    const long long lo = IntOf(scope, "lo"), hi = IntOf(scope, "hi");
    if (hi - lo <= 0 || lo < 0 || hi > static_cast<long long>(text.size()))
        scope->ReturnValue()->SetString("");
    else
        scope->ReturnValue()->SetString(text.substr(lo, hi - lo));
}

void StringCharAt(CScriptValue* scope, void*) {
    const std::string text = This(scope)->ToText();
    const int32_t pos = IntOf(scope, "pos");
    scope->ReturnValue()->SetString(
        pos < 0 || pos >= static_cast<long long>(text.size()) ? "" : text.substr(pos, 1));
}

// A position outside the text gives 0, which a script cannot tell from a real zero byte.
void StringCharCodeAt(CScriptValue* scope, void*) {
    const std::string text = This(scope)->ToText();
    const int32_t pos = IntOf(scope, "pos");
    scope->ReturnValue()->SetInt(
        pos < 0 || pos >= static_cast<long long>(text.size()) ? 0 : SignedByte(text[pos]));
}

// Keeps the low eight bits, so 321 gives the same "A" as 65. Code 0 gives empty text, not a string
// holding a zero byte.
void StringFromCharCode(CScriptValue* scope, void*) {
    const char byte = static_cast<char>(IntOf(scope, "char") & 0xFF);
    scope->ReturnValue()->SetString(byte ? std::string(1, byte) : std::string());
}

// Cuts pieces off the front until no separator is left. "a,,b," split at "," gives "a", "" and
// "b": empty pieces in the middle are kept, but nothing is added after a separator that ends the
// text. Empty text gives an empty array.
void StringSplit(CScriptValue* scope, void*) {
    std::string text = This(scope)->ToText();
    const std::string separator = TextOf(scope, "separator");
    CScriptValue* result = scope->ReturnValue();
    result->SetArray();
    long long index = 0;
    if (separator.empty()) {
        // Each byte on its own.
        for (char c : text)
            SetStringElement(result, index++, std::string(1, c));
        return;
    }
    // The next element starts after the whole separator.
    for (size_t at; (at = text.find(separator)) != std::string::npos;) {
        SetStringElement(result, index++, text.substr(0, at));
        text.erase(0, at + separator.size());
    }
    if (!text.empty()) SetStringElement(result, index, text);
}

// Base 0 lets the prefix choose the base: "0x1F" gives 31 and "010" is octal 8. Parsing stops at
// the first character that does not fit, so "12abc" gives 12 and "abc" gives 0. Values outside 32
// bits are clamped.
void IntegerParseInt(CScriptValue* scope, void*) {
    const std::string text = TextOf(scope, "str");
    const long long value = std::strtoll(text.c_str(), nullptr, 0);
    scope->ReturnValue()->SetInt(static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)));
}

// Gives the code of a one-byte text and does not parse a number: "7" gives 55, while "42" gives 0.
void IntegerValueOf(CScriptValue* scope, void*) {
    const std::string text = TextOf(scope, "str");
    scope->ReturnValue()->SetInt(text.size() == 1 ? SignedByte(text[0]) : 0);
}

// The replacer parameter is part of the descriptor but is not read.
void JsonStringify(CScriptValue* scope, void*) {
    std::string out;
    scope->Argument("obj")->WriteJson(out, "");
    scope->ReturnValue()->SetString(std::move(out));
}

void ArrayContains(CScriptValue* scope, void*) {
    CScriptValue* array = This(scope);
    CScriptValue* wanted = scope->Argument("obj");
    int32_t found = 0;
    for (CScriptLink* child = array->firstChild; child && !found; child = child->next)
        found = LooselyEqual(child->value, wanted);
    scope->ReturnValue()->SetInt(found);
}

// Removes the matching elements in one pass, then closes the gaps by renaming the rest. Removing
// "a" from a, b, a, c records the indexes 0 and 2; "b" has one removed index below it and moves
// from 1 to 0, "c" has two and moves from 3 to 1.
void ArrayRemove(CScriptValue* scope, void*) {
    CScriptValue* array = This(scope);
    ScriptValueRef wanted(scope->Argument("obj"));
    std::vector<int32_t> removed;
    for (CScriptLink* child = array->firstChild; child;) {
        // Read before the unlinking, which may destroy the child.
        CScriptLink* next = child->next;
        if (LooselyEqual(child->value, wanted.get())) {
            removed.push_back(IndexOfName(child->name));
            array->UnlinkChild(child);
        }
        child = next;
    }
    if (removed.empty()) return;
    for (CScriptLink* child = array->firstChild; child; child = child->next) {
        const int32_t index = IndexOfName(child->name);
        const auto below =
            std::count_if(removed.begin(), removed.end(), [index](int32_t r) { return r <= index; });
        if (below) child->name = FormatDecimal(static_cast<int32_t>(index - below));
    }
}

void ArrayJoin(CScriptValue* scope, void*) {
    CScriptValue* array = This(scope);
    const std::string separator = TextOf(scope, "separator");
    const int32_t length = WalkedLength(array);
    std::string out;
    for (int32_t i = 0; i < length; ++i) {
        if (i) out += separator;
        out += ElementText(array, i);
        // Tested after each element, so the text passes the limit by no more than one separator
        // and one element before the call fails.
        if (out.size() > kScriptTextLimit) throw CScriptException(kScriptTextError);
    }
    scope->ReturnValue()->SetString(std::move(out));
}

// Returns the elements from pos to the end, renumbered from 0, and leaves the array as it is. A
// pos at or past the end gives an empty array.
void ArraySlice(CScriptValue* scope, void*) {
    CScriptValue* array = This(scope);
    const long long pos = IntOf(scope, "pos");
    const int32_t length = WalkedLength(array);
    CScriptValue* result = scope->ReturnValue();
    result->SetArray();
    for (long long i = pos; i < length; ++i)
        SetStringElement(result, i - pos, ElementText(array, i));
}

// Cuts count elements out of the array and returns them. For a, b, c, d with index 1 and howmany 2
// it returns b, c, copies d from index 3 to index 1, then unlinks indexes 3 and 2, leaving a, d.
void ArraySplice(CScriptValue* scope, void*) {
    CScriptValue* array = This(scope);
    const long long length = WalkedLength(array);
    long long index = IntOf(scope, "index");
    long long count = IntOf(scope, "howmany");
    // A negative index counts from the end: -1 in an array of four means index 3. One that reaches
    // past the front becomes 0.
    if (index < 0) index = std::max(0LL, index + length);
    // An index past the end makes count negative here, and the test below then returns an empty
    // array without touching this one.
    if (index + count > length) count = length - index;
    CScriptValue* result = scope->ReturnValue();
    result->SetArray();
    if (count <= 0) return;
    for (long long k = 0; k < count; ++k)
        SetStringElement(result, k, ElementText(array, index + k));
    for (long long k = index + count; k < length; ++k)
        SetStringElement(array, k - count, ElementText(array, k));
    // The tail is removed by index, so a value held twice loses the right one.
    for (long long k = length - 1; k >= length - count; --k)
        array->UnlinkChild(array->LookupChild(FormatDecimal(static_cast<int32_t>(k))));
}

// Reverses the array in place and returns a second, separate array in the same order. The result
// is filled completely first, so writing back does not overwrite elements still to be read.
void ArrayReverse(CScriptValue* scope, void*) {
    CScriptValue* array = This(scope);
    const int32_t length = WalkedLength(array);
    CScriptValue* result = scope->ReturnValue();
    result->SetArray();
    for (int32_t j = 0; j < length; ++j)
        SetStringElement(result, j, ElementText(array, length - 1 - j));
    for (int32_t j = 0; j < length; ++j)
        SetStringElement(array, j, ElementText(result, j));
}

} // namespace

// Each descriptor is parsed by RegisterNative, so its parameter names are the keys the callbacks
// look up. Names under String, Array and Object land in the class objects that member lookup falls
// back to, which is how "abc".indexOf finds its function; other prefixes such as Math become plain
// global objects.
void CScriptEngine::RegisterBuiltins() {
    // Object.dump writes through the engine's output, so it gets the engine too.
    RegisterNative("function exec(jsCode)", Exec, this);
    RegisterNative("function eval(jsCode)", Eval, this);
    RegisterNative("function trace()", Trace, this);
    RegisterNative("function Object.dump()", ObjectDump, this);
    RegisterNative("function Object.clone()", ObjectClone, nullptr);
    RegisterNative("function Math.rand()", MathRand, nullptr);
    RegisterNative("function Math.randInt(min, max)", MathRandInt, nullptr);
    RegisterNative("function charToInt(ch)", CharToInt, nullptr);
    RegisterNative("function String.indexOf(search)", StringIndexOf, nullptr);
    RegisterNative("function String.substring(lo,hi)", StringSubstring, nullptr);
    RegisterNative("function String.charAt(pos)", StringCharAt, nullptr);
    RegisterNative("function String.charCodeAt(pos)", StringCharCodeAt, nullptr);
    RegisterNative("function String.fromCharCode(char)", StringFromCharCode, nullptr);
    RegisterNative("function String.split(separator)", StringSplit, nullptr);
    RegisterNative("function Integer.parseInt(str)", IntegerParseInt, nullptr);
    RegisterNative("function Integer.valueOf(str)", IntegerValueOf, nullptr);
    RegisterNative("function JSON.stringify(obj, replacer)", JsonStringify, nullptr);
    RegisterNative("function Array.contains(obj)", ArrayContains, nullptr);
    RegisterNative("function Array.remove(obj)", ArrayRemove, nullptr);
    RegisterNative("function Array.join(separator)", ArrayJoin, nullptr);
    RegisterNative("function Array.splice(index, howmany)", ArraySplice, nullptr);
    RegisterNative("function Array.slice(pos)", ArraySlice, nullptr);
    RegisterNative("function Array.reverse()", ArrayReverse, nullptr);
}

} // namespace extbin
