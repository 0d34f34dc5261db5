// The evaluation protocol shared by every criterion and its trace.
#include "plugins/video/criteria/criteria.h"

#include <array>
#include <boost/lexical_cast.hpp>
#include <pdqsort.h>

#include "plugins/video/core/text/enum_text.h"

namespace cr {

namespace {
constexpr std::array<const char*, 3> kApplicabilityNames{"match+compare", "match", "compare"};
constexpr std::array<const char*, 2> kChainOpNames{"AND", "OR"};
} // namespace

std::ostream& operator<<(std::ostream& out, Applicability value) {
    return WriteEnum(out, value, kApplicabilityNames);
}
std::istream& operator>>(std::istream& in, Applicability& value) {
    return ReadEnum(in, value, kApplicabilityNames);
}
std::ostream& operator<<(std::ostream& out, ChainOp value) {
    return WriteEnum(out, value, kChainOpNames);
}
std::istream& operator>>(std::istream& in, ChainOp& value) {
    return ReadEnum(in, value, kChainOpNames);
}

TraceLine::TraceLine(EvalContext& context) : m_out(context.m_out.get()) {
    if (!m_out) return;
    m_prefix = "[";
    for (std::size_t i = 0; i < context.m_path.size(); ++i) {
        if (i) m_prefix += " > ";
        m_prefix += context.m_path[i];
    }
    m_prefix += "] ";
}

TraceLine::TraceLine(TraceLine&& other) noexcept
    : m_out(other.m_out), m_prefix(std::move(other.m_prefix)), m_started(other.m_started) {
    other.m_out = nullptr;
    other.m_started = false;
}

TraceLine::~TraceLine() {
    if (m_out && m_started) {
        *m_out << '\n';
        m_out->flush();
    }
}

void TraceLine::Start() {
    if (m_started) return;
    m_started = true;
    *m_out << m_prefix;
}

std::unique_ptr<EvalContext> EvalContext::Recording() {
    auto context = std::make_unique<EvalContext>();
    context->m_out = std::make_unique<std::ostringstream>();
    *context->m_out << std::boolalpha;
    return context;
}

std::string EvalContext::Text() const {
    return m_out ? m_out->str() : std::string();
}

EvalContext::Section EvalContext::EnterSection(const std::string& title) {
    if (!m_out) return Section(nullptr);
    m_path.push_back(title);
    return Section(this);
}

TraceLine EvalContext::WriteLine(const std::string& text) {
    TraceLine line(*this);
    line << text;
    return line;
}

const char* SignOf(CmpResult result) {
    switch (result) {
    case CmpResult::Less:
        return "<";
    case CmpResult::Greater:
        return ">";
    default:
        return "=";
    }
}

CmpResult TraceResult(EvalContext& context, const std::string& text) {
    return TraceResult(context, CmpResult::Equal, text);
}

CmpResult TraceResult(EvalContext& context, CmpResult result, const std::string& text) {
    context.WriteLine(text) << " ---> result: " << SignOf(result);
    return result;
}

CmpResult TraceSideResult(EvalContext& context, CmpResult result, const std::string& side) {
    return TraceResult(context, result, side + " matched");
}

std::optional<CmpResult> CompareAbsent(EvalContext& context, bool lhs, bool rhs) {
    if (!lhs && !rhs) return TraceResult(context, "no values in both");
    if (!lhs) return TraceResult(context, CmpResult::Less, "no value in lhs");
    if (!rhs) return TraceResult(context, CmpResult::Greater, "no value in rhs");
    return std::nullopt;
}

void TraceValues(EvalContext& context, const std::string& lhs, const std::string& rhs) {
    context.WriteLine("value in lhs is '") << lhs << "'";
    context.WriteLine("value in rhs is '") << rhs << "'";
}

namespace json {
const util::json::Value& Required(const util::json::Object& object, const std::string& key) {
    return object.at(key);
}
const util::json::Value* Optional(const util::json::Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}
} // namespace json

Criteria::Criteria(const util::json::Object& object) {
    if (const auto* negated = json::Optional(object, "negated")) m_negated = negated->get_bool();
    if (const auto* applicability = json::Optional(object, "applicability"))
        m_applicability = boost::lexical_cast<Applicability>(applicability->get_str());
    else if (const auto* optional = json::Optional(object, "optional"); optional && optional->get_bool())
        m_applicability = Applicability::compare;
}

void Criteria::CheckType(const util::json::Object& object, const char* type) {
    if (json::Required(object, "type").get_str() != type) throw wrong_criteria();
}

util::json::Object Criteria::ToJson() const {
    util::json::Object object;
    if (m_negated) object["negated"] = true;
    if (m_applicability != Applicability::match_compare)
        object["applicability"] = boost::lexical_cast<std::string>(m_applicability);
    return object;
}

void Criteria::TraceDescription(EvalContext& context) const {
    if (!context.HasStream()) return;
    std::string suffix = m_negated ? " (negated" : "";
    if (m_applicability != Applicability::match_compare) {
        suffix += suffix.empty() ? " (" : ", ";
        suffix += boost::lexical_cast<std::string>(m_applicability);
    }
    if (!suffix.empty()) suffix += ")";
    context.WriteLine(Describe() + suffix);
}

CmpResult Criteria::Compare(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    if (m_applicability == Applicability::match) {
        context.WriteLine("skipped: applicability = match ---> result: =");
        return CmpResult::Equal;
    }
    auto section = context.EnterSection(TypeName());
    TraceDescription(context);
    CmpResult result = CompareImpl(lhs, rhs, context);
    if (m_negated && result != CmpResult::Equal) {
        result = result == CmpResult::Less ? CmpResult::Greater : CmpResult::Less;
        TraceResult(context, result, "applied negation");
    }
    return result;
}

bool Criteria::Match(const sa::Media& media, EvalContext& context) const {
    auto section = context.EnterSection(TypeName());
    TraceDescription(context);
    if (m_applicability == Applicability::compare) {
        context.WriteLine("matched: ") << true << " (how to apply = compare)";
        return true;
    }
    std::optional<bool> value = MatchImpl(media, context);
    if (value && m_negated) {
        context.WriteLine("match result before negation: ") << *value;
        value = !*value;
    }
    const bool matched = value.value_or(false);
    context.WriteLine("matched: ") << matched;
    return matched;
}

void Criteria::Apply(MediaList& candidates) const {
    if (candidates.empty()) return;
    EvalContext& silent = SilentContext();
    // Work on a copy so that a value that throws leaves the caller's list
    // as it was.
    MediaList kept;
    kept.reserve(candidates.size());
    for (const auto& candidate : candidates)
        if (Match(*candidate, silent)) kept.push_back(candidate);
    pdqsort(kept.begin(), kept.end(),
            [&](const MediaPtr& a, const MediaPtr& b) { return Compare(*a, *b, silent) == CmpResult::Less; });
    std::reverse(kept.begin(), kept.end());
    candidates.swap(kept);
}

Strict::Strict(const util::json::Object& object) : Criteria(object) {
    if (const auto* strict = json::Optional(object, "strict")) m_strict = strict->get_bool();
}

util::json::Object Strict::ToJson() const {
    auto object = Criteria::ToJson();
    if (m_strict) object["strict"] = true;
    return object;
}

} // namespace cr
