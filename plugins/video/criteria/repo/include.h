// The include criterion: another criterion named by its full name in a
// repository, looked up at the first evaluation and kept from then on.
//
// Threads: any number of threads may evaluate one include; the first
// resolution runs under the include's own mutex, so all of them see the
// same target. An include that reaches itself again through its targets
// while one thread evaluates it stops with config_error "include cycle: ".
#pragma once

#include <mutex>

#include "plugins/video/criteria/criteria.h"

namespace cr {

class Include : public Criteria {
public:
    // Reads the common keys, "type" ("include") and "path" (a string).
    explicit Include(const util::json::Object& object);
    explicit Include(std::string path) : m_path(std::move(path)) {}

    util::json::Object ToJson() const override;
    CmpResult CompareImpl(const sa::Media& lhs, const sa::Media& rhs, EvalContext& context) const override;
    std::string Describe() const override { return "include '" + m_path + "'"; }
    std::string TypeName() const override { return "include"; }
    std::optional<bool> MatchImpl(const sa::Media& media, EvalContext& context) const override;

    const std::string& Path() const { return m_path; }
    // A new path; the next evaluation resolves it. Only while not shared.
    void SetPath(std::string path);

private:
    // Keeps the path in the thread's set of includes under evaluation while
    // it lives.
    class Guard;
    CriteriaPtr Resolve() const;

    std::string m_path;
    mutable std::mutex m_lock;   // guards m_target
    mutable CriteriaPtr m_target;
};

} // namespace cr
