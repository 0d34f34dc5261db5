// The user's decoder priority order and disabled decoders: keeping the stored
// order in step with the inputs actually installed, sorting candidate inputs
// by it, and telling decoders from inputs that only belong to info filters
// and decoder shims.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "foundation/zcl/guid.h"
#include "player/playback/input/guid_list_setting.h"
#include "sdk/input/input.h"

namespace tlyn {

// Any thread. One recursive lock serialises every reconciliation and sort;
// the two lists' own locks are taken inside it, only to copy or rewrite.
// Inputs are never called while a list lock is held.
class decoder_priority {
public:
    decoder_priority(guid_list_setting& order, guid_list_setting& disabled);
    decoder_priority(const decoder_priority&) = delete;
    decoder_priority& operator=(const decoder_priority&) = delete;

    // Brings the stored order in step with the installed inputs: duplicates
    // keep their first place, inputs no longer installed (or no longer
    // decoders) leave, new ones go first, or last when they ask for it.
    void sync();
    // sync, then drops disabled inputs from list and sorts the rest by their
    // place in the order (unlisted ones at the place of the null GUID when the
    // order holds it, else last).
    void sort_inputs(input_entry_list& list);
    // The input belongs to an info filter or a decoder shim.
    bool is_non_decoder_input(input_entry& entry);
    // The installed inputs that are not disabled, after a sort, by GUID value.
    std::set<GUID, zcl::guid_less> list_all_input_guids();

    // The lock callers hold across a sync and an edit of the lists (the
    // decoder preferences page).
    std::recursive_mutex& lock() noexcept { return m_lock; }
    guid_list_setting& order() noexcept { return m_order; }
    guid_list_setting& disabled() noexcept { return m_disabled; }

private:
    void build_non_decoders();

    guid_list_setting& m_order;
    guid_list_setting& m_disabled;
    std::recursive_mutex m_lock; // the decoder list lock
    std::once_flag m_non_decoders_once;
    std::set<GUID, zcl::guid_less> m_non_decoders; // read-only once built
};

// The program's lists and their engine.
decoder_priority& decoder_priority_get();

} // namespace tlyn
