// The enumerable criterion and the bridge of its comparable mode.
#include "plugins/video/criteria/enumerable.h"

#include <boost/numeric/conversion/cast.hpp>

namespace cr {

namespace value {
// A missing value stays missing, so the numeric criterion can tell it from enumerator 0.
std::optional<long long> NumBridge::Get(const sa::Media& media) const {
    const auto number = m_value->Get(media);
    if (!number) return std::nullopt;
    return (long long)*number;
}

std::string NumBridge::Format(long long number) const {
    return m_value->NameOf(boost::numeric_cast<int32_t>(number));
}
} // namespace value

namespace {

// Picks the mode that the criterion keeps for life. Not comparable, "value" is required and its
// name is turned into an enumerator number. Comparable, a small numeric object is put together for
// the inner criterion; "negated" and "applicability" are not copied into it, since the outer base
// reads them.
std::variant<int32_t, Numeric> ModeOf(const util::json::Object& object,
                                      const std::shared_ptr<value::Enum>& value) {
    if (!json::Required(object, "comparable").get_bool())
        return int32_t(value->ValueOf(json::Required(object, "value").get_str()));
    util::json::Object inner;
    inner["condition"] = json::Required(object, "condition");
    inner["type"] = "numeric";
    if (const auto* strict = json::Optional(object, "strict")) inner["strict"] = *strict;
    // The target may be left out here. When given, its name is replaced by its number: a name that
    // stands for 3 goes to the inner criterion as 3.
    if (const auto* target = json::Optional(object, "value"))
        inner["value"] = int64_t(value->ValueOf(target->get_str()));
    return std::variant<int32_t, Numeric>(std::in_place_type<Numeric>, inner,
                                          std::make_shared<value::NumBridge>(value));
}

} // namespace

// The comma expression checks the type before "mapping" is read, so an object of another type
// gives wrong_criteria and not a complaint about a missing member. ModeOf needs m_value, so
// m_value must stay declared before m_mode.
Enumerable::Enumerable(const util::json::Object& object)
    : Criteria(object),
      m_value((CheckType(object, "enumerable"),
               value::MakeValue<value::Enum>(json::Required(object, "mapping").get_str(), object))),
      m_mode(ModeOf(object, m_value)) {}

Enumerable::Enumerable(std::shared_ptr<value::Enum> value, int32_t target)
    : m_value(std::move(value)), m_mode(target) {
    (void)m_value->NameOf(target);
}

// The bridge is made from the member, because the parameter has already been moved from at that
// point. This too relies on the order of declaration.
Enumerable::Enumerable(std::shared_ptr<value::Enum> value, NumOp condition, int32_t target)
    : m_value(std::move(value)),
      m_mode(std::in_place_type<Numeric>, std::make_shared<value::NumBridge>(m_value), condition, target) {
    (void)m_value->NameOf(target);
}

util::json::Object Enumerable::ToJson() const {
    auto object = Criteria::ToJson();
    m_value->Save(object);
    object["type"] = "enumerable";
    if (const auto* inner = std::get_if<Numeric>(&m_mode)) {
        object["comparable"] = true;
        const auto json = inner->ToJson();
        object["condition"] = json.at("condition");
        if (const auto* strict = json::Optional(json, "strict")) object["strict"] = *strict;
        // Negation of the inner criterion is folded into the condition and replaces the one copied
        // above. The "negated" key belongs to the outer criterion.
        if (inner->IsNegated()) object["condition"] = "is_not_equal_to";
        // Written as the enumerator's name, the form that ModeOf turns back into a number on
        // loading.
        object["value"] = inner->Value().Format(inner->Target());
    } else {
        object["comparable"] = false;
        object["value"] = m_value->NameOf(std::get<int32_t>(m_mode));
    }
    return object;
}

std::string Enumerable::Describe() const {
    if (const auto* inner = std::get_if<Numeric>(&m_mode)) return inner->Describe();
    return "'" + m_value->Name() + "' is '" + m_value->NameOf(std::get<int32_t>(m_mode)) + "'";
}

std::optional<bool> Enumerable::MatchImpl(const sa::Media& media, EvalContext& context) const {
    if (const auto* inner = std::get_if<Numeric>(&m_mode)) {
        context.WriteLine("enumeration is comparable so use numeric match");
        // Match gives a plain bool, so in this mode the result always holds a value; only the
        // exact mode below returns an empty one.
        return inner->Match(media, context);
    }
    const auto number = m_value->Get(media);
    if (!number) {
        context.WriteLine("media does not have '") << m_value->Name() << "' property";
        return std::nullopt;
    }
    // The stream is tested first to spare a silent context the name lookup, which would run before
    // the trace could discard it.
    if (context.HasStream()) context.WriteLine("value to match is '") << m_value->NameOf(*number) << "'";
    return *number == std::get<int32_t>(m_mode);
}

// In the exact mode with target 2, the pair 2 and 5 gives Greater, 5 and 2 gives Less, and 5 and 7
// gives Equal, as neither is preferred.
CmpResult Enumerable::CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    if (const auto* inner = std::get_if<Numeric>(&m_mode)) {
        context.WriteLine("enumeration is comparable so use numeric comparison");
        return inner->Compare(lhs, rhs, context);
    }
    const int32_t target = std::get<int32_t>(m_mode);
    if (context.HasStream())
        context.WriteLine("enumeration is not comparable so check for exact match to '")
            << m_value->NameOf(target) << "'";
    const auto l = m_value->Get(lhs);
    const auto r = m_value->Get(rhs);
    // Returns when either side is missing, so both values may be dereferenced from here on.
    if (const auto absent = CompareAbsent(context, l.has_value(), r.has_value())) return *absent;
    if (context.HasStream()) TraceValues(context, m_value->NameOf(*l), m_value->NameOf(*r));
    if (*l == *r) return TraceResult(context, "values are equal");
    if (*l == target) return TraceResult(context, CmpResult::Greater, "only lhs matched");
    if (*r == target) return TraceResult(context, CmpResult::Less, "only rhs matched");
    return TraceResult(context, "both do not match");
}

} // namespace cr
