// The textual criterion: a text value of a candidate tested for equality,
// containment or a whole-text regular-expression match, letter case
// ignored, or ranked by its alphabetical order. Globs are read as one of
// these tests.
#pragma once

#include <boost/regex.hpp>
#include <exception>
#include <iosfwd>
#include <mutex>

#include "plugins/video/criteria/criteria.h"
#include "plugins/video/criteria/values/value.h"

namespace cr {

enum class StrOp : int32_t {
    is_equal_to = 0,
    contains = 1,
    matches_regex = 2,
    is_the_lexicographically_smallest = 3
};
std::ostream& operator<<(std::ostream& out, StrOp value);
std::istream& operator>>(std::istream& in, StrOp& value);

// "?" becomes ".", "*" becomes ".*", and the other characters that mean
// something in an expression are escaped.
std::string GlobToRegex(const std::string& glob);

class Textual : public Strict {
public:
    explicit Textual(const util::json::Object& object);
    Textual(std::shared_ptr<value::Str> value, StrOp condition, std::string text);

    util::json::Object ToJson() const override;
    CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const override;
    std::string Describe() const override;
    std::string TypeName() const override { return "textual"; }
    std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const override;

    StrOp Condition() const { return m_condition; }
    const std::string& Text() const { return m_text; }

private:
    // Compiles the expression at the first use; an expression that does not
    // compile raises its error at every use.
    bool Accepts(const std::string& t) const;
    std::optional<std::string> ValueOf(const char* side, const sa::Media& media, EvalContext& context) const;

    std::shared_ptr<value::Str> m_value;
    StrOp m_condition = StrOp::is_equal_to;
    std::string m_text;
    // Written once under m_compiled; read-only afterwards, so concurrent
    // evaluations share it.
    mutable std::once_flag m_compiled;
    mutable boost::regex m_pattern;
    mutable std::exception_ptr m_patternError;
};

} // namespace cr
