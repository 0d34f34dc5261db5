// Values and links of the script language: reference counting, members,
// conversions, copies, operators and the two text forms (dump and JSON).
#include "plugins/video/extbin/script/script_value.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace extbin {

namespace {

thread_local ScriptHeap* currentHeap = nullptr;
// Values waiting to be freed while an outer release is freeing another one:
// freeing a deep structure walks this list instead of the native stack.
thread_local std::vector<CScriptValue*>* pendingFrees = nullptr;

int32_t ClampToInt32(long long value) {
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

int32_t ParseIndexName(const std::string& name) {
    return ClampToInt32(std::strtoll(name.c_str(), nullptr, 10));
}

std::string FormatFixed(double value) {
    // "%f" of large magnitudes runs to hundreds of digits: size it first.
    const int size = std::snprintf(nullptr, 0, "%f", value);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) std::snprintf(out.data(), out.size() + 1, "%f", value);
    return out;
}

void DestroyValue(CScriptValue* value) {
    if (pendingFrees) {
        pendingFrees->push_back(value);
        return;
    }
    std::vector<CScriptValue*> pending{value};
    pendingFrees = &pending;
    while (!pending.empty()) {
        CScriptValue* next = pending.back();
        pending.pop_back();
        next->ClearChildren();
        delete next;
    }
    pendingFrees = nullptr;
}

void DestroyLink(CScriptLink* link) {
    link->owned = false;
    link->next = link->prev = nullptr;
    if (link->pins == 0) delete link;
}

bool OnPath(const std::vector<const CScriptValue*>& path, const CScriptValue* value) {
    return std::find(path.begin(), path.end(), value) != path.end();
}

// Enters one level of a recursive value operation.
struct PathStep {
    PathStep(std::vector<const CScriptValue*>& path, const CScriptValue* value) : path_(path) {
        if (OnPath(path, value)) throw CScriptException(kScriptCycleError);
        if (static_cast<int>(path.size()) >= kScriptNestingLimit) throw CScriptException(kScriptNestingError);
        path.push_back(value);
    }
    ~PathStep() { path_.pop_back(); }
    std::vector<const CScriptValue*>& path_;
};

// The comparison operators, alike for numbers and text; nothing for any
// other operator.
template <class T>
std::optional<bool> Compare(int32_t op, const T& x, const T& y) {
    switch (op) {
    case LEX_EQUAL:
        return x == y;
    case LEX_NEQUAL:
        return x != y;
    case '<':
        return x < y;
    case LEX_LEQUAL:
        return x <= y;
    case '>':
        return x > y;
    case LEX_GEQUAL:
        return x >= y;
    default:
        return std::nullopt;
    }
}

} // namespace

// --- links -----------------------------------------------------------------

CScriptLink::CScriptLink(CScriptValue* v, std::string n) : name(std::move(n)), value(v->Retain()) {}

CScriptLink::CScriptLink(const CScriptLink& other) : name(other.name), value(other.value->Retain()) {}

CScriptLink::~CScriptLink() {
    value->Release();
}

void CScriptLink::Rebind(CScriptValue* v) {
    CScriptValue* old = value;
    value = v->Retain();
    old->Release();
}

// --- heap ------------------------------------------------------------------

ScriptHeap::Scope::Scope(ScriptHeap* heap) : previous_(currentHeap) {
    currentHeap = heap;
}
ScriptHeap::Scope::~Scope() {
    currentHeap = previous_;
}

void ScriptHeap::Add(CScriptValue* value) {
    value->heap_ = this;
    value->footprint_ = sizeof(CScriptValue);
    bytes_ += value->footprint_;
    value->heapNext_ = first_;
    if (first_) first_->heapPrev_ = value;
    first_ = value;
}

void ScriptHeap::Remove(CScriptValue* value) {
    if (value->heapPrev_)
        value->heapPrev_->heapNext_ = value->heapNext_;
    else
        first_ = value->heapNext_;
    if (value->heapNext_) value->heapNext_->heapPrev_ = value->heapPrev_;
    bytes_ -= value->footprint_;
    value->footprint_ = 0;
    value->textFootprint_ = 0;
    value->heap_ = nullptr;
}

void ScriptHeap::FreeAll() {
    std::vector<CScriptValue*> left;
    for (CScriptValue* v = first_; v; v = v->heapNext_)
        left.push_back(v);
    // Hold each one so that clearing the members of one frees none of the
    // others, then free them all.
    for (CScriptValue* v : left)
        ++v->refCount;
    for (CScriptValue* v : left)
        v->ClearChildren();
    for (CScriptValue* v : left)
        delete v;
}

// --- values ----------------------------------------------------------------

CScriptValue::CScriptValue() {
    if (currentHeap) currentHeap->Add(this);
}

CScriptValue::CScriptValue(std::string_view t) : CScriptValue() {
    text = t;
    kindBits = SCRIPTVAR_STRING;
    TextChanged();
}

CScriptValue::CScriptValue(std::string_view t, uint32_t kind) : CScriptValue() {
    kindBits = kind;
    const std::string copy(t);
    if (kind & SCRIPTVAR_INTEGER)
        intValue = ClampToInt32(std::strtoll(copy.c_str(), nullptr, 0));
    else if (kind & SCRIPTVAR_DOUBLE)
        doubleValue = std::strtod(copy.c_str(), nullptr);
    else
        text = copy;
    TextChanged();
}

CScriptValue::CScriptValue(double value) : CScriptValue() {
    kindBits = SCRIPTVAR_DOUBLE;
    doubleValue = value;
}

CScriptValue::CScriptValue(int32_t value) : CScriptValue() {
    kindBits = SCRIPTVAR_INTEGER;
    intValue = value;
}

void CScriptValue::TextChanged() {
    if (!heap_) return;
    const size_t now = text.capacity();
    heap_->bytes_ += now;
    heap_->bytes_ -= textFootprint_;
    footprint_ += now;
    footprint_ -= textFootprint_;
    textFootprint_ = now;
}

void CScriptValue::CountLink(CScriptLink* link, bool added) {
    if (!heap_) return;
    if (added) {
        link->footprint = sizeof(CScriptLink) + link->name.capacity();
        heap_->bytes_ += link->footprint;
        footprint_ += link->footprint;
    } else {
        heap_->bytes_ -= link->footprint;
        footprint_ -= link->footprint;
        link->footprint = 0;
    }
}

CScriptValue::~CScriptValue() {
    ClearChildren();
    if (heap_) heap_->Remove(this);
}

CScriptValue* CScriptValue::Retain() {
    ++refCount;
    return this;
}

void CScriptValue::Release() {
    if (refCount <= 0) std::fputs("OMFG, we have unreffed too far!\n", stdout);
    if (refCount-- == 1) DestroyValue(this);
}

void CScriptValue::DisposeIfUnheld(CScriptValue* value) {
    if (value && value->refCount == 0) DestroyValue(value);
}

CScriptLink* CScriptValue::LookupChild(std::string_view name) const {
    for (CScriptLink* link = firstChild; link; link = link->next)
        if (link->name == name) return link;
    return nullptr;
}

CScriptLink* CScriptValue::LookupOrAddChild(std::string_view name) {
    if (CScriptLink* link = LookupChild(name)) return link;
    return AppendChild(name, nullptr);
}

CScriptLink* CScriptValue::AppendChild(std::string_view name, CScriptValue* value) {
    if (IsUndefined()) kindBits = SCRIPTVAR_OBJECT;
    if (!value) value = new CScriptValue();
    auto* link = new CScriptLink(value, std::string(name));
    link->owned = true;
    link->prev = lastChild;
    if (lastChild)
        lastChild->next = link;
    else
        firstChild = link;
    lastChild = link;
    CountLink(link, true);
    return link;
}

CScriptLink* CScriptValue::SetChild(std::string_view name, CScriptValue* value) {
    if (!value) value = new CScriptValue();
    if (CScriptLink* link = LookupChild(name)) {
        link->Rebind(value);
        return link;
    }
    return AppendChild(name, value);
}

void CScriptValue::UnlinkChild(CScriptLink* link) {
    if (!link) return;
    if (link->prev)
        link->prev->next = link->next;
    else
        firstChild = link->next;
    if (link->next)
        link->next->prev = link->prev;
    else
        lastChild = link->prev;
    CountLink(link, false);
    DestroyLink(link);
}

void CScriptValue::ClearChildren() {
    CScriptLink* link = firstChild;
    firstChild = lastChild = nullptr;
    while (link) {
        CScriptLink* next = link->next;
        CountLink(link, false);
        DestroyLink(link);
        link = next;
    }
}

CScriptValue* CScriptValue::ReturnValue() {
    return LookupOrAddChild("return")->value;
}

CScriptValue* CScriptValue::Argument(std::string_view name) {
    return LookupOrAddChild(name)->value;
}

CScriptValue* CScriptValue::GetElement(int32_t index) const {
    if (CScriptLink* link = LookupChild(FormatDecimal(index))) return link->value;
    auto* missing = new CScriptValue();
    missing->kindBits = SCRIPTVAR_NULL;
    return missing;
}

void CScriptValue::SetElement(int32_t index, CScriptValue* value) {
    const std::string name = FormatDecimal(index);
    if (CScriptLink* link = LookupChild(name)) {
        if (value->IsUndefined())
            UnlinkChild(link);
        else
            link->Rebind(value);
    } else if (!value->IsUndefined()) {
        AppendChild(name, value);
    }
    DisposeIfUnheld(value);
}

int32_t CScriptValue::ArrayLength() const {
    if (!IsArray()) return 0;
    long long highest = -1;
    for (CScriptLink* link = firstChild; link; link = link->next) {
        if (!std::all_of(link->name.begin(), link->name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max<long long>(highest, ParseIndexName(link->name));
    }
    return ClampToInt32(highest + 1);
}

int32_t CScriptValue::ToInt() const {
    if (IsInt()) return intValue;
    if (IsDouble()) {
        if (std::isnan(doubleValue)) return 0;
        if (doubleValue >= 2147483647.0) return INT32_MAX;
        if (doubleValue <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(doubleValue);
    }
    return 0;
}

double CScriptValue::ToDouble() const {
    if (IsDouble()) return doubleValue;
    if (IsInt()) return intValue;
    return 0;
}

std::string CScriptValue::ToText() const {
    if (IsInt()) return FormatDecimal(intValue);
    if (IsDouble()) return FormatFixed(doubleValue);
    if (IsNull()) return "null";
    if (IsUndefined()) return "undefined";
    return text;
}

std::string CScriptValue::ToSourceText() const {
    if (IsNumeric()) return ToText();
    if (IsFunction()) {
        std::string out = "function (";
        for (CScriptLink* link = firstChild; link; link = link->next) {
            out += link->name;
            if (link->next) out += ",";
        }
        return out + ") " + text;
    }
    if (IsString()) return QuoteText(text);
    return "undefined";
}

std::string CScriptValue::KindNames() const {
    std::string out;
    if (IsFunction()) out += "FUNCTION ";
    if (IsObject()) out += "OBJECT ";
    if (IsArray()) out += "ARRAY ";
    if (IsNative()) out += "NATIVE ";
    if (IsDouble()) out += "DOUBLE ";
    if (IsInt()) out += "INTEGER ";
    if (IsString()) out += "STRING ";
    return out;
}

void CScriptValue::ResetData() {
    // Cleared with its memory: a large text must not count on after it went.
    std::string().swap(text);
    TextChanged();
    intValue = 0;
    doubleValue = 0;
}

void CScriptValue::SetInt(int32_t value) {
    ResetData();
    kindBits = (kindBits & SCRIPTVAR_NATIVE) | SCRIPTVAR_INTEGER;
    intValue = value;
}

void CScriptValue::SetDouble(double value) {
    ResetData();
    kindBits = (kindBits & SCRIPTVAR_NATIVE) | SCRIPTVAR_DOUBLE;
    doubleValue = value;
}

void CScriptValue::SetString(std::string value) {
    ResetData();
    kindBits = (kindBits & SCRIPTVAR_NATIVE) | SCRIPTVAR_STRING;
    text = std::move(value);
    TextChanged();
}

void CScriptValue::SetUndefined() {
    ResetData();
    kindBits &= SCRIPTVAR_NATIVE;
    ClearChildren();
}

void CScriptValue::SetArray() {
    ResetData();
    kindBits = (kindBits & SCRIPTVAR_NATIVE) | SCRIPTVAR_ARRAY;
    ClearChildren();
}

void CScriptValue::SetNative(ScriptNativeCallback callback, void* userData) {
    nativeCallback = callback;
    nativeUserData = userData;
}

CScriptValue* CScriptValue::CloneAt(std::vector<const CScriptValue*>& path, size_t& made) const {
    PathStep step(path, this);
    if (++made > kScriptCloneLimit) throw CScriptException(kScriptCloneError);
    ScriptValueRef copy(new CScriptValue());
    copy->text = text;
    copy->TextChanged();
    copy->intValue = intValue;
    copy->doubleValue = doubleValue;
    copy->kindBits = kindBits & SCRIPTVAR_KIND_MASK;
    for (CScriptLink* link = firstChild; link; link = link->next) {
        if (link->name == "prototype")
            copy->AppendChild(link->name, link->value);
        else
            copy->AppendChild(link->name, link->value->CloneAt(path, made));
    }
    return copy.Detach();
}

CScriptValue* CScriptValue::Clone() const {
    std::vector<const CScriptValue*> path;
    size_t made = 0;
    return CloneAt(path, made);
}

void CScriptValue::CopyFrom(const CScriptValue* source) {
    if (!source) {
        SetUndefined();
        return;
    }
    // The members are cloned before this value's own are cleared: the source
    // may be this value or hang below it.
    std::vector<const CScriptValue*> path;
    size_t made = 0;
    std::vector<std::pair<std::string, ScriptValueRef>> members;
    {
        PathStep step(path, source);
        for (CScriptLink* link = source->firstChild; link; link = link->next)
            members.emplace_back(link->name,
                                 link->name == "prototype" ? link->value : link->value->CloneAt(path, made));
    }
    const std::string sourceText = source->text;
    const int32_t sourceInt = source->intValue;
    const double sourceDouble = source->doubleValue;
    const uint32_t sourceKind = source->kindBits & SCRIPTVAR_KIND_MASK;
    ClearChildren();
    text = sourceText;
    TextChanged();
    intValue = sourceInt;
    doubleValue = sourceDouble;
    kindBits = (kindBits & SCRIPTVAR_NATIVE) | sourceKind;
    for (auto& [name, value] : members)
        AppendChild(name, value.get());
}

CScriptValue* CScriptValue::ApplyOperator(const CScriptValue* b, int32_t op) const {
    const CScriptValue* a = this;
    if (op == LEX_TYPEEQUAL || op == LEX_NTYPEEQUAL) {
        bool equal = (a->kindBits & SCRIPTVAR_KIND_MASK) == (b->kindBits & SCRIPTVAR_KIND_MASK);
        if (equal) {
            CScriptValue* loose = a->ApplyOperator(b, LEX_EQUAL);
            equal = loose->ToBool();
            DisposeIfUnheld(loose);
        }
        return new CScriptValue(static_cast<int32_t>(op == LEX_TYPEEQUAL ? equal : !equal));
    }
    if (a->IsUndefined() && b->IsUndefined()) {
        if (op == LEX_EQUAL) return new CScriptValue(1);
        if (op == LEX_NEQUAL) return new CScriptValue(0);
        return new CScriptValue();
    }
    auto truth = [](bool v) { return new CScriptValue(static_cast<int32_t>(v)); };
    if ((a->IsNumeric() || a->IsUndefined()) && (b->IsNumeric() || b->IsUndefined())) {
        if (!a->IsDouble() && !b->IsDouble()) {
            const int32_t x = a->ToInt(), y = b->ToInt();
            if (const auto compared = Compare(op, x, y)) return truth(*compared);
            const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            switch (op) {
            case '+':
                return new CScriptValue(static_cast<int32_t>(ux + uy));
            case '-':
                return new CScriptValue(static_cast<int32_t>(ux - uy));
            case '*':
                return new CScriptValue(static_cast<int32_t>(ux * uy));
            case '/':
            case '%':
                if (y == 0) throw CScriptException("Division by zero");
                if (x == INT32_MIN && y == -1) return new CScriptValue(op == '/' ? INT32_MIN : 0);
                return new CScriptValue(op == '/' ? x / y : x % y);
            case '&':
                return new CScriptValue(x & y);
            case '|':
                return new CScriptValue(x | y);
            case '^':
                return new CScriptValue(x ^ y);
            default:
                throw CScriptException("Operation " + CScriptLexer::TokenName(op) +
                                       " not supported on the Int datatype");
            }
        }
        const double x = a->ToDouble(), y = b->ToDouble();
        if (const auto compared = Compare(op, x, y)) return truth(*compared);
        switch (op) {
        case '+':
            return new CScriptValue(x + y);
        case '-':
            return new CScriptValue(x - y);
        case '*':
            return new CScriptValue(x * y);
        case '/':
            return new CScriptValue(x / y);
        default:
            throw CScriptException("Operation " + CScriptLexer::TokenName(op) +
                                   " not supported on the Double datatype");
        }
    }
    if (a->IsArray() || a->IsObject()) {
        if (op == LEX_EQUAL) return truth(a == b);
        if (op == LEX_NEQUAL) return truth(a != b);
        throw CScriptException("Operation " + CScriptLexer::TokenName(op) + " not supported on the " +
                               (a->IsArray() ? "Array" : "Object") + " datatype");
    }
    const std::string x = a->ToText(), y = b->ToText();
    if (const auto compared = Compare(op, x, y)) return truth(*compared);
    switch (op) {
    case '+':
        if (x.size() + y.size() > kScriptTextLimit) throw CScriptException(kScriptTextError);
        return new CScriptValue(std::string_view(x + y));
    default:
        throw CScriptException("Operation " + CScriptLexer::TokenName(op) +
                               " not supported on the string datatype");
    }
}

void CScriptValue::DumpAt(std::string& out, const std::string& indent, const std::string& name,
                          std::vector<const CScriptValue*>& path) const {
    if (out.size() > kScriptTextLimit) return;
    out += indent + "'" + name + "' = '" + ToText() + "' " + KindNames() + "\n";
    if (static_cast<int>(path.size()) >= kScriptNestingLimit) return;
    path.push_back(this);
    const std::string inner = indent + " ";
    for (CScriptLink* link = firstChild; link; link = link->next)
        if (!OnPath(path, link->value)) link->value->DumpAt(out, inner, link->name, path);
    path.pop_back();
}

void CScriptValue::Dump(std::string& out, const std::string& indent, const std::string& name) const {
    std::vector<const CScriptValue*> path;
    DumpAt(out, indent, name, path);
}

void CScriptValue::WriteJsonAt(std::string& out, const std::string& prefix,
                               std::vector<const CScriptValue*>& path) const {
    if (out.size() > kScriptTextLimit) throw CScriptException(kScriptTextError);
    if (!IsObject() && !IsArray()) {
        out += ToSourceText();
        return;
    }
    PathStep step(path, this);
    const std::string inner = prefix + "  ";
    if (IsObject()) {
        out += "{ \n";
        for (CScriptLink* link = firstChild; link; link = link->next) {
            out += inner + QuoteText(link->name) + " : ";
            link->value->WriteJsonAt(out, inner, path);
            if (link->next) out += ",\n";
        }
        out += "\n" + prefix + "}";
        return;
    }
    out += "[\n";
    const int32_t length = std::min(ArrayLength(), 10000);
    for (int32_t i = 0; i < length; ++i) {
        CScriptValue* element = GetElement(i);
        ScriptValueRef hold(element);
        element->WriteJsonAt(out, inner, path);
        if (i + 1 < length) out += ",\n";
    }
    out += "\n" + prefix + "]";
}

void CScriptValue::WriteJson(std::string& out, const std::string& linePrefix) const {
    std::vector<const CScriptValue*> path;
    WriteJsonAt(out, linePrefix, path);
}

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case 7:
            out += "\\a";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 32 || c > 127) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string FormatDecimal(int32_t value) {
    return std::to_string(value);
}

} // namespace extbin
