// The include criterion.
#include "plugins/video/criteria/repo/include.h"

#include <set>

#include "plugins/video/criteria/repo/repo.h"

namespace cr {

namespace {
// Evaluates a criterion through its path: a comparison or match enters the path in this thread's
// set, resolves the target on first use and forwards the call to it. The set is per thread, so two
// threads may evaluate one path at once, and it goes by path, so two Include objects with the same
// path nested in each other count as a cycle.
thread_local std::set<std::string> t_evaluating;
} // namespace

class Include::Guard {
public:
    explicit Guard(const std::string& path) : m_path(path) {
        // When this throws, the destructor does not run, so the entry of the outer guard stays in
        // place.
        if (!t_evaluating.insert(path).second) throw config_error("include cycle: " + path);
    }
    ~Guard() { t_evaluating.erase(m_path); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    // Refers to the include's own path, which therefore must not change during an evaluation.
    const std::string& m_path;
};

Include::Include(const util::json::Object& object) : Criteria(object) {
    CheckType(object, "include");
    m_path = json::Required(object, "path").get_str();
}

util::json::Object Include::ToJson() const {
    auto object = Criteria::ToJson();
    object["type"] = "include";
    object["path"] = m_path;
    return object;
}

void Include::SetPath(std::string path) {
    std::lock_guard lock(m_lock);
    m_path = std::move(path);
    // Drops the old target, or Resolve would go on returning it.
    m_target.reset();
}

CriteriaPtr Include::Resolve() const {
    std::lock_guard lock(m_lock);
    if (!m_target) m_target = repo::MgrImpl::GetCriteria(m_path);
    return m_target;
}

CmpResult Include::CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const {
    Guard guard(m_path);
    return Resolve()->Compare(lhs, rhs, context);
}

std::optional<bool> Include::MatchImpl(const sa::Media& media, EvalContext& context) const {
    Guard guard(m_path);
    return Resolve()->Match(media, context);
}

} // namespace cr
