// The table of built-in classes.
#include "plugins/video/input/graph/builtin_classes.h"

#include <map>
#include <mutex>

namespace extbin {

namespace {

struct Table {
    std::mutex lock; // guards entries
    std::map<GUID, BuiltinClass, zcl::guid_less> entries;
};

// Built on first use, so registrars in other units' static objects find it.
Table& TheTable() {
    // A registrar's constructor calls this before it completes, so the table outlives static
    // registrars, whose destructors use it again.
    static Table table;
    return table;
}

} // namespace

void RegisterBuiltinClass(BuiltinClass entry) {
    Table& table = TheTable();
    std::lock_guard lock(table.lock);
    // Copied first, since entry is moved from in the call that also needs the key.
    const GUID clsid = entry.clsid;
    table.entries.insert_or_assign(clsid, std::move(entry));
}

void UnregisterBuiltinClass(const graph::CLSID& clsid) {
    Table& table = TheTable();
    std::lock_guard lock(table.lock);
    table.entries.erase(clsid);
}

std::optional<BuiltinClass> FindBuiltinClass(const graph::CLSID& clsid) {
    Table& table = TheTable();
    std::lock_guard lock(table.lock);
    const auto found = table.entries.find(clsid);
    if (found == table.entries.end()) return std::nullopt;
    // A copy made under the lock, so a later replace or erase does not touch what the caller
    // holds.
    return found->second;
}

BuiltinClassRegistration::BuiltinClassRegistration(BuiltinClass entry)
    : m_clsid(entry.clsid), m_previous(FindBuiltinClass(entry.clsid)) {
    RegisterBuiltinClass(std::move(entry));
}

BuiltinClassRegistration::~BuiltinClassRegistration() {
    // Registrations of one class ID must end in reverse order: with B made over a first A, ending
    // B puts A back, then ending A erases the ID.
    if (m_previous)
        RegisterBuiltinClass(std::move(*m_previous));
    else
        UnregisterBuiltinClass(m_clsid);
}

} // namespace extbin
