// The textual criterion.
#include "plugins/video/criteria/textual.h"

#include <array>
#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <cctype>

#include "plugins/video/core/text/enum_text.h"
#include "plugins/video/core/text/html.h"

namespace cr {

namespace {
// One name for each StrOp number, 0 to 3, in that order. ToJson stores these names as the
// "condition" and the constructor reads them back, so changing one affects saved criteria.
constexpr std::array<const char*, 4> kStrOpNames{"is_equal_to", "contains", "matches_regex",
                                                 "is the lexicographically smallest"};

// Whether a glob is a plain "*text*" search.
bool IsContainsGlob(const std::string& glob) {
    // The shortest accepted glob has one character between its stars; "*" and "**" are left to
    // GlobToRegex.
    if (glob.size() < 3 || glob.front() != '*' || glob.back() != '*') return false;
    // The first wildcard after the leading star must be the closing one. In "*abc*" it is found at
    // 4, the last index, so the glob qualifies; in "*a?c*" it is found at 2, so it does not.
    return glob.find_first_of("?*", 1) == glob.size() - 1;
}

// tolower of the C library in the classic locale, then a signed compare;
// a proper prefix comes first. Negative when a comes first.
int CompareLexicographically(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The inner cast keeps tolower within its allowed range. The outer one makes bytes from
        // 0x80 up negative, so they sort before ASCII: 0xC3 becomes -61 and comes before "a",
        // which is 97.
        const auto ca = static_cast<signed char>(std::tolower(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<signed char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

std::ostream& operator<<(std::ostream& out, StrOp value) {
    return WriteEnum(out, value, kStrOpNames);
}
std::istream& operator>>(std::istream& in, StrOp& value) {
    return ReadEnum(in, value, kStrOpNames);
}

std::string GlobToRegex(const std::string& glob) {
    std::string out;
    // No character yields more than two, so the text never outgrows this.
    out.reserve(glob.size() * 2);
    for (char c : glob) {
        switch (c) {
        case ']':
        case '.':
        case '^':
        case '$':
        case '|':
        case '(':
        case ')':
        case '{':
        case '}':
        case '+':
        // A backslash in a glob is a plain character and cannot escape a wildcard: "a*.mk?"
        // becomes "a.*\.mk." and "\*" becomes "\\.*".
        case '\\':
        case '[':
            out += '\\';
            out += c;
            break;
        case '?':
            out += '.';
            break;
        case '*':
            out += ".*";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Conditions without a StrOp of their own are turned into one that has, plus the negated flag.
// ToJson writes the converted condition and text, so a glob is saved as "contains" or
// "matches_regex" and not in its first form.
Textual::Textual(const util::json::Object& object) : Strict(object) {
    CheckType(object, "textual");
    m_value = value::MakeValue<value::Str>(json::Required(object, "mapping").get_str(), object);
    m_text = json::Required(object, "value").get_str();
    const std::string& condition = json::Required(object, "condition").get_str();
    if (condition == "is_not_equal_to") {
        m_condition = StrOp::is_equal_to;
        SetNegated(true);
    } else if (condition == "matches_glob" || condition == "does_not_match_glob") {
        SetNegated(condition == "does_not_match_glob");
        if (IsContainsGlob(m_text)) {
            m_condition = StrOp::contains;
            // Drops the two stars: "*abc*" has five characters, and the three from index 1 are
            // "abc".
            m_text = m_text.substr(1, m_text.size() - 2);
        } else {
            m_condition = StrOp::matches_regex;
            m_text = GlobToRegex(m_text);
        }
    } else if (condition == "does_not_match_regex") {
        m_condition = StrOp::matches_regex;
        SetNegated(true);
    } else {
        // A name that cannot be read makes lexical_cast throw, so construction fails.
        m_condition = boost::lexical_cast<StrOp>(condition);
    }
}

Textual::Textual(std::shared_ptr<value::Str> value, StrOp condition, std::string text)
    : m_value(std::move(value)), m_condition(condition), m_text(std::move(text)) {}

// The criterion's own keys are set after those of the base and the value, so they win where a key
// coincides. m_value must not be null, here and in the other methods that use it.
util::json::Object Textual::ToJson() const {
    auto object = Strict::ToJson();
    m_value->Save(object);
    object["value"] = m_text;
    object["type"] = "textual";
    object["condition"] = boost::lexical_cast<std::string>(m_condition);
    return object;
}

std::string Textual::Describe() const {
    // The description is shown; the text matches by its own bytes.
    return "'" + m_value->Name() + "' " + boost::lexical_cast<std::string>(m_condition) + " '" +
           util::ValidUtf8(m_text) + (IsStrict() ? "' (strict)" : "'");
}

bool Textual::Accepts(const std::string& t) const {
    switch (m_condition) {
    case StrOp::is_equal_to:
        return boost::algorithm::iequals(t, m_text);
    case StrOp::contains:
        // An empty search text is tested first because ifind_first returns an empty range for it,
        // which would read as "not found".
        return m_text.empty() || !boost::algorithm::ifind_first(t, m_text).empty();
    case StrOp::matches_regex:
        // The error is stored rather than thrown out of the lambda: call_once counts a call that
        // throws as not done and would compile again at the next use. Every thread that gets past
        // this line sees the finished pattern or error.
        std::call_once(m_compiled, [this] {
            try {
                m_pattern.assign(m_text, boost::regex::perl | boost::regex::icase);
            } catch (...) {
                m_patternError = std::current_exception();
            }
        });
        if (m_patternError) std::rethrow_exception(m_patternError);
        return boost::regex_match(t, m_pattern);
    // The ranking condition accepts every value, so MatchImpl reports a match for any value
    // present and CompareImpl goes on to the order.
    default:
        return true;
    }
}

std::optional<std::string> Textual::ValueOf(const char* side, const sa::Media& media,
                                            EvalContext& context) const {
    return ValueOrDefault(side, *m_value, media, context, std::string());
}

// A missing value gives none rather than false, so the caller can tell it from a failed test. The
// negated flag is not applied here or in CompareImpl.
std::optional<bool> Textual::MatchImpl(const sa::Media& media, EvalContext& context) const {
    const auto v = ValueOf("media", media, context);
    if (!v) {
        context.WriteLine("media does not have '") << m_value->Name() << "' property";
        return std::nullopt;
    }
    context.WriteLine("value to match is '") << *v << "'";
    return Accepts(*v);
}

CmpResult Textual::CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    const auto l = ValueOf("lhs", lhs, context);
    const auto r = ValueOf("rhs", rhs, context);
    // Must come before the values are dereferenced below; it settles the cases where a side has
    // none.
    if (const auto absent = CompareAbsent(context, l.has_value(), r.has_value())) return *absent;
    TraceValues(context, *l, *r);
    const bool a = Accepts(*l), b = Accepts(*r);
    if (a && !b) return TraceResult(context, CmpResult::Greater, "only lhs matched");
    if (b && !a) return TraceResult(context, CmpResult::Less, "only rhs matched");
    // Only a pair with equal answers gets this far, so testing one side is enough.
    if (!a) return TraceResult(context, "both do not match");
    if (m_condition != StrOp::is_the_lexicographically_smallest) return TraceResult(context, "both match");
    const int order = CompareLexicographically(*l, *r);
    // The smaller text ranks higher, so the sign is turned round: "Alpha" against "beta" compares
    // as -1 and gives Greater. Texts that differ only in ASCII letter case end as equal.
    if (order < 0)
        return TraceResult(context, CmpResult::Greater, "lhs is lexicographically smaller than rhs");
    if (order > 0) return TraceResult(context, CmpResult::Less, "lhs is lexicographically larger than rhs");
    return TraceResult(context, "both are equal");
}

} // namespace cr
