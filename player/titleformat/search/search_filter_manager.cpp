// The query compiler service: compiling, joining compiled queries, and the
// query syntax help page.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/system/desktop_open.h"
#include "player/titleformat/search/query_matchers.h"
#include "player/titleformat/search/search_filter_impl.h"
#include "sdk/service/exceptions.h"

namespace {

using namespace search_tools;

// The query text of a combined filter.
constexpr const char* combined_text = "<multiple queries>";

// Compiling goes through make_filter, while joining takes the matcher trees out of existing
// filters and wraps them in a new one. The class keeps no data of its own.
class search_filter_manager_impl : public search_filter_manager_v3 {
public:
    // With flags 0 and no refresh object, a query with a time-relative condition ends in
    // exception_no_refresh; create_ex is the way to supply either.
    search_filter::ptr create(const char* query) override { return make_filter(query, {}, 0); }

    void get_manual(zcl::string_base& out) override { out.set_bounded("", 0); }

    search_filter::ptr create_ex(const char* query, const completion_notify::ptr& refresh,
                                 uint32_t flags) override {
        return make_filter(query, refresh, flags);
    }

    void show_manual() override {
        char buffer[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length. A
        // failure gives -1 and leaves page empty, which leads to the message box.
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        std::filesystem::path page;
        if (n > 0)
            page = std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path() /
                   "doc" / "Query Syntax Help.html";
        // With an error_code, exists reports a failure as false instead of throwing.
        std::error_code ec;
        if (page.empty() || !std::filesystem::exists(page, ec) ||
            platform::open_in_desktop(page.string()) != 0)
            popup_message_show(
                "The query syntax help file cannot be opened. Running the setup again repairs this.",
                "Information", 0);
    }

    search_filter::ptr combine(const zcl::list_base_const_t<search_filter::ptr>& filters, uint32_t op,
                               const completion_notify::ptr& refresh, uint32_t flags) override {
        const std::size_t count = filters.get_count();
        if (count == 0) tlyn_bug_check("search_filter_manager::combine: no filters");
        if (op > 1) tlyn_bug_check("search_filter_manager::combine: unknown operator");
        std::vector<query_matcher_ptr> roots;
        for (std::size_t i = 0; i < count; ++i) {
            search_filter::ptr filter;
            filters.get_item(filter, i);
            service_ptr_t<search_filter_internal> internal;
            service_query_forced(internal, filter);
            // take_root leaves the source filter without a tree, so a filter passed twice, or used
            // by an earlier combine, stops at the check below. The cast requires a
            // search_filter_impl behind the interface.
            roots.push_back(static_cast<search_filter_impl*>(internal.get_ptr())->take_root());
            if (!roots.back()) tlyn_bug_check("search_filter_manager::combine: filter already combined");
        }
        service_ptr_t<titleformat_object> sort_script;
        int sort_direction = 1;
        bool sorted = false;
        // Sorting belongs at the root, so sort clauses are stripped here and one is put back after
        // joining. The first that yields a pattern wins: if the first filter sorts by artist and
        // the second by date, the result sorts by artist.
        for (query_matcher_ptr& root : roots) {
            if (!root->is_sort_clause()) continue;
            if (!sorted) sorted = root->get_sort(sort_script, sort_direction);
            root = static_cast<query_sort_clause&>(*root).take_inner();
        }
        // Joins from the left: three filters with op 0 give (a AND b) AND c. A single filter
        // passes through unjoined.
        query_matcher_ptr joined = std::move(roots[0]);
        for (std::size_t i = 1; i < roots.size(); ++i)
            joined = op == 0 ? make_and(std::move(joined), std::move(roots[i]))
                             : make_or(std::move(joined), std::move(roots[i]));
        if (sorted)
            joined = std::make_unique<query_sort_clause>(std::move(joined), sort_script, sort_direction);
        return search_filter::ptr(new service_impl_main_thread_t<search_filter_impl>(
            std::move(joined), combined_text, flags, refresh));
    }
};

service_factory_single_t<search_filter_manager_impl, search_filter_manager> g_search_filter_manager;

} // namespace
