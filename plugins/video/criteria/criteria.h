// The criteria model: the base of every criterion with its negation and
// applicability, the evaluation entry points Match, Compare and Apply, the
// evaluation context with its optional trace, and the two errors of the
// language.
//
// Threads: a criterion is read-only once shared, and any number of threads
// may evaluate one at once with their own contexts or with SilentContext(),
// which is never modified. A recording context belongs to one thread.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/inet/media/media.h"

namespace cr {

using MediaPtr = std::shared_ptr<sa::Media>;
using MediaList = std::vector<MediaPtr>;

// Greater prefers the left candidate.
enum class CmpResult : int { Equal = 0, Less = 1, Greater = 2 };

enum class Applicability : int32_t { match_compare = 0, match = 1, compare = 2 };
std::ostream& operator<<(std::ostream& out, Applicability value);
std::istream& operator>>(std::istream& in, Applicability& value);

enum class ChainOp : int32_t { AND = 0, OR = 1 };
std::ostream& operator<<(std::ostream& out, ChainOp value);
std::istream& operator>>(std::istream& in, ChainOp& value);

// A JSON object of another criterion type.
class wrong_criteria : public std::exception {
public:
    const char* what() const noexcept override { return "wrong criteria"; }
};

// Criteria content that cannot be built.
class config_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class EvalContext;

// One line of a trace: the prefix "[path] " goes out with the first text,
// and the line ends with a line break when something was written.
class TraceLine {
public:
    explicit TraceLine(EvalContext& context);
    TraceLine(TraceLine&& other) noexcept;
    TraceLine& operator=(TraceLine&&) = delete;
    ~TraceLine();
    template <typename T> TraceLine& operator<<(const T& value) {
        if (m_out) {
            Start();
            *m_out << value;
        }
        return *this;
    }

private:
    void Start();
    std::ostream* m_out = nullptr;
    std::string m_prefix;
    bool m_started = false;
};

// The evaluation context. Without a stream (the silent form) every trace
// operation does nothing and the path never changes.
class EvalContext {
public:
    // A silent context.
    EvalContext() = default;
    // A context that records its trace in memory, booleans as words.
    static std::unique_ptr<EvalContext> Recording();
    // The trace so far; empty for a silent context.
    std::string Text() const;

    // Removes the title it added when it ends.
    class Section {
    public:
        explicit Section(EvalContext* context) : m_context(context) {}
        Section(Section&& other) noexcept : m_context(other.m_context) { other.m_context = nullptr; }
        Section& operator=(Section&&) = delete;
        ~Section() {
            if (m_context) m_context->m_path.pop_back();
        }

    private:
        EvalContext* m_context;
    };
    [[nodiscard]] Section EnterSection(const std::string& title);
    // A line holding the prefix and text; the caller may add to it.
    TraceLine WriteLine(const std::string& text);

    bool HasStream() const { return m_out != nullptr; }
    const std::vector<std::string>& Path() const { return m_path; }

private:
    friend class TraceLine;
    std::unique_ptr<std::ostringstream> m_out;
    std::vector<std::string> m_path;
};

// The one silent context of the plug-in, built by Startup().
EvalContext& SilentContext();

// Closing lines of a comparison: text, " ---> result: " and the sign.
CmpResult TraceResult(EvalContext& context, const std::string& text); // Equal
CmpResult TraceResult(EvalContext& context, CmpResult result, const std::string& text);
// side + " matched", then the closing part.
CmpResult TraceSideResult(EvalContext& context, CmpResult result, const std::string& side);
const char* SignOf(CmpResult result);
// The closing of a comparison in which a side has no value ("no values in
// both", "no value in lhs", "no value in rhs"); none when both have one.
std::optional<CmpResult> CompareAbsent(EvalContext& context, bool lhs, bool rhs);
// The lines "value in lhs is '…'" and "value in rhs is '…'".
void TraceValues(EvalContext& context, const std::string& lhs, const std::string& rhs);

class Criteria {
public:
    virtual ~Criteria() = default;
    // Keeps the candidates that match, the most preferred first. On an
    // error the list is left as it was.
    virtual void Apply(MediaList& candidates) const;
    // The base keys; each type adds its own.
    virtual util::json::Object ToJson() const;
    virtual CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const = 0;
    virtual std::string Describe() const = 0;
    virtual std::string TypeName() const = 0;
    // Empty when the type cannot decide; that never matches.
    virtual std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const = 0;

    CmpResult Compare(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const;
    bool Match(const sa::Media& media, EvalContext& context) const;
    void TraceDescription(EvalContext& context) const;

    bool IsNegated() const { return m_negated; }
    Applicability GetApplicability() const { return m_applicability; }
    // Only while the criterion is not yet shared.
    void SetNegated(bool negated) { m_negated = negated; }
    void SetApplicability(Applicability applicability) { m_applicability = applicability; }

protected:
    Criteria() = default;
    // Reads "negated", "applicability" and "optional".
    explicit Criteria(const util::json::Object& json);
    // Takes "type" and throws wrong_criteria when it is not type.
    static void CheckType(const util::json::Object& json, const char* type);

private:
    bool m_negated = false;
    Applicability m_applicability = Applicability::match_compare;
};

using CriteriaPtr = std::shared_ptr<Criteria>;

// The base of the types that know strictness: a strict criterion has no
// value for a candidate that lacks the property, one that is not strict
// evaluates a default.
class Strict : public Criteria {
public:
    util::json::Object ToJson() const override;
    bool IsStrict() const { return m_strict; }
    void SetStrict(bool strict) { m_strict = strict; }

protected:
    Strict() = default;
    explicit Strict(const util::json::Object& json);

    // The candidate's value of value (side names it in the trace). One that
    // is missing is def when the criterion is not strict, with a line saying
    // so, and stays missing when it is strict.
    template <typename T, typename V>
    std::optional<T> ValueOrDefault(const char* side, const V& value, const sa::Media& media,
                                    EvalContext& context, T def) const {
        auto read = value.Get(media);
        if (read) return T(*read);
        if (m_strict) return std::nullopt;
        context.WriteLine(side) << " does not have '" << value.Name()
                                << "' property so used default value since criterion is not strict";
        return def;
    }

private:
    bool m_strict = false;
};

// Fills the value factory lists and the legacy table and builds the silent
// context; the plug-in's start-up calls it, and so does every first use.
void Startup();

namespace json {
// The required member, std::out_of_range when missing.
const util::json::Value& Required(const util::json::Object& object, const std::string& key);
// The member, or null.
const util::json::Value* Optional(const util::json::Object& object, const std::string& key);
} // namespace json

} // namespace cr
