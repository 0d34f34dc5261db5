// A main-menu command set served from a fixed table of entries. Each entry
// type carries at least guid, name, description and extra_flags; the set
// answers every query from the table and leaves only running a command to
// the derived class. An index past the table is the fatal check, or, for
// sets made with index_error::invalid_params, zcl::exception_invalid_params.
// Main thread.
#pragma once

#include <cstdint>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_core {

enum class index_error { fatal, invalid_params };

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
    mainmenu_command_table(const Entry (&entries)[Count], const GUID& parent, const char* what,
                           index_error on_bad_index = index_error::fatal)
        : m_entries(entries), m_parent(parent), m_what(what), m_on_bad_index(on_bad_index) {}

    const Entry& entry(uint32_t index) const {
        if (index >= Count) {
            if (m_on_bad_index == index_error::invalid_params) throw zcl::exception_invalid_params();
            uBugCheck(m_what);
        }
        return m_entries[index];
    }

private:
    const Entry (&m_entries)[Count];
    const GUID m_parent;
    const char* const m_what;
    const index_error m_on_bad_index;
};

} // namespace tlyn_core
