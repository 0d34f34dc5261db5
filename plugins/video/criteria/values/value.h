// Named values: what a criterion reads from a candidate, chosen in JSON by
// "mapping". Four kinds (Bool, Num, Str, Enum), one factory list per kind,
// the lookup through them and the table of legacy numeric mappings.
//
// Threads: values are immutable; the lists and the table are complete after
// cr::Startup() and read without locks.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/criteria/criteria.h"
#include "plugins/video/core/text/enum_text.h"
#include "plugins/video/inet/media/media.h"

namespace cr::value {

template <typename T> class Value {
public:
    virtual ~Value() = default;
    // The fact of the candidate, or none when it lacks it.
    virtual std::optional<T> Get(const sa::Media& media) const = 0;
    // The property name shown in traces and descriptions.
    virtual std::string Name() const = 0;
    // Writes "mapping" and the value's own keys into the criterion's object.
    virtual void Save(util::json::Object& object) const = 0;
};

class Bool : public Value<bool> {};
class Str : public Value<std::string> {};

class Num : public Value<long long> {
public:
    // Plain decimal unless the value has a presentation.
    virtual std::string Format(long long number) const;
    // The tolerance in percent of a numeric criterion built in code.
    virtual int DefaultThreshold() const { return 0; }
};

class Enum : public Value<int> {
public:
    // boost::bad_lexical_cast for a number without a text.
    virtual std::string NameOf(int number) const = 0;
    // boost::bad_lexical_cast for a text that names no value.
    virtual int ValueOf(const std::string& text) const = 0;
    // The texts in number order from 0.
    virtual std::vector<std::string> Names() const = 0;
};

// The base of the enumerated values over E; Impl gives the texts
// (Impl::Texts(), a span in number order) and the typed read GetRaw.
template <typename Impl, typename E> class EnumImplT : public Enum {
public:
    std::optional<int> Get(const sa::Media& media) const override { return GetRaw(media); }
    void Save(util::json::Object& object) const override { object["mapping"] = Name(); }
    std::string NameOf(int number) const override { return EnumToText(number, Impl::Texts()); }
    int ValueOf(const std::string& text) const override { return EnumFromText(text, Impl::Texts()); }
    std::vector<std::string> Names() const override {
        const auto texts = Impl::Texts();
        return std::vector<std::string>(texts.begin(), texts.end());
    }
    virtual std::optional<int> GetRaw(const sa::Media& media) const = 0;
};

// The factory of one kind; the list link is set at registration.
template <typename K> class FactoryT {
public:
    virtual ~FactoryT() = default;
    // A new value when mapping is this factory's name, else empty.
    virtual std::shared_ptr<K> Create(const std::string& mapping, const util::json::Object& object) const = 0;
    const FactoryT* next = nullptr;
};

// The factory of value class X: X::kMapping names it, X::FromJson builds it.
template <typename K, typename X> class FactoryImplT final : public FactoryT<K> {
public:
    std::shared_ptr<K> Create(const std::string& mapping, const util::json::Object& object) const override {
        if (mapping != X::kMapping) return nullptr;
        return X::FromJson(object);
    }
};

// The head of kind K's list; empty until cr::Startup().
template <typename K> const FactoryT<K>*& FactoryHead() {
    static const FactoryT<K>* head = nullptr;
    return head;
}
// Pushes factory at the front of its list.
template <typename K> void Register(FactoryT<K>& factory) {
    factory.next = FactoryHead<K>();
    FactoryHead<K>() = &factory;
}

// The value of kind K named mapping; config_error "unknown mapping: " +
// mapping when no factory answers.
template <typename K>
std::shared_ptr<K> MakeValue(const std::string& mapping, const util::json::Object& object) {
    Startup();
    for (const FactoryT<K>* f = FactoryHead<K>(); f; f = f->next)
        if (auto value = f->Create(mapping, object)) return value;
    throw config_error("unknown mapping: " + mapping);
}

// The facts the criteria factory needs to read an older numeric criterion
// on an enumerated mapping.
struct LegacyMapping {
    bool comparable = false;
    std::string default_value;
};
std::optional<LegacyMapping> FindLegacyMapping(const std::string& name);

// Fills the lists in registration order and builds the legacy table; run
// once by cr::Startup().
void RegisterValueFactories();

} // namespace cr::value
