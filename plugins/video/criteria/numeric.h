// The numeric criterion: one numeric value of a candidate against a target
// under a condition, with an equality tolerance in percent.
#pragma once

#include <iosfwd>

#include "plugins/video/criteria/criteria.h"
#include "plugins/video/criteria/values/value.h"

namespace cr {

enum class NumOp : int32_t {
    is_equal_to = 0,
    is_the_closest_below = 1,
    is_the_closest_above = 2,
    has_the_maximum_value = 3,
    has_the_minimum_value = 4
};
std::ostream& operator<<(std::ostream& out, NumOp value);
std::istream& operator>>(std::istream& in, NumOp& value);

class Numeric : public Strict {
public:
    // From JSON; value, when given, is used in place of "mapping".
    explicit Numeric(const util::json::Object& object, std::shared_ptr<value::Num> value = nullptr);
    // In code: the value's default threshold, not negated, not strict.
    Numeric(std::shared_ptr<value::Num> value, NumOp condition, int64_t target);

    util::json::Object ToJson() const override;
    CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const override;
    std::string Describe() const override;
    std::string TypeName() const override { return "numeric"; }
    std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const override;

    NumOp Condition() const { return m_condition; }
    int64_t Target() const { return m_target; }
    int Threshold() const { return m_threshold; }
    const value::Num& Value() const { return *m_value; }

private:
    // Computed in double precision, so no operand can overflow.
    bool WithinThreshold(double a, double b) const;
    bool Accepts(int64_t x) const;
    std::optional<int64_t> ValueOf(const char* side, const sa::Media& media, EvalContext& context) const;

    std::shared_ptr<value::Num> m_value;
    NumOp m_condition = NumOp::is_equal_to;
    int64_t m_target = 0;
    int32_t m_threshold = 0; // 0 to 100
};

std::shared_ptr<Numeric> MakeNumeric(std::shared_ptr<value::Num> value, NumOp condition, int32_t target = 0);

} // namespace cr
