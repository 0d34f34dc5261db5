// The Decoding page's lists: the decoder order and the disabled decoders.
#include "player/playback/ui/decoding_page.h"

#include <map>
#include <mutex>

#include "platform/ui/core/state.h"
#include "player/playback/input/decoder_priority.h"
#include "player/playback/ui/ordered_list_page.h"

namespace tlyn {

namespace {

// Adapter between the generic list page and the stored priorities. load() also fills the map that
// describe() answers from, so rows described before a load would come out as missing.
class decoder_lists : public ordered_list_source {
public:
    explicit decoder_lists(decoder_priority& priority) : m_priority(priority) {}

    void load(std::vector<GUID>& order, std::set<GUID, zcl::guid_less>& disabled) override {
        // Runs before the lock is taken and before the order is read, so the list below already
        // reflects the installed decoders.
        m_priority.sync();
        {
            std::lock_guard lock(m_priority.lock());
            order = m_priority.order().get();
            const auto off = m_priority.disabled().get();
            // Adds to the caller's set without clearing it, whereas order is replaced as a whole.
            disabled.insert(off.begin(), off.end());
        }
        service_enum_t<input_entry> entries;
        for (service_ptr_t<input_entry> entry; entries.next(entry);) {
            service_ptr_t<input_entry_v2> v2;
            // Entries without the v2 interface have no GUID to be filed under and stay out of the
            // map.
            if (entry->service_query_t(v2)) m_entries[v2->get_guid()] = v2;
        }
    }

    ordered_list_row describe(const GUID& guid) override {
        ordered_list_row row;
        // Tested before the map, so the null GUID gets its fixed name and no preferences page,
        // whatever is installed.
        if (guid == zcl::guid_null) {
            row.name = "Unnamed legacy decoder";
        } else if (auto it = m_entries.find(guid); it != m_entries.end()) {
            row.name = it->second->get_name();
            row.page = it->second->get_preferences_guid();
        } else {
            // The GUID is in a stored list but no installed v2 entry has it. The row remains, so
            // its place in the order is kept.
            row.name = "Missing decoder";
        }
        return row;
    }

    void apply(const std::vector<GUID>& order, const std::vector<GUID>& disabled) override {
        // One lock spans both writes, so a reader using the same lock cannot see the new order
        // with the old disabled list.
        std::lock_guard lock(m_priority.lock());
        m_priority.order().set(order);
        m_priority.disabled().set(disabled);
    }

private:
    // Held by reference: the priority object must outlive the page that owns this adapter.
    decoder_priority& m_priority;
    std::map<GUID, service_ptr_t<input_entry_v2>, zcl::guid_less> m_entries;
};

} // namespace

service_ptr_t<preferences_page_instance>
decoding_page_create(ui::HWND parent, service_ptr_t<preferences_page_callback> callback,
                     decoder_priority& priority) {
    ordered_list_kind kind;
    kind.base_state = preferences_state::dark_mode_supported;
    // Each edit asks for playback to restart with the new order.
    kind.change_bits = preferences_state::changed | preferences_state::needs_restart_playback;
    kind.disabled_sorted = true;
    kind.accessible_name = "List of available decoders";
    return ordered_list_page_create(parent, std::move(callback), std::make_unique<decoder_lists>(priority),
                                    kind);
}

service_ptr_t<preferences_page_instance>
decoding_page_service::instantiate(platform::window_handle parent,
                                   service_ptr_t<preferences_page_callback> callback) {
    return decoding_page_create(ui::detail::to_hwnd(parent), std::move(callback), decoder_priority_get());
}

namespace {
service_factory_single_t<decoding_page_service, preferences_page> g_decoding_page;
} // namespace

} // namespace tlyn
