// The criteria repositories: named lists of criteria, read-only ones built
// in code and stored ones kept in a configuration variable, and the manager
// service that finds a criterion by its full name ("view.dash.video" is
// "dash.video" of "view") and builds a new object for every lookup.
//
// Threads: registration on the main thread; Count, NameAt, Get and
// GetCriteria from any thread. The manager's mutex is taken before a
// variable's own mutex; neither is recursive, and a criterion is built under
// the manager's mutex (includes resolve only at evaluation).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/criteria/criteria.h"
#include "sdk/service/service.h"

namespace cr {

// One test set of a criteria test window: a label and its candidates.
struct TestEntry {
    std::string label;
    MediaList candidates;
};

// A criteria test window.
class Test {
public:
    virtual void Show(ui::HWND parent) = 0;
    // The criterion under test, as JSON.
    virtual void Update(const util::json::Value& criteria) = 0;
    virtual ~Test() = default;
};

} // namespace cr

namespace cr::repo {

class invalid_repo : public std::logic_error {
public:
    explicit invalid_repo(const std::string& name) : std::logic_error("repo '" + name + "' does not exist") {}
};
class invalid_criteria : public std::logic_error {
public:
    explicit invalid_criteria(const std::string& name)
        : std::logic_error("criteria '" + name + "' does not exist") {}
};
class readonly_repo : public std::logic_error {
public:
    explicit readonly_repo(const std::string& name) : std::logic_error("repo '" + name + "' is read-only") {}
};

// Chooses the menu symbol of a template; separator makes the entry a
// separator.
enum TemplateKind : int32_t {
    template_separator = 0,
    template_composite = 1,
    template_numeric = 2,
    template_enumerable = 3,
    template_textual = 4,
    template_boolean = 5,
    template_include = 6
};

// A template of a new criterion offered by the tree editor.
struct CriteriaTemplate {
    int32_t kind = template_separator;
    std::wstring text;
    std::function<CriteriaPtr()> make;
    int32_t id = 0;
};
using Templates = std::vector<CriteriaTemplate>;

// A list of named criteria: criterion objects with the extra key "name".
using NamedList = util::json::Array;
// Each criterion's JSON with "name" set.
NamedList ToNamedList(const std::vector<std::pair<std::string, CriteriaPtr>>& list);

class Mgr : public service_base {
    TAM_SERVICE_INTERFACE(Mgr, service_base,
                          {0x5B929F8B, 0xA852, 0x4424, {0x98, 0xCC, 0x8C, 0x97, 0xC8, 0x84, 0xA9, 0x90}})
public:
    // Main thread. A second registration of a name updates its entry; once
    // stored, an entry stays stored.
    virtual void AddStoredRepo(const std::string& name, cfgex_repo& storage, Templates templates) = 0;
    virtual void AddReadOnlyRepo(const std::string& name, NamedList items, Templates templates) = 0;
    virtual uint64_t Count(const std::string& repo) = 0;
    // std::out_of_range past the end; the JSON layer's error for an entry
    // without a string "name".
    virtual std::string NameAt(const std::string& repo, std::size_t index) = 0;
    // A new criterion. invalid_repo, invalid_criteria (read-only) or
    // std::out_of_range "not found: " + name (stored); the factory's errors.
    virtual CriteriaPtr Get(const std::string& repo, const std::string& name) = 0;
    // Shows the repository dialog; readonly_repo for a read-only one.
    virtual void Edit(const std::string& repo, ui::HWND owner, std::shared_ptr<Test> tester) = 0;
};

// What Edit shows; until the dialog exists, a hook (tests set one).
using EditDialog = std::function<void(const std::string& repo, cfgex_repo& storage, const Templates& templates,
                                      ui::HWND owner, const std::shared_ptr<Test>& tester)>;
void SetEditDialog(EditDialog dialog);

class MgrImpl : public Mgr {
public:
    void AddStoredRepo(const std::string& name, cfgex_repo& storage, Templates templates) override;
    void AddReadOnlyRepo(const std::string& name, NamedList items, Templates templates) override;
    uint64_t Count(const std::string& repo) override;
    std::string NameAt(const std::string& repo, std::size_t index) override;
    CriteriaPtr Get(const std::string& repo, const std::string& name) override;
    void Edit(const std::string& repo, ui::HWND owner, std::shared_ptr<Test> tester) override;

    // The criterion of a full name: split at the first "."; none is
    // invalid_repo of the whole name.
    static CriteriaPtr GetCriteria(const std::string& full_name);

private:
    struct Entry {
        NamedList items;
        Templates templates;
        cfgex_repo* storage = nullptr;
    };
    Entry& Find(const std::string& repo); // under m_lock
    void Add(const std::string& name, const std::function<void(Entry&)>& fill);

    std::mutex m_lock;
    std::map<std::string, Entry> m_repos;
};

// The registered manager.
service_ptr_t<Mgr> TheMgr();

} // namespace cr::repo
