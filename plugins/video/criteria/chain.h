// The boolean criterion, the criterion that matches nothing, the chain of
// criteria joined by AND or OR, and the builders of criteria in code.
#pragma once

#include "plugins/video/criteria/enumerable.h"
#include "plugins/video/criteria/numeric.h"
#include "plugins/video/criteria/textual.h"

namespace cr {

class Boolean : public Strict {
public:
    explicit Boolean(const util::json::Object& object);
    explicit Boolean(std::shared_ptr<value::Bool> value) : m_value(std::move(value)) {}

    util::json::Object ToJson() const override;
    CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const override;
    std::string Describe() const override;
    std::string TypeName() const override { return "boolean"; }
    std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const override;

private:
    std::optional<bool> ValueOf(const char* side, const sa::Media& media, EvalContext& context) const;
    std::shared_ptr<value::Bool> m_value;
};

// Matches nothing; written as {}.
class None : public Criteria {
public:
    void Apply(MediaList& candidates) const override { candidates.clear(); }
    util::json::Object ToJson() const override { return {}; }
    CmpResult CompareImpl(const sa::Media&, const sa::Media&, EvalContext& context) const override {
        return TraceResult(context, "both do not match");
    }
    std::string Describe() const override { return "force mismatch"; }
    std::string TypeName() const override { return "none"; }
    std::optional<bool> MatchImpl(const sa::Media&, EvalContext&) const override { return std::nullopt; }
};

class Chain : public Criteria {
public:
    explicit Chain(const util::json::Object& object);
    explicit Chain(ChainOp op) : m_op(op) {}

    // AND: the base algorithm; OR: the union of the members' selections.
    void Apply(MediaList& candidates) const override;
    util::json::Object ToJson() const override;
    CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const override;
    std::string Describe() const override;
    std::string TypeName() const override { return "chain"; }
    std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const override;

    ChainOp Op() const { return m_op; }
    const std::vector<CriteriaPtr>& Members() const { return m_members; }

    // Builders, used while the chain is not yet shared.
    void Add(CriteriaPtr member) { m_members.push_back(std::move(member)); }
    std::shared_ptr<Boolean> AddBoolean(std::shared_ptr<value::Bool> value);
    std::shared_ptr<Numeric> AddNumeric(std::shared_ptr<value::Num> value, NumOp condition,
                                        int32_t target = 0);
    std::shared_ptr<Enumerable> AddEnumerable(std::shared_ptr<value::Enum> value, int32_t target);
    std::shared_ptr<Enumerable> AddEnumerable(std::shared_ptr<value::Enum> value, NumOp condition,
                                              int32_t target);
    std::shared_ptr<Textual> AddTextual(std::shared_ptr<value::Str> value, StrOp condition, std::string text);

private:
    ChainOp m_op = ChainOp::AND;
    std::vector<CriteriaPtr> m_members;
};

std::shared_ptr<Chain> MakeChain(ChainOp op);
std::shared_ptr<None> MakeNone();

// A criterion from its JSON object: the "type" decides, an object without
// "type" is None, and the older numeric forms on enumerated mappings and
// the old subtitle property name are rewritten first. config_error
// "unsupported criteria: " + type for an unknown type; the JSON layer's
// errors and the types' own errors pass through.
CriteriaPtr MakeCriteria(const util::json::Value& json);

} // namespace cr
