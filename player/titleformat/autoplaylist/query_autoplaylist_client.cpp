// The query provider and its factory.
#include "player/titleformat/autoplaylist/query_autoplaylist_client.h"

#include <numeric>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/titleformat/autoplaylist/autoplaylist_stored_form.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/metadb/search_filter.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/core_api.h"

namespace autoplaylist {

// Hands the filter's refresh calls to the provider while both live. Main
// thread: the filter calls it there, and the provider clears it there.
struct query_autoplaylist_client::receiver {
    // Cleared when the provider dies or moves on to a newer receiver. The callback shares
    // ownership of the receiver, so a late call finds a null owner rather than a dead provider.
    query_autoplaylist_client* owner;
};

query_autoplaylist_client::query_autoplaylist_client()
    : m_library_index(search_index_manager::get()->get_library_index()) {}

query_autoplaylist_client::~query_autoplaylist_client() {
    if (m_receiver) m_receiver->owner = nullptr;
    if (m_editor_receiver) m_editor_receiver->owner = nullptr;
    // The close is posted, not carried out here. By the time the window handles it the receiver
    // above has no owner, so its ending does not call back into this object.
    if (m_editor && ui::IsWindow(m_editor)) ui::PostMessage(m_editor, ui::WM_CLOSE, 0, 0);
}

void query_autoplaylist_client::show_editor(std::size_t) {
    // One editor per provider: a second request brings up the open window. IsWindow guards against
    // a handle whose window is already gone.
    if (m_editor && ui::IsWindow(m_editor)) {
        ui::ShowWindow(m_editor, ui::SW_SHOWNORMAL);
        return;
    }
    auto next = std::make_shared<receiver>(receiver{this});
    completion_notify::ptr ended = tlyn::callback_from_function([next](uint32_t code) {
        if (next->owner) next->owner->editor_ended(code);
    });
    auto state = std::make_shared<query_editor_state>();
    {
        // Held only while the two texts are copied; the manager and the window are called without
        // it.
        std::lock_guard<std::mutex> guard(m_guard);
        state->query = m_query;
        state->sort = m_sort;
    }
    // The manager finds the flags by this very object, so the provider must be bound to a
    // playlist; otherwise the call throws and no editor opens.
    state->keep_sorted = (autoplaylist_manager_v2::get()->get_flags(autoplaylist_client::ptr(this)) &
                          autoplaylist_flag_keep_sorted) != 0;
    if (m_editor_receiver) m_editor_receiver->owner = nullptr;
    m_editor_receiver = next;
    m_editor_state = state;
    m_editor = show_query_editor(ui::detail::to_hwnd(core_api::get_main_window()), state, ended);
}

void query_autoplaylist_client::editor_ended(uint32_t code) {
    // The editor's fields are cleared before any decision, so every way out of this method leaves
    // the provider ready to open a new editor.
    const std::shared_ptr<query_editor_state> state = std::move(m_editor_state);
    m_editor_state.reset();
    m_editor = nullptr;
    if (m_editor_receiver) m_editor_receiver->owner = nullptr;
    m_editor_receiver.reset();
    // A code of 0 drops the edits. They are also dropped when no refresh notification is set, as
    // there is no one to tell about a new query.
    if (!m_refresh.is_valid() || !state || code == 0) return;
    // Keeps the provider alive while the binding is stored again.
    service_ptr_t<query_autoplaylist_client> self(this);
    configure(state->query, state->sort);
    // Follows configure, so that a refresh started by this call already works with the new filter
    // and sort.
    m_refresh->on_completion(1);
    const auto manager = autoplaylist_manager_v2::get();
    // Read again instead of using the value from when the editor opened: only the keep-sorted bit
    // is replaced, and other flags changed in the meantime survive.
    uint32_t flags = manager->get_flags(autoplaylist_client::ptr(this));
    flags = state->keep_sorted ? flags | autoplaylist_flag_keep_sorted
                               : flags & ~uint32_t(autoplaylist_flag_keep_sorted);
    manager->set_flags(autoplaylist_client::ptr(this), flags);
}

void query_autoplaylist_client::configure(const std::string& query, const std::string& sort) {
    {
        // This scope must end before compile(), which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(m_guard);
        m_query = query;
        m_sort = sort;
    }
    compile();
}

void query_autoplaylist_client::compile() {
    // A new notification for each filter: the old filter's calls no longer
    // reach the provider once the new one is in place.
    auto next = std::make_shared<receiver>(receiver{this});
    completion_notify::ptr refresh = tlyn::callback_from_function([next](uint32_t code) {
        if (next->owner && next->owner->m_refresh.is_valid()) next->owner->m_refresh->on_completion(code);
    });
    std::lock_guard<std::mutex> guard(m_guard);
    search_filter::ptr filter = search_filter_manager_v2::get()->create_ex(
        m_query.c_str(), refresh, search_filter_manager_v2::flag_allow_sort);
    // The old receiver is cut off only after the new filter exists. If create_ex throws, the
    // previous filter stays in place and its refresh calls still arrive.
    if (m_receiver) m_receiver->owner = nullptr;
    m_receiver = next;
    m_filter = filter;
    // Reset first, so a sort from the previous configuration does not linger when neither branch
    // below supplies one.
    m_sort_script.release();
    m_direction = 1;
    // An explicit sort text wins and keeps direction 1. Only without one is the filter asked for
    // its own pattern, which may also change the direction.
    if (!m_sort.empty()) {
        titleformat_compiler::get()->compile(m_sort_script, m_sort.c_str());
    } else {
        search_filter_v2::ptr v2;
        if (m_filter->service_query_t(v2)) {
            service_ptr_t<titleformat_object> script;
            int direction = 1;
            if (v2->get_sort_pattern(script, direction)) {
                m_sort_script = script;
                m_direction = direction;
            }
        }
    }
}

GUID query_autoplaylist_client::provider_guid() {
    return query_provider_guid;
}

// The form without change data or abort: it passes null and a dummy token to filter_ex, so both
// share one path.
void query_autoplaylist_client::filter(const metadb_handle_list_t& items, bool* out) {
    filter_ex(items, nullptr, out, tamberlyne_io::g_abort_dummy);
}

bool query_autoplaylist_client::sort(const metadb_handle_list_t& items, std::size_t* order) {
    return sort_ex(items, order, tamberlyne_io::g_abort_dummy);
}

void query_autoplaylist_client::write_config(tamberlyne_io::stream_writer& writer,
                                             tamberlyne_io::abort_callback& abort) {
    // Keeps the pair together: a configure on another thread cannot slip in between the two texts.
    std::lock_guard<std::mutex> guard(m_guard);
    write_text(writer, m_query, abort);
    write_text(writer, m_sort, abort);
}

void query_autoplaylist_client::set_refresh_notify(const completion_notify::ptr& notify) {
    m_refresh = notify;
}

void query_autoplaylist_client::display_name(zcl::string_base& out) {
    out.set_bounded("Autoplaylist");
}

void query_autoplaylist_client::filter_ex(const metadb_handle_list_t& items, metadb_io_callback_v2_data* data,
                                          bool* out, tamberlyne_io::abort_callback& abort) {
    search_filter::ptr filter;
    {
        // Takes its own reference under the lock and tests without it. A long test then does not
        // hold up configure, and a filter replaced meanwhile stays alive until the test ends.
        std::lock_guard<std::mutex> guard(m_guard);
        filter = m_filter;
    }
    search_filter_v4::ptr v4;
    service_query_forced(v4, filter);
    v4->test_v4(items, data, out, abort);
}

bool query_autoplaylist_client::sort_ex(const metadb_handle_list_t& items, std::size_t* order,
                                        tamberlyne_io::abort_callback& abort) {
    // Up to two keys, in this order: the provider's own sort, then the playlist's incoming sort
    // script. Either may be absent.
    std::vector<metadb_handle_list_helper::sorter_t> keys;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        if (m_sort_script.is_valid()) keys.push_back({m_sort_script, m_direction, nullptr});
    }
    service_ptr_t<playlist_incoming_item_filter_v4> incoming;
    {
        service_ptr_t<playlist_incoming_item_filter> found;
        if (std_api_try_get(found) && found->service_query_t(incoming)) {
            service_ptr_t<titleformat_object> script = incoming->get_incoming_sort_script();
            if (script.is_valid()) keys.push_back({script, 1, nullptr});
        }
    }
    // With no key at all there is no order to offer; false is returned and the caller's array
    // stays untouched.
    if (keys.empty()) return false;
    const std::size_t count = items.get_count();
    // The sort works on 64-bit positions, so a separate array is filled with 0 to count - 1 and
    // converted afterwards.
    std::vector<uint64_t> positions(count);
    std::iota(positions.begin(), positions.end(), uint64_t{0});
    metadb_handle_list_helper::sort_by_format_get_order_v3(items, positions.data(), keys.data(), keys.size(),
                                                           abort);
    // Reached only when the sort has finished, so an abort leaves the caller's order as it was.
    for (std::size_t k = 0; k < count; ++k)
        order[k] = static_cast<std::size_t>(positions[k]);
    return true;
}

void query_autoplaylist_client::search_items(metadb_handle_list_t& out,
                                             tamberlyne_io::abort_callback& abort) {
    search_filter::ptr filter;
    {
        std::lock_guard<std::mutex> guard(m_guard);
        filter = m_filter;
    }
    tlyn::array::ptr found = m_library_index->search(filter, nullptr, 0, abort);
    // Emptied only after the search has returned; if the search throws, the caller's list keeps
    // its contents.
    out.remove_all();
    const std::size_t count = found->count();
    for (std::size_t k = 0; k < count; ++k)
        out.add_item(found->item_t<metadb_handle>(k));
}

void query_autoplaylist_client::get_query_and_sort(zcl::string_base& query, zcl::string_base& sort) {
    // Both texts are copied under one lock, so the caller does not get the query of one
    // configuration with the sort of another.
    std::lock_guard<std::mutex> guard(m_guard);
    query.set_bounded(m_query.c_str(), m_query.size());
    sort.set_bounded(m_sort.c_str(), m_sort.size());
}

service_ptr_t<query_autoplaylist_client> make_query_client(const std::string& query,
                                                           const std::string& sort) {
    // Owned by a smart pointer before configure runs, so the object is released if compiling the
    // query or the sort throws.
    service_ptr_t<query_autoplaylist_client> client =
        new service_impl_main_thread_t<query_autoplaylist_client>();
    client->configure(query, sort);
    return client;
}

namespace {

class query_autoplaylist_client_factory : public autoplaylist_client_factory {
public:
    GUID provider_guid() override { return query_provider_guid; }
    void make(autoplaylist_client::ptr& out, tamberlyne_io::stream_reader& reader, std::size_t,
              tamberlyne_io::abort_callback& abort) override {
        // The texts must be read in the order write_config wrote them, query first. Each carries
        // its own length, so the size argument is not needed. A truncated value throws before out
        // is assigned.
        std::string query = read_text(reader, abort);
        std::string sort = read_text(reader, abort);
        out = make_query_client(query, sort);
    }
};

service_factory_single_t<query_autoplaylist_client_factory> g_query_client_factory;

} // namespace

} // namespace autoplaylist
