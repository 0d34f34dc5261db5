#include "player/titleformat/search/query_matcher.h"

#include <vector>

namespace {

// Visits every matcher of the tree, parents before children, without
// recursion: trees joined from many filters can be deep.
template <typename Matcher, typename Visit> void walk(Matcher& root, Visit visit) {
    std::vector<Matcher*> pending{&root};
    while (!pending.empty()) {
        Matcher* m = pending.back();
        pending.pop_back();
        visit(*m);
        for (std::size_t i = m->child_count(); i-- > 0;)
            pending.push_back(&m->child(i));
    }
}

} // namespace

zcl::stringLite& query_scratch::get(const void* key) {
    zcl::stringLite& s = m_strings[key];
    if (s.capacity() <= 1024) s.lock_buffer(1536);
    s.set("", 0);
    return s;
}

query_matcher& query_matcher::child(std::size_t) const {
    tlyn_bug_check("query_matcher::child");
}

bool query_matcher::get_sort(service_ptr_t<titleformat_object>&, int&) const {
    return false;
}

bool query_matcher::refresh_interval(uint64_t&) const {
    return false;
}

void query_matcher::set_now(uint64_t) {}

std::unique_ptr<query_node> query_matcher::to_node() const {
    return std::make_unique<query_node>();
}

namespace search_tools {

bool test_track(const query_matcher& root, metadb_handle_v4& handle, const metadb_v2_rec_t& record,
                query_scratch& scratch, const query_index_record* index) {
    static const file_info_impl empty_info;
    const file_info& info = record.info.is_valid() ? record.info->info() : empty_info;
    if (root.test(match_context{info, handle, record, scratch, index})) return true;
    if (record.infoBrowse.is_empty()) return false;
    return root.test(match_context{record.infoBrowse->info(), handle, record, scratch, nullptr});
}

std::unique_ptr<query_node> export_tree(const query_matcher& root, const char* query, bool asymmetric) {
    std::unique_ptr<query_node> tree = root.to_node();
    tree->query = query ? query : "";
    std::vector<query_node*> pending{tree.get()};
    while (!pending.empty()) {
        query_node* node = pending.back();
        pending.pop_back();
        node->asymmetric = asymmetric;
        if (node->left) pending.push_back(node->left.get());
        if (node->right) pending.push_back(node->right.get());
    }
    return tree;
}

bool tree_refresh_interval(const query_matcher& root, uint64_t& interval) {
    if (root.refresh_interval(interval)) return true;
    bool found = false;
    walk(root, [&](const query_matcher& m) {
        uint64_t mine;
        if (m.refresh_interval(mine) && (!found || mine < interval)) {
            interval = mine;
            found = true;
        }
    });
    return found;
}

void tree_set_now(query_matcher& root, uint64_t now) {
    walk(root, [now](query_matcher& m) { m.set_now(now); });
}

} // namespace search_tools
