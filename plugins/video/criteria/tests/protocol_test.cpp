// The evaluation protocol, Apply, the chains and their traces.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "plugins/video/criteria/tests/support/criteria_fixtures.h"

namespace {

using cr::CmpResult;
using criteria_test::Make;
using criteria_test::MakeMedia;

// A criterion whose answers the test decides; it counts its evaluations.
class Scripted : public cr::Criteria {
public:
    // An empty optional means no decision, which is not the same as false: negation inverts false
    // but leaves an empty answer alone. The default accepts every medium, so a fresh object
    // selects all.
    std::function<std::optional<bool>(const sa::Media&)> match = [](const sa::Media&) { return true; };
    std::function<CmpResult(const sa::Media&, const sa::Media&)> compare =
        [](const sa::Media&, const sa::Media&) { return CmpResult::Equal; };
    // Mutable because CompareImpl is const. Tests read it to prove that a comparison was settled
    // before the scripted answer was asked for.
    mutable std::atomic<int> compares{0};

    // Reached through the public Compare, which deals with applicability and negation around it.
    // The sign written to the trace is therefore the raw answer, before any negation.
    CmpResult CompareImpl(const sa::Media& l, const sa::Media& r, cr::EvalContext& context) const override {
        ++compares;
        const CmpResult result = compare(l, r);
        context.WriteLine("scripted ") << cr::SignOf(result);
        return result;
    }
    std::string Describe() const override { return "scripted"; }
    std::string TypeName() const override { return "scripted"; }
    std::optional<bool> MatchImpl(const sa::Media& m, cr::EvalContext&) const override { return match(m); }
};

// A medium without "n" shows up as "?" in a failed expectation instead of throwing.
std::string NameOf(const cr::MediaPtr& m) {
    return ctx::GetProperty(m->props, "n").value_or("?");
}
std::vector<std::string> Names(const cr::MediaList& list) {
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(NameOf(m));
    return out;
}
// Keeps the order of the names, which the expectations on reversed results rely on.
cr::MediaList Candidates(std::initializer_list<const char*> names) {
    cr::MediaList list;
    for (const char* n : names)
        list.push_back(MakeMedia({{"n", n}}));
    return list;
}

// With no decision there is nothing to invert, so the result stays false even though the criterion
// is negated. The exact text also proves that the "before negation" line is left out.
TEST(CriteriaProtocol, NegatedWithoutADecisionNeverMatchesAndWritesNoNegationLine) {
    Scripted s;
    s.match = [](const sa::Media&) { return std::nullopt; };
    s.SetNegated(true);
    auto context = cr::EvalContext::Recording();
    EXPECT_FALSE(s.Match(*MakeMedia({}), *context));
    EXPECT_EQ(context->Text(), "[scripted] scripted (negated)\n[scripted] matched: false\n");
}

// The default script answers true, so negation must give false. The trace holds the raw answer
// first and the final one after it.
TEST(CriteriaProtocol, NegationInvertsADecisionAndSaysSo) {
    Scripted s;
    s.SetNegated(true);
    auto context = cr::EvalContext::Recording();
    EXPECT_FALSE(s.Match(*MakeMedia({}), *context));
    EXPECT_EQ(context->Text(), "[scripted] scripted (negated)\n"
                               "[scripted] match result before negation: true\n"
                               "[scripted] matched: false\n");
}

// The script's false, once negated, would be true as well, so the return value alone cannot tell
// the two paths apart. The trace does: it names the applicability and has no "before negation"
// line.
TEST(CriteriaProtocol, ApplicabilityCompareMatchesEveryCandidateEvenNegated) {
    Scripted s;
    s.match = [](const sa::Media&) { return false; };
    s.SetNegated(true);
    s.SetApplicability(cr::Applicability::compare);
    auto context = cr::EvalContext::Recording();
    EXPECT_TRUE(s.Match(*MakeMedia({}), *context));
    EXPECT_EQ(context->Text(), "[scripted] scripted (negated, compare)\n"
                               "[scripted] matched: true (how to apply = compare)\n");
}

// The scripted Greater would turn into Less under negation, so Equal can come only from the skip.
// CompareImpl is not reached (zero compares), and the empty "[]" prefix shows that the line is
// written before the criterion enters a section of its own.
TEST(CriteriaProtocol, ApplicabilityMatchComparesEqualWithTheCallersPrefix) {
    Scripted s;
    s.compare = [](const sa::Media&, const sa::Media&) { return CmpResult::Greater; };
    s.SetApplicability(cr::Applicability::match);
    s.SetNegated(true);
    auto context = cr::EvalContext::Recording();
    EXPECT_EQ(s.Compare(*MakeMedia({}), *MakeMedia({}), *context), CmpResult::Equal);
    EXPECT_EQ(context->Text(), "[] skipped: applicability = match ---> result: =\n");
    EXPECT_EQ(s.compares.load(), 0);
    EXPECT_TRUE(context->Path().empty());
}

// Negating a comparison reverses the ranking: a given Less must come back as Greater. Equal has no
// opposite and stays as it is.
TEST(CriteriaProtocol, NegationSwapsLessAndGreaterAndKeepsEqual) {
    const struct {
        CmpResult given, expected;
    } cases[] = {{CmpResult::Less, CmpResult::Greater},
                 {CmpResult::Greater, CmpResult::Less},
                 {CmpResult::Equal, CmpResult::Equal}};
    for (const auto& c : cases) {
        Scripted s;
        s.compare = [&](const sa::Media&, const sa::Media&) { return c.given; };
        s.SetNegated(true);
        auto context = cr::EvalContext::Recording();
        EXPECT_EQ(s.Compare(*MakeMedia({}), *MakeMedia({}), *context), c.expected);
        // The negation line belongs in the trace just when the result changed, so the Equal case
        // must not have it.
        const bool swapped = context->Text().find("applied negation ---> result: ") != std::string::npos;
        EXPECT_EQ(swapped, c.given != CmpResult::Equal);
    }
}

// The suffix lists what differs from the defaults: match_compare adds nothing, and a criterion
// that is neither negated nor restricted gets no parentheses.
TEST(CriteriaProtocol, DescriptionSuffixes) {
    const struct {
        bool negated;
        cr::Applicability applicability;
        const char* line;
    } cases[] = {
        {true, cr::Applicability::compare, "[scripted] scripted (negated, compare)\n"},
        {true, cr::Applicability::match_compare, "[scripted] scripted (negated)\n"},
        {false, cr::Applicability::match, "[scripted] scripted (match)\n"},
        {false, cr::Applicability::match_compare, "[scripted] scripted\n"},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.SetNegated(c.negated);
        s.SetApplicability(c.applicability);
        auto context = cr::EvalContext::Recording();
        // TraceDescription is called directly here, without Match or Compare around it, so the
        // test opens the section that supplies the "[scripted]" prefix.
        auto section = context->EnterSection("scripted");
        s.TraceDescription(*context);
        EXPECT_EQ(context->Text(), c.line);
    }
}

// The nested chain makes Match and Compare open sections inside sections. None of them may leave a
// path or text behind in the silent context, which later callers are handed again.
TEST(CriteriaProtocol, SilentContextNeverGainsAPath) {
    auto chain = Make(
        R"({"type":"chain","condition":"AND","chain":[{},{"type":"chain","condition":"OR","chain":[]}]})");
    auto& silent = cr::SilentContext();
    auto a = MakeMedia({}), b = MakeMedia({});
    chain->Match(*a, silent);
    chain->Compare(*a, *b, silent);
    {
        // Checked while the section is still open: the path has to be empty during a section, not
        // just after it has closed.
        auto section = silent.EnterSection("x");
        EXPECT_TRUE(silent.Path().empty());
    }
    EXPECT_TRUE(silent.Path().empty());
    EXPECT_EQ(silent.Text(), "");
}

// Apply both filters and orders, in place. Candidates that compare Equal come back in reverse: A,
// B, C becomes C, B, A. Callers that need the original order among equals cannot take it from the
// result directly.
TEST(CriteriaApply, EqualCandidatesComeBackReversedAndMismatchesAreRemoved) {
    Scripted s;
    auto list = Candidates({"A", "B", "C"});
    s.Apply(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"C", "B", "A"}));

    s.match = [](const sa::Media& m) { return ctx::GetProperty(m.props, "n") != "B"; };
    s.compare = [](const sa::Media& l, const sa::Media& r) {
        // Would rank B first if it got through.
        if (ctx::GetProperty(l.props, "n") == "B") return CmpResult::Greater;
        if (ctx::GetProperty(r.props, "n") == "B") return CmpResult::Less;
        return CmpResult::Equal;
    };
    // A fresh list, since the previous Apply has already reordered the old one.
    list = Candidates({"A", "B", "C"});
    s.Apply(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"C", "A"}));

    s.match = [](const sa::Media&) { return false; };
    list = Candidates({"A", "B"});
    s.Apply(list);
    EXPECT_TRUE(list.empty());

    // An empty list is valid input and stays empty.
    cr::MediaList empty;
    s.Apply(empty);
    EXPECT_TRUE(empty.empty());
}

// Greater means that the left side is preferred, and preferred media go to the front. With later
// letters ranked higher, B, D, A, C becomes D, C, B, A.
TEST(CriteriaApply, PreferredCandidatesComeFirst) {
    Scripted s;
    s.compare = [](const sa::Media& l, const sa::Media& r) {
        const auto a = ctx::GetProperty(l.props, "n").value(), b = ctx::GetProperty(r.props, "n").value();
        return a == b ? CmpResult::Equal : (a > b ? CmpResult::Greater : CmpResult::Less);
    };
    auto list = Candidates({"B", "D", "A", "C"});
    s.Apply(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"D", "C", "B", "A"}));
}

// A is rejected and C throws, so work done directly on the caller's list could lose A or change
// the order before the exception gets out. All three names must still be there in their first
// order.
TEST(CriteriaApply, AValueThatThrowsLeavesTheCallersListUnchanged) {
    Scripted s;
    s.match = [](const sa::Media& m) -> std::optional<bool> {
        if (ctx::GetProperty(m.props, "n") == "C") throw std::runtime_error("bad value");
        return ctx::GetProperty(m.props, "n") != "A";
    };
    auto list = Candidates({"A", "B", "C"});
    EXPECT_THROW(s.Apply(list), std::runtime_error);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C"}));
}

// Builds a criterion that selects the listed names and prefers earlier ones. With order {"B",
// "A"}, B against A finds positions 0 and 1 and gives Greater. Unlisted names share the end
// position, so they rank below listed ones and are Equal among themselves. The lambdas copy the
// list because they outlive this call. A medium without "n" makes value() throw.
std::shared_ptr<Scripted> Selecting(std::vector<std::string> order) {
    auto s = std::make_shared<Scripted>();
    s->match = [order](const sa::Media& m) {
        return std::find(order.begin(), order.end(), ctx::GetProperty(m.props, "n").value()) != order.end();
    };
    s->compare = [order](const sa::Media& l, const sa::Media& r) {
        const auto pl = std::find(order.begin(), order.end(), ctx::GetProperty(l.props, "n").value());
        const auto pr = std::find(order.begin(), order.end(), ctx::GetProperty(r.props, "n").value());
        return pl == pr ? CmpResult::Equal : (pl < pr ? CmpResult::Greater : CmpResult::Less);
    };
    return s;
}

// An empty AND rejects nothing, and its equal candidates come back reversed. An empty OR has no
// member that could accept, so it removes all three names left by the first Apply. The spellings
// "and" and "Or" show that the condition is read without regard to case.
TEST(CriteriaChain, EmptyChains) {
    auto list = Candidates({"A", "B", "C"});
    Make(R"({"type":"chain","condition":"and","chain":[]})")->Apply(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"C", "B", "A"}));
    Make(R"({"type":"chain","condition":"Or","chain":[]})")->Apply(list);
    EXPECT_TRUE(list.empty());
}

// The first member contributes B, A and the second A, C. A is already selected, so it keeps its
// earlier place and is not repeated. D is chosen by no member and drops out.
TEST(CriteriaChain, OrIsTheUnionOfTheMembersSelectionsInMemberOrder) {
    auto chain = cr::MakeChain(cr::ChainOp::OR);
    chain->Add(Selecting({"B", "A"}));
    chain->Add(Selecting({"A", "C"}));
    auto list = Candidates({"A", "B", "C", "D"});
    chain->Apply(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "A", "C"}));
}

// The first member keeps its default Equal and passes the question on, the second decides with
// Less, and the third must not be asked. Member order is therefore the order of priority.
TEST(CriteriaChain, ComparesMemberByMemberAndStopsAtTheFirstDecision) {
    auto chain = cr::MakeChain(cr::ChainOp::AND);
    auto first = std::make_shared<Scripted>();
    auto second = std::make_shared<Scripted>();
    second->compare = [](const sa::Media&, const sa::Media&) { return CmpResult::Less; };
    auto third = std::make_shared<Scripted>();
    chain->Add(first);
    chain->Add(second);
    chain->Add(third);
    auto context = cr::EvalContext::Recording();
    EXPECT_EQ(chain->Compare(*MakeMedia({}), *MakeMedia({}), *context), CmpResult::Less);
    EXPECT_EQ(first->compares.load(), 1);
    EXPECT_EQ(second->compares.load(), 1);
    EXPECT_EQ(third->compares.load(), 0);
    EXPECT_NE(context->Text().find("[chain] lhs < rhs\n"), std::string::npos);
}

// The chain matches both sides before it compares through members. A fails the member's match and
// B passes, so the left side loses outright and the member's compare count stays at zero. The
// exact trace shows that this check adds no lines from the member itself.
TEST(CriteriaChain, OwnMismatchRanksWithoutTheMembers) {
    auto chain = cr::MakeChain(cr::ChainOp::AND);
    auto member = Selecting({"B"});
    chain->Add(member);
    auto context = cr::EvalContext::Recording();
    EXPECT_EQ(chain->Compare(*MakeMedia({{"n", "A"}}), *MakeMedia({{"n", "B"}}), *context), CmpResult::Less);
    EXPECT_EQ(member->compares.load(), 0);
    EXPECT_EQ(context->Text(), "[chain] AND for 1 criterion\n[chain] lhs does not match ---> result: <\n");
}

// Indexes in load errors count from 0, and each level of nesting adds its own prefix. In the
// second case the inner chain is member 1 of the outer one and the unsupported entry is member 0
// of the inner one, giving "#1" and then "#0".
TEST(CriteriaChain, MemberErrorsNameTheirIndex) {
    try {
        Make(R"({"type":"chain","condition":"AND","chain":[5]})");
        // Without this a Make that accepts the bad input would pass unnoticed.
        FAIL();
    } catch (const cr::config_error& e) {
        // Tests for a prefix: rfind from position 0 can match just at the start. The rest of the
        // message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("could not load criteria #0: ", 0), 0u) << e.what();
    }
    try {
        Make(
            R"({"type":"chain","condition":"AND","chain":[{},{"type":"chain","condition":"OR","chain":[{"type":"x"}]}]})");
        FAIL();
    } catch (const cr::config_error& e) {
        EXPECT_STREQ(e.what(),
                     "could not load criteria #1: could not load criteria #0: unsupported criteria: x");
    }
}

// An empty object loads as the criterion "none", which matches nothing. Traces number members from
// 1, unlike the load errors, and the path in brackets grows with each nested section.
TEST(CriteriaChain, TracesOfAnAndChainOfNone) {
    auto chain = Make(R"({"type":"chain","condition":"AND","chain":[{}]})");
    auto a = MakeMedia({}), b = MakeMedia({});
    auto match = cr::EvalContext::Recording();
    EXPECT_FALSE(chain->Match(*a, *match));
    EXPECT_EQ(match->Text(), "[chain] AND for 1 criterion\n"
                             "[chain] matching criteria 1 of 1\n"
                             "[chain > none] force mismatch\n"
                             "[chain > none] matched: false\n"
                             "[chain] one did not match so overall result is: false\n"
                             "[chain] matched: false\n");
    // Both sides fail the chain here. Unlike the one-sided mismatch above, this does not settle
    // the comparison: the member is still asked, reports that neither side matches, and the result
    // is Equal.
    auto compare = cr::EvalContext::Recording();
    EXPECT_EQ(chain->Compare(*a, *b, *compare), CmpResult::Equal);
    EXPECT_EQ(compare->Text(), "[chain] AND for 1 criterion\n"
                               "[chain] comparing via criteria 1 of 1\n"
                               "[chain] comparing lhs<>rhs\n"
                               "[chain > none] force mismatch\n"
                               "[chain > none] both do not match ---> result: =\n"
                               "[chain] lhs = rhs\n"
                               "[chain] lhs<>rhs = rhs<>lhs for all criteria ---> result: =\n");
}

// The same two criteria objects are used by all eight threads at once. The pattern "op.s" has to
// match "OPUS", so case is ignored. The pattern "[" is no valid regex, yet Make accepts it: the
// error appears at Match, and each thread must get it, not just the first one to arrive.
TEST(CriteriaTextual, SharedRegexIsCompiledOnceAndItsErrorReachesEveryThread) {
    auto good = Make(R"({"type":"textual","mapping":"property","source":"audio","property":"codec",)"
                     R"("condition":"matches_regex","value":"op.s"})");
    auto bad = Make(R"({"type":"textual","mapping":"property","source":"audio","property":"codec",)"
                    R"("condition":"matches_regex","value":"["})");
    auto media = MakeMedia({}, {{{"media_type", "audio"}, {"codec", "OPUS"}}});
    std::atomic<int> matched{0}, raised{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (good->Match(*media, cr::SilentContext())) ++matched;
            // Caught inside the thread, because an exception that leaves a thread function ends
            // the whole process.
            try {
                bad->Match(*media, cr::SilentContext());
            } catch (const std::exception&) {
                ++raised;
            }
        });
    // Joining comes before the counters are read, and before the locals that the threads hold by
    // reference go away.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(matched.load(), 8);
    EXPECT_EQ(raised.load(), 8);
}

} // namespace
