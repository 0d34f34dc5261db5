// The boolean, none and chain criteria, the builders and the factory.
#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/repo/include.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>

namespace cr {

Boolean::Boolean(const util::json::Object& object) : Strict(object) {
    CheckType(object, "boolean");
    if (const auto* condition = json::Optional(object, "condition");
        condition && condition->is_string() && condition->get_str() == "is_false")
        SetNegated(true);
    m_value = value::MakeValue<value::Bool>(json::Required(object, "mapping").get_str(), object);
}

util::json::Object Boolean::ToJson() const {
    auto object = Strict::ToJson();
    m_value->Save(object);
    object["type"] = "boolean";
    return object;
}

std::string Boolean::Describe() const {
    return "'" + m_value->Name() + "' is 'true'" + (IsStrict() ? " (strict)" : "");
}

std::optional<bool> Boolean::ValueOf(const char* side, const sa::Media& media, EvalContext& context) const {
    return ValueOrDefault(side, *m_value, media, context, false);
}

std::optional<bool> Boolean::MatchImpl(const sa::Media& media, EvalContext& context) const {
    const auto v = ValueOf("media", media, context);
    if (!v) {
        context.WriteLine("media does not have '") << m_value->Name() << "' property";
        return std::nullopt;
    }
    context.WriteLine("value to match is '") << *v << "'";
    return *v;
}

CmpResult Boolean::CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    const auto l = ValueOf("lhs", lhs, context);
    const auto r = ValueOf("rhs", rhs, context);
    if (const auto absent = CompareAbsent(context, l.has_value(), r.has_value())) return *absent;
    TraceValues(context, *l ? "true" : "false", *r ? "true" : "false");
    if (*l == *r) return TraceResult(context, "values are equal");
    if (*l) return TraceSideResult(context, CmpResult::Greater, "lhs");
    return TraceSideResult(context, CmpResult::Less, "rhs");
}

Chain::Chain(const util::json::Object& object) : Criteria(object) {
    CheckType(object, "chain");
    m_op = boost::lexical_cast<ChainOp>(json::Required(object, "condition").get_str());
    const auto& members = json::Required(object, "chain").get_array();
    for (std::size_t i = 0; i < members.size(); ++i) {
        try {
            members[i].get_obj();
            m_members.push_back(MakeCriteria(members[i]));
        } catch (const std::exception& e) {
            throw config_error("could not load criteria #" + std::to_string(i) + ": " + e.what());
        }
    }
}

util::json::Object Chain::ToJson() const {
    auto object = Criteria::ToJson();
    object["type"] = "chain";
    object["condition"] = boost::lexical_cast<std::string>(m_op);
    util::json::Array members;
    members.reserve(m_members.size());
    for (const auto& member : m_members)
        members.emplace_back(member->ToJson());
    object["chain"] = std::move(members);
    return object;
}

std::string Chain::Describe() const {
    return boost::lexical_cast<std::string>(m_op) + " for " + std::to_string(m_members.size()) +
           (m_members.size() == 1 ? " criterion" : " criteria");
}

std::optional<bool> Chain::MatchImpl(const sa::Media& media, EvalContext& context) const {
    const std::size_t n = m_members.size();
    for (std::size_t i = 0; i < n; ++i) {
        context.WriteLine("matching criteria ") << i + 1 << " of " << n;
        const bool matched = m_members[i]->Match(media, context);
        if (m_op == ChainOp::AND && !matched) {
            context.WriteLine("one did not match so overall result is: ") << false;
            return false;
        }
        if (m_op == ChainOp::OR && matched) {
            context.WriteLine("at least one matched so overall result is: ") << true;
            return true;
        }
    }
    if (m_op == ChainOp::AND) {
        context.WriteLine("all matched so overall result is: ") << true;
        return true;
    }
    context.WriteLine("none match so overall result is: ") << false;
    return false;
}

CmpResult Chain::CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    EvalContext& silent = SilentContext();
    const bool l = Match(lhs, silent), r = Match(rhs, silent);
    if (l && !r) return TraceResult(context, CmpResult::Greater, "rhs does not match");
    if (r && !l) return TraceResult(context, CmpResult::Less, "lhs does not match");
    const std::size_t n = m_members.size();
    for (std::size_t i = 0; i < n; ++i) {
        context.WriteLine("comparing via criteria ") << i + 1 << " of " << n;
        context.WriteLine("comparing lhs<>rhs");
        const CmpResult result = m_members[i]->Compare(lhs, rhs, context);
        context.WriteLine("lhs ") << SignOf(result) << " rhs";
        if (result != CmpResult::Equal) return result;
    }
    return TraceResult(context, "lhs<>rhs = rhs<>lhs for all criteria");
}

void Chain::Apply(MediaList& candidates) const {
    if (m_op == ChainOp::AND) {
        Criteria::Apply(candidates);
        return;
    }
    MediaList rest = candidates;
    MediaList result;
    for (const auto& member : m_members) {
        MediaList selection = rest;
        member->Apply(selection);
        for (const auto& chosen : selection) {
            result.push_back(chosen);
            rest.erase(std::remove(rest.begin(), rest.end(), chosen), rest.end());
        }
    }
    candidates.swap(result);
}

std::shared_ptr<Boolean> Chain::AddBoolean(std::shared_ptr<value::Bool> value) {
    auto member = std::make_shared<Boolean>(std::move(value));
    Add(member);
    return member;
}

std::shared_ptr<Numeric> Chain::AddNumeric(std::shared_ptr<value::Num> value, NumOp condition,
                                           int32_t target) {
    auto member = MakeNumeric(std::move(value), condition, target);
    Add(member);
    return member;
}

std::shared_ptr<Enumerable> Chain::AddEnumerable(std::shared_ptr<value::Enum> value, int32_t target) {
    auto member = std::make_shared<Enumerable>(std::move(value), target);
    Add(member);
    return member;
}

std::shared_ptr<Enumerable> Chain::AddEnumerable(std::shared_ptr<value::Enum> value, NumOp condition,
                                                 int32_t target) {
    auto member = std::make_shared<Enumerable>(std::move(value), condition, target);
    Add(member);
    return member;
}

std::shared_ptr<Textual> Chain::AddTextual(std::shared_ptr<value::Str> value, StrOp condition,
                                           std::string text) {
    auto member = std::make_shared<Textual>(std::move(value), condition, std::move(text));
    Add(member);
    return member;
}

std::shared_ptr<Chain> MakeChain(ChainOp op) {
    return std::make_shared<Chain>(op);
}
std::shared_ptr<None> MakeNone() {
    return std::make_shared<None>();
}

namespace {
bool StringIs(const util::json::Object& object, const char* key, const char* text) {
    const auto* value = json::Optional(object, key);
    return value && value->get_str() == text;
}
} // namespace

CriteriaPtr MakeCriteria(const util::json::Value& json) {
    const auto& object = json.get_obj();
    const auto* type = json::Optional(object, "type");
    if (!type) return MakeNone();
    const std::string& name = type->get_str();
    if (name == "boolean") {
        if (StringIs(object, "mapping", "property") && StringIs(object, "source", "subtitle") &&
            StringIs(object, "property", "default_language")) {
            auto copy = object;
            copy["property"] = "default";
            return std::make_shared<Boolean>(copy);
        }
        return std::make_shared<Boolean>(object);
    }
    if (name == "numeric") {
        if (const auto* mapping = json::Optional(object, "mapping")) {
            if (const auto legacy = value::FindLegacyMapping(mapping->get_str())) {
                auto copy = object;
                copy["type"] = "enumerable";
                copy["comparable"] = legacy->comparable;
                if (!legacy->comparable && !json::Optional(object, "value"))
                    copy["value"] = legacy->default_value;
                return std::make_shared<Enumerable>(copy);
            }
        }
        return std::make_shared<Numeric>(object);
    }
    if (name == "enumerable") return std::make_shared<Enumerable>(object);
    if (name == "textual") return std::make_shared<Textual>(object);
    if (name == "chain") return std::make_shared<Chain>(object);
    if (name == "include") return std::make_shared<Include>(object);
    throw config_error("unsupported criteria: " + name);
}

} // namespace cr
