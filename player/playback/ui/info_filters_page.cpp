// The track info filters page's lists: the filter order and the disabled
// filters.
#include "player/playback/ui/info_filters_page.h"

#include <algorithm>
#include <map>

#include "platform/ui/core/state.h"
#include "player/playback/input/info_filters.h"
#include "player/playback/ui/ordered_list_page.h"

namespace tlyn {

namespace {

// Feeds the shared ordered list page with the installed track info filters and stores what the
// user decides there. load has to run first: it caches the installed filters and builds the row
// order, describe then answers from that cache, and apply hands both edited lists to the
// info_filter_manager. The page service below wraps this source for the Preferences dialog through
// info_filters_page_create.
class filter_lists : public ordered_list_source {
public:
    explicit filter_lists(info_filter_manager& filters) : m_filters(filters) {}

    void load(std::vector<GUID>& order, std::set<GUID, zcl::guid_less>& disabled) override {
        for (auto& [guid, filter] : enumerate_info_filters())
            m_installed[guid] = filter;
        // Stored GUIDs without an installed filter are passed over, and a repeated one gets a
        // single row. With C, X, A, C stored and A, B, C installed, this loop gives C, A and the
        // next one appends B.
        for (const GUID& guid : m_filters.order().get())
            if (m_installed.count(guid) && std::find(order.begin(), order.end(), guid) == order.end())
                order.push_back(guid);
        // The map runs in GUID byte order.
        for (const auto& [guid, filter] : m_installed)
            if (std::find(order.begin(), order.end(), guid) == order.end()) order.push_back(guid);
        // Taken over unfiltered, so the set can hold GUIDs that have no row.
        for (const GUID& guid : m_filters.disabled().get())
            disabled.insert(guid);
    }

    ordered_list_row describe(const GUID& guid) override {
        ordered_list_row row;
        auto it = m_installed.find(guid);
        if (it == m_installed.end()) return row;
        zcl::stringLite name;
        it->second->get_name(name);
        row.name = name.c_str();
        row.page = it->second->get_preferences_page();
        // A filter without a preferences page of its own gets an empty cell instead of the
        // caption.
        row.configure_shown = row.page != zcl::guid_null;
        return row;
    }

    void apply(const std::vector<GUID>& order, const std::vector<GUID>& disabled) override {
        m_filters.disabled().set(disabled);
        m_filters.order().set(order);
    }

private:
    info_filter_manager& m_filters;
    std::map<GUID, service_ptr_t<info_filter>, zcl::guid_less> m_installed;
};

} // namespace

service_ptr_t<preferences_page_instance>
info_filters_page_create(ui::HWND parent, service_ptr_t<preferences_page_callback> callback,
                         info_filter_manager& filters) {
    ordered_list_kind kind;
    kind.base_state = preferences_state::resettable | preferences_state::dark_mode_supported;
    // disabled_sorted stays false, so the disabled filters are written in row order.
    kind.reset_enables_all = true;
    kind.accessible_name = "List of track info filters";
    return ordered_list_page_create(parent, std::move(callback), std::make_unique<filter_lists>(filters),
                                    kind);
}

service_ptr_t<preferences_page_instance>
info_filters_page_service::instantiate(platform::window_handle parent,
                                       service_ptr_t<preferences_page_callback> callback) {
    return info_filters_page_create(ui::detail::to_hwnd(parent), std::move(callback),
                                    info_filter_manager_get());
}

bool info_filters_page_service::is_hidden() {
    return service_enum_t<info_filter>().count() == 0;
}

namespace {
service_factory_single_t<info_filters_page_service, preferences_page> g_info_filters_page;
} // namespace

} // namespace tlyn
