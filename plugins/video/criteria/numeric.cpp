// The numeric criterion.
#include "plugins/video/criteria/numeric.h"

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <cmath>

#include "plugins/video/core/text/enum_text.h"

namespace cr {

namespace {
// Judges candidates by one number, either alone or in pairs. The constructors fix the value
// source, condition, target and tolerance; the matching methods then only read them. MatchImpl and
// CompareImpl both fetch numbers through ValueOf and share Accepts and WithinThreshold, so a
// candidate accepted alone is treated by the same rule in a pair. A comparison goes from coarse to
// fine: absent values, near-equality, acceptance, and finally which side fits better. Greater
// means that lhs is preferred, not that its number is larger.
constexpr std::array<const char*, 5> kNumOpNames{"is_equal_to", "is_the_closest_below",
                                                 "is_the_closest_above", "has_the_maximum_value",
                                                 "has_the_minimum_value"};

// These two conditions rank candidates against each other, so the target plays no part in their
// result.
bool TakesNoTarget(NumOp op) {
    return op == NumOp::has_the_maximum_value || op == NumOp::has_the_minimum_value;
}
} // namespace

std::ostream& operator<<(std::ostream& out, NumOp value) {
    return WriteEnum(out, value, kNumOpNames);
}
std::istream& operator>>(std::istream& in, NumOp& value) {
    return ReadEnum(in, value, kNumOpNames);
}

Numeric::Numeric(const util::json::Object& object, std::shared_ptr<value::Num> value) : Strict(object) {
    CheckType(object, "numeric");
    const std::string& condition = json::Required(object, "condition").get_str();
    if (condition == "is_not_equal_to") {
        // The negated form has no enumerator of its own; it is kept as is_equal_to plus the
        // negation flag of the base.
        m_condition = NumOp::is_equal_to;
        SetNegated(true);
    } else {
        m_condition = boost::lexical_cast<NumOp>(condition);
    }
    if (value)
        m_value = std::move(value);
    else
        m_value = value::MakeValue<value::Num>(json::Required(object, "mapping").get_str(), object);
    // A target given with a maximum or minimum condition is optional, but is kept so that ToJson
    // writes it back. The other conditions cannot do without one.
    if (TakesNoTarget(m_condition)) {
        if (const auto* target = json::Optional(object, "value")) m_target = target->get_int64();
    } else {
        m_target = json::Required(object, "value").get_int64();
    }
    // Without this key the tolerance stays 0; the value's default threshold is used only by the
    // other constructor. Numbers are clamped, so 150 becomes 100 and -5 becomes 0.
    if (const auto* threshold = json::Optional(object, "threshold")) {
        const auto& data = threshold->data();
        // A number beyond 64 bits is far above 100.
        if (std::holds_alternative<uint64_t>(data))
            m_threshold = 100;
        else
            m_threshold = int32_t(std::clamp<int64_t>(threshold->get_int64(), 0, 100));
    }
}

// The value must not be null, since its default threshold is read here. That read goes through
// m_value because the parameter has already been moved from, which relies on m_value being
// declared before m_threshold.
Numeric::Numeric(std::shared_ptr<value::Num> value, NumOp condition, int64_t target)
    : m_value(std::move(value)), m_condition(condition), m_target(target),
      m_threshold(std::clamp(m_value->DefaultThreshold(), 0, 100)) {}

std::shared_ptr<Numeric> MakeNumeric(std::shared_ptr<value::Num> value, NumOp condition, int32_t target) {
    return std::make_shared<Numeric>(std::move(value), condition, target);
}

util::json::Object Numeric::ToJson() const {
    auto object = Strict::ToJson();
    // The value saves its own keys first, so the criterion's assignments below have the last word
    // on a shared key.
    m_value->Save(object);
    object["value"] = int64_t(m_target);
    object["type"] = "numeric";
    object["condition"] = boost::lexical_cast<std::string>(m_condition);
    // A zero tolerance is left out, and reading an object without the key gives 0 again.
    if (m_threshold != 0) object["threshold"] = int64_t(m_threshold);
    return object;
}

std::string Numeric::Describe() const {
    std::string text = "'" + m_value->Name() + "' " + boost::lexical_cast<std::string>(m_condition);
    if (!TakesNoTarget(m_condition)) text += " '" + m_value->Format(m_target) + "'";
    if (m_threshold != 0) text += " (equality threshold: " + std::to_string(m_threshold) + "%)";
    if (IsStrict()) text += " (strict)";
    return text;
}

// The tolerance is a share of the larger operand, so the order of the operands does not matter.
// With 5 percent, 200 and 192 are near enough (10 against a difference of 8), but 200 and 188 are
// not (10 against 12).
bool Numeric::WithinThreshold(double a, double b) const {
    return std::max(a, b) * (m_threshold * 0.01) >= std::fabs(a - b);
}

bool Numeric::Accepts(int64_t x) const {
    if (TakesNoTarget(m_condition)) return true;
    // The tolerance widens the closest-below and closest-above conditions past the target: with
    // target 1080 and 5 percent, 1100 is still accepted as below, 1200 is not. For is_equal_to
    // this is the only way to be accepted.
    if (WithinThreshold(double(m_target), double(x))) return true;
    if (m_condition == NumOp::is_the_closest_below) return x <= m_target;
    if (m_condition == NumOp::is_the_closest_above) return x >= m_target;
    return false;
}

std::optional<int64_t> Numeric::ValueOf(const char* side, const sa::Media& media,
                                        EvalContext& context) const {
    return ValueOrDefault(side, *m_value, media, context, int64_t(0));
}

std::optional<bool> Numeric::MatchImpl(const sa::Media& media, EvalContext& context) const {
    const auto v = ValueOf("media", media, context);
    if (!v) {
        context.WriteLine("media does not have '") << m_value->Name() << "' property";
        return std::nullopt;
    }
    // The value is formatted only when there is a stream to trace to.
    if (context.HasStream()) context.WriteLine("value to match is '") << m_value->Format(*v) << "'";
    return Accepts(*v);
}

CmpResult Numeric::CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    const auto ol = ValueOf("lhs", lhs, context);
    const auto orr = ValueOf("rhs", rhs, context);
    // Settles the pairs in which a side has no value; the dereferences below need both to be
    // present.
    if (const auto absent = CompareAbsent(context, ol.has_value(), orr.has_value())) return *absent;
    const int64_t l = *ol, r = *orr;
    if (context.HasStream()) TraceValues(context, m_value->Format(l), m_value->Format(r));
    // Near-equality comes before the condition, so small differences do not decide even a maximum:
    // with 5 percent, 1000 and 960 count as equal.
    if (WithinThreshold(double(l), double(r))) {
        if (l == r) return TraceResult(context, "values are equal");
        return TraceResult(context, "values difference is within " + std::to_string(m_threshold) + "%");
    }
    const std::string name = boost::lexical_cast<std::string>(m_condition);
    if (m_condition == NumOp::has_the_maximum_value) {
        if (l >= r) return TraceResult(context, CmpResult::Greater, "lhs " + name);
        return TraceResult(context, CmpResult::Less, "rhs " + name);
    }
    if (m_condition == NumOp::has_the_minimum_value) {
        if (l <= r) return TraceResult(context, CmpResult::Greater, "lhs " + name);
        return TraceResult(context, CmpResult::Less, "rhs " + name);
    }
    // A side that meets the condition beats one that does not, whatever their distances. With
    // target 100, no tolerance and the closest below, 40 beats 101.
    const bool a = Accepts(l), b = Accepts(r);
    if (a && !b) return TraceResult(context, CmpResult::Greater, "only lhs matched");
    if (b && !a) return TraceResult(context, CmpResult::Less, "only rhs matched");
    if (a && b) {
        context.WriteLine("both match; check which matches better");
        // Among accepted values the larger is nearest from below: for target 100, 80 beats 60. The
        // branch for above mirrors this.
        if (m_condition == NumOp::is_the_closest_below) {
            if (l >= r) return TraceResult(context, CmpResult::Greater, "lhs is the closest");
            return TraceResult(context, CmpResult::Less, "rhs is the closest");
        }
        if (m_condition == NumOp::is_the_closest_above) {
            if (l <= r) return TraceResult(context, CmpResult::Greater, "lhs is the closest");
            return TraceResult(context, CmpResult::Less, "rhs is the closest");
        }
    } else {
        context.WriteLine("both do not match; check which matches worse");
        // Both values lie beyond the target on the wrong side, so the smaller overshoot wins: for
        // target 100, 120 beats 150.
        if (m_condition == NumOp::is_the_closest_below) {
            if (l <= r) return TraceResult(context, CmpResult::Greater, "rhs is the furthest");
            return TraceResult(context, CmpResult::Less, "lhs is the furthest");
        }
        if (m_condition == NumOp::is_the_closest_above) {
            if (l >= r) return TraceResult(context, CmpResult::Greater, "rhs is the furthest");
            return TraceResult(context, CmpResult::Less, "lhs is the furthest");
        }
    }
    // is_equal_to: the nearer one; distances in double precision, since
    // |l - target| of two 64-bit numbers can overflow.
    const double dl = std::fabs(double(l) - double(m_target));
    const double dr = std::fabs(double(r) - double(m_target));
    const std::string target = m_value->Format(m_target);
    // The same percentage now applies to the distances. With target 100 and 10 percent, 50 and 155
    // are 50 and 55 away; the allowed 5.5 covers the difference of 5, so neither is preferred.
    if (WithinThreshold(dl, dr)) {
        if (dl == dr) return TraceResult(context, "both are at the same distance from " + target);
        return TraceResult(context, "difference of distances from " + target + " is within " +
                                        std::to_string(m_threshold) + "%");
    }
    if (dl < dr) return TraceResult(context, CmpResult::Greater, "lhs is closer to " + target);
    return TraceResult(context, CmpResult::Less, "rhs is closer to " + target);
}

} // namespace cr
