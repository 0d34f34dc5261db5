// The repository manager and the lookup by full name.
#include "plugins/video/criteria/repo/repo.h"

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/criteria/chain.h"
#include "plugins/video/sdk/sdk_layer.h"

namespace cr::repo {

namespace {

// Made on first use: the window module sets the hook from its own static
// initialisation, which may run before this file's.
struct dialog_hook {
    std::mutex lock;
    EditDialog dialog; // under lock
};
dialog_hook& edit_hook() {
    static dialog_hook hook;
    return hook;
}

// The first element whose "name" is name; an element without a string
// "name" stops the scan with the JSON layer's error.
const util::json::Value* FindIn(const NamedList& list, const std::string& name) {
    for (const auto& item : list)
        if (item.get_obj().at("name").get_str() == name) return &item;
    return nullptr;
}

const util::json::Value& At(const NamedList& list, std::size_t index) {
    // An index equal to the size is already out: index 3 in a list of three gives "index 3 out of
    // range of 3".
    if (index >= list.size())
        throw std::out_of_range("index " + std::to_string(index) + " out of range of " +
                                std::to_string(list.size()));
    return list[index];
}

std::string NameOf(const util::json::Value& item) {
    return item.get_obj().at("name").get_str();
}

} // namespace

NamedList ToNamedList(const std::vector<std::pair<std::string, CriteriaPtr>>& list) {
    NamedList out;
    out.reserve(list.size());
    for (const auto& [name, criteria] : list) {
        auto object = criteria->ToJson();
        // Set after ToJson, so the list's name replaces a "name" the criterion may have written
        // itself.
        object["name"] = name;
        out.emplace_back(std::move(object));
    }
    return out;
}

void SetEditDialog(EditDialog dialog) {
    std::lock_guard lock(edit_hook().lock);
    edit_hook().dialog = std::move(dialog);
}

// Expects the caller to hold m_lock. Unlike Add, it does not create an entry for an unknown name.
MgrImpl::Entry& MgrImpl::Find(const std::string& repo) {
    const auto it = m_repos.find(repo);
    if (it == m_repos.end()) throw invalid_repo(repo);
    return it->second;
}

void MgrImpl::Add(const std::string& name, const std::function<void(Entry&)>& fill) {
    deridod_sdk::ensure_main_thread();
    std::lock_guard lock(m_lock);
    util::log::Logger(util::log::Severity::debug) << "added criteria repo " << name;
    // Creates the entry or takes the existing one, so a second registration under the same name
    // overwrites the fields that fill sets. fill runs with m_lock held.
    fill(m_repos[name]);
}

void MgrImpl::AddStoredRepo(const std::string& name, cfgex_repo& storage, Templates templates) {
    Add(name, [&](Entry& entry) {
        entry.templates = std::move(templates);
        // Keeps the address only, so the storage has to outlive its use through the manager. A
        // non-null pointer marks a stored repository, and the lookups below then read from it
        // instead of items.
        entry.storage = &storage;
    });
}

void MgrImpl::AddReadOnlyRepo(const std::string& name, NamedList items, Templates templates) {
    Add(name, [&](Entry& entry) {
        entry.items = std::move(items);
        entry.templates = std::move(templates);
    });
}

uint64_t MgrImpl::Count(const std::string& repo) {
    std::lock_guard lock(m_lock);
    const Entry& entry = Find(repo);
    if (entry.storage) return entry.storage->with_value([](const NamedList& list) { return list.size(); });
    return entry.items.size();
}

std::string MgrImpl::NameAt(const std::string& repo, std::size_t index) {
    util::json::Value item;
    {
        // The item is copied out under the lock, so its name can be read after the lock is
        // released.
        std::lock_guard lock(m_lock);
        const Entry& entry = Find(repo);
        if (entry.storage)
            item = entry.storage->with_value([&](const NamedList& list) { return At(list, index); });
        else
            item = At(entry.items, index);
    }
    return NameOf(item);
}

// Each call parses a new criterion, so one handed out earlier, such as the target an Include
// keeps, does not follow later edits of the list. An unknown name gives std::out_of_range for a
// stored repository and invalid_criteria for a read-only one.
CriteriaPtr MgrImpl::Get(const std::string& repo, const std::string& name) {
    std::lock_guard lock(m_lock);
    const Entry& entry = Find(repo);
    util::json::Value found;
    if (entry.storage) {
        found = entry.storage->with_value([&](const NamedList& list) {
            const auto* item = FindIn(list, name);
            if (!item) throw std::out_of_range("not found: " + name);
            return *item;
        });
    } else {
        const auto* item = FindIn(entry.items, name);
        if (!item) throw invalid_criteria(name);
        found = *item;
    }
    // Parsing happens under m_lock. An Include made here merely stores its path and looks up its
    // target when evaluated, so building it does not come back into the manager.
    return MakeCriteria(found);
}

void MgrImpl::Edit(const std::string& repo, ui::HWND owner, std::shared_ptr<Test> tester) {
    // The pointer and the templates are taken out under the lock and the dialog runs without it,
    // so other lookups are not blocked while the dialog is open.
    cfgex_repo* storage = nullptr;
    Templates templates;
    {
        std::lock_guard lock(m_lock);
        const Entry& entry = Find(repo);
        if (!entry.storage) throw readonly_repo(repo);
        storage = entry.storage;
        templates = entry.templates;
    }
    EditDialog dialog;
    {
        std::lock_guard lock(edit_hook().lock);
        dialog = edit_hook().dialog;
    }
    // With no dialog set the call returns without doing anything; a read-only repository has
    // already thrown by then.
    if (dialog) dialog(repo, *storage, templates, owner, tester);
}

CriteriaPtr MgrImpl::GetCriteria(const std::string& full_name) {
    // Splits at the first dot: "view.dash.video" is the entry "dash.video" of the repository
    // "view". Hence a repository name cannot contain a dot, while an entry name can.
    const auto dot = full_name.find('.');
    if (dot == std::string::npos) throw invalid_repo(full_name);
    return TheMgr()->Get(full_name.substr(0, dot), full_name.substr(dot + 1));
}

service_ptr_t<Mgr> TheMgr() {
    return std_api_get<Mgr>();
}

namespace {
service_factory_single_t<MgrImpl> g_mgr;
} // namespace

} // namespace cr::repo
