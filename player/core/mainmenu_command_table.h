// A main-menu command set served from a fixed table of entries. Each entry
// type carries at least guid, name, description and extra_flags; the set
// answers every query from the table and leaves only running a command to
// the derived class. Main thread.
#pragma once

#include <cstdint>

#include "platform/shared/bugcheck.h"
#include "sdk/mainmenu.h"

namespace tlyn_core {

// Base is mainmenu_commands or one of its later versions.
template <typename Entry, uint32_t Count, typename Base = mainmenu_commands>
class mainmenu_command_table : public Base {
public:
    uint32_t command_count() override { return Count; }
    GUID command_guid(uint32_t index) override { return entry(index).guid; }
    void command_name(uint32_t index, zcl::string_base& out) override { out.set_bounded(entry(index).name); }
    bool command_description(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(entry(index).description);
        return true;
    }
    GUID parent_group() override { return m_parent; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(entry(index).name);
        flags = entry(index).extra_flags;
        return true;
    }

protected:
    // what names the set in the fatal check an index past the table raises.
    mainmenu_command_table(const Entry (&entries)[Count], const GUID& parent, const char* what)
        : m_entries(entries), m_parent(parent), m_what(what) {}

    const Entry& entry(uint32_t index) const {
        if (index >= Count) uBugCheck(m_what);
        return m_entries[index];
    }

private:
    const Entry (&m_entries)[Count];
    const GUID m_parent;
    const char* const m_what;
};

} // namespace tlyn_core
