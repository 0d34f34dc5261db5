// The enumerable criterion: a named enumeration of a candidate either equal
// to one enumerator, or (comparable) compared by enumerator number through
// an inner numeric criterion.
#pragma once

#include <variant>

#include "plugins/video/criteria/numeric.h"

namespace cr {

namespace value {
// Presents an enumerated value as a number for a numeric criterion.
class NumBridge : public Num {
public:
    explicit NumBridge(std::shared_ptr<Enum> value) : m_value(std::move(value)) {}
    std::optional<long long> Get(const sa::Media& media) const override;
    std::string Name() const override { return m_value->Name(); }
    // The enumerable criterion writes "mapping" itself.
    void Save(util::json::Object&) const override {}
    // The enumerator's text; boost::numeric::bad_numeric_cast beyond 32 bits.
    std::string Format(long long number) const override;

private:
    std::shared_ptr<Enum> m_value;
};
} // namespace value

class Enumerable : public Criteria {
public:
    explicit Enumerable(const util::json::Object& object);
    // Not comparable: the candidate must have target.
    Enumerable(std::shared_ptr<value::Enum> value, int32_t target);
    // Comparable: the inner numeric in code over a bridge.
    Enumerable(std::shared_ptr<value::Enum> value, NumOp condition, int32_t target);

    util::json::Object ToJson() const override;
    CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const override;
    std::string Describe() const override;
    std::string TypeName() const override { return "enumerable"; }
    std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const override;

    bool IsComparable() const { return std::holds_alternative<Numeric>(m_mode); }

private:
    std::shared_ptr<value::Enum> m_value;
    std::variant<int32_t, Numeric> m_mode;
};

} // namespace cr
