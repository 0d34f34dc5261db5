/*
 * Keeps the user's decoder order in step with the inputs that are installed, and sorts lists of
 * inputs by it. sort_inputs() first runs sync(), which drops duplicate and missing GUIDs from the
 * stored order and adds new ones, then gives each input its place in that order as a sort key and
 * leaves out disabled inputs. Inputs that belong to info filters or decoder shims count as
 * non-decoders and get no place of their own. The order and the disabled list live in two settings
 * that the single instance shares with the configuration variables.
 */
#include "player/playback/input/decoder_priority.h"

#include <algorithm>
#include <climits>
#include <map>

#include "sdk/playback/decoder_shim.h"
#include "sdk/input/info_filter.h"

namespace tlyn {

namespace {

struct installed_input {
    service_ptr_t<input_entry> entry;
    GUID guid = zcl::guid_null;
    bool wants_last = true;
};

bool contains(const std::vector<GUID>& list, const GUID& guid) {
    return std::find(list.begin(), list.end(), guid) != list.end();
}

} // namespace

decoder_priority::decoder_priority(guid_list_setting& order, guid_list_setting& disabled)
    : m_order(order), m_disabled(disabled) {}

// Runs once per instance, so a filter or shim registered after the first call is not taken into
// account.
void decoder_priority::build_non_decoders() {
    std::call_once(m_non_decoders_once, [this] {
        std::vector<GUID> more;
        service_enum_t<info_filter> filters;
        service_ptr_t<info_filter> filter;
        while (filters.next(filter)) {
            m_non_decoders.insert(filter->get_guid());
            more.clear();
            filter->list_input_guids(more);
            m_non_decoders.insert(more.begin(), more.end());
        }
        service_enum_t<decoder_shim> shims;
        service_ptr_t<decoder_shim> shim;
        while (shims.next(shim)) {
            m_non_decoders.insert(shim->replaced_dsp());
            more.clear();
            shim->list_input_guids(more);
            m_non_decoders.insert(more.begin(), more.end());
        }
    });
}

bool decoder_priority::is_non_decoder_input(input_entry& entry) {
    service_ptr_t<input_entry_v2> v2;
    // An input without the v2 interface has no GUID to look up, so it counts as a decoder.
    if (!entry.service_query_t(v2)) return false;
    build_non_decoders();
    return m_non_decoders.count(v2->get_guid()) != 0;
}

void decoder_priority::sync() {
    std::lock_guard guard(m_lock);

    // A GUID met twice keeps its first place only.
    m_order.edit([](std::vector<GUID>& list) {
        std::vector<GUID> kept;
        kept.reserve(list.size());
        for (const GUID& guid : list)
            if (!contains(kept, guid)) kept.push_back(guid);
        if (kept.size() == list.size()) return false;
        list = std::move(kept);
        return true;
    });

    // Starts as the whole order; each decoder found below strikes out its GUID, and what remains
    // is no longer installed.
    std::vector<GUID> stale = m_order.get();
    std::vector<GUID> front, back;
    const std::vector<GUID> current = stale;

    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry)) {
        GUID guid = zcl::guid_null;
        // Legacy inputs have no GUID of their own; they share the null GUID's
        // place, which is at the end unless the user moved it.
        bool wants_last = true;
        service_ptr_t<input_entry_v2> v2;
        if (entry->service_query_t(v2)) {
            guid = v2->get_guid();
            // Skipping before the erase below leaves a non-decoder's GUID in stale, so one that
            // got into the order is taken out again.
            if (is_non_decoder_input(*entry)) continue;
            wants_last = v2->is_low_merit();
        }
        // Checking front and back as well keeps inputs that share a GUID, such as several legacy
        // ones, from being added twice.
        if (!contains(current, guid) && !contains(front, guid) && !contains(back, guid))
            (wants_last ? back : front).push_back(guid);
        stale.erase(std::remove(stale.begin(), stale.end(), guid), stale.end());
    }

    if (!stale.empty()) {
        m_order.edit([&](std::vector<GUID>& list) {
            std::vector<GUID> kept = list;
            kept.erase(
                std::remove_if(kept.begin(), kept.end(), [&](const GUID& g) { return contains(stale, g); }),
                kept.end());
            // When every listed decoder is missing the list stays as it is,
            // in memory and stored: the Decoding page shows them as missing,
            // and its Apply writes them back instead of an empty order.
            if (kept.empty()) return false;
            list = std::move(kept);
            return true;
        });
    }
    // New decoders go ahead of the user's whole list, low-merit and legacy ones behind it, each
    // group in enumeration order. With order A, B, C and installed inputs B, D, E (low merit) and
    // A, C is dropped and the result is D, A, B, E.
    if (!front.empty())
        m_order.edit([&](std::vector<GUID>& list) {
            list.insert(list.begin(), front.begin(), front.end());
            return true;
        });
    if (!back.empty())
        m_order.edit([&](std::vector<GUID>& list) {
            list.insert(list.end(), back.begin(), back.end());
            return true;
        });
}

void decoder_priority::sort_inputs(input_entry_list& list) {
    std::lock_guard guard(m_lock);
    // sync() takes m_lock again on this thread, so the mutex has to be a recursive one.
    sync();

    const std::vector<GUID> order = m_order.get();
    std::map<GUID, int, zcl::guid_less> position;
    for (std::size_t i = 0; i < order.size(); ++i)
        position.emplace(order[i], int(i));

    const std::vector<GUID> disabled = m_disabled.get();
    std::vector<std::pair<int, service_ptr_t<input_entry>>> keyed;
    const auto null_place = position.find(zcl::guid_null);
    for (const auto& entry : list) {
        const GUID guid = input_entry_get_input_guid(entry);
        if (!disabled.empty() && contains(disabled, guid)) continue;
        const auto found = position.find(guid);
        // An input without a place, such as a non-decoder, shares the null GUID's place, or goes
        // last if that is not listed. With order A, null, B the keys are 0, 1, 2, and an unlisted
        // input gets 1, between A and B.
        int key = INT_MAX;
        if (found != position.end())
            key = found->second;
        else if (null_place != position.end())
            key = null_place->second;
        keyed.emplace_back(key, entry);
    }
    // Stable, because inputs with equal keys must keep the order they had in the caller's list.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& item : keyed)
        list.push_back(std::move(item.second));
}

std::set<GUID, zcl::guid_less> decoder_priority::list_all_input_guids() {
    input_entry_list all;
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry))
        all.push_back(entry);
    // Sorting is used here for its side effects: it updates the stored order and removes disabled
    // inputs. The priority itself is lost, as the set orders by GUID.
    sort_inputs(all);
    std::set<GUID, zcl::guid_less> out;
    for (const auto& item : all)
        out.insert(input_entry_get_input_guid(item));
    return out;
}

namespace {

constexpr GUID guid_cfg_decoder_order = {
    0x7D53C550, 0xCDA5, 0x4C83, {0xA0, 0x30, 0x10, 0x24, 0xB4, 0x04, 0x17, 0xBC}};
constexpr GUID guid_cfg_decoders_disabled = {
    0x7C13ACF8, 0xC8A1, 0x45D2, {0x87, 0x61, 0xB6, 0x82, 0x2C, 0x3F, 0x27, 0xFF}};

// Function statics, so that the configuration variables below and the
// service objects of other files may reach them during static
// initialisation.
guid_list_setting& cfg_decoder_order() {
    static guid_list_setting setting(guid_cfg_decoder_order);
    return setting;
}
guid_list_setting& cfg_decoders_disabled() {
    static guid_list_setting setting(guid_cfg_decoders_disabled);
    return setting;
}
guid_list_cfg_var cfg_decoder_order_var(cfg_decoder_order());
guid_list_cfg_var cfg_decoders_disabled_var(cfg_decoders_disabled());

} // namespace

decoder_priority& decoder_priority_get() {
    static decoder_priority instance(cfg_decoder_order(), cfg_decoders_disabled());
    return instance;
}

} // namespace tlyn
