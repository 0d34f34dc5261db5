/*
 * Supplies the default selection, removal and sorting operations of an edit context on top of the
 * primitives that an implementation provides. Most of them build a bit mask over item positions
 * and pass it to set_selection, get_items or remove_items. Sorting works out a complete
 * permutation first and hands it to reorder_items in one call. Positions are read afresh on every
 * call, so nothing is cached between operations.
 */
#include "sdk/ui/ui_edit_context.h"

#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/service/tamsort.h"
#include "sdk/titleformat/titleformat.h"

#include <numeric>
#include <vector>

namespace {

// The selection as a vector of bits sized by the item count.
zcl::bit_array_bytes selection_mask(ui_edit_context& context) {
    // The mask has one bit per item, so it is valid only until the list changes length or order.
    zcl::bit_array_bytes mask(context.get_item_count());
    context.get_selection_mask(mask);
    return mask;
}

} // namespace

void ui_edit_context::select_all() {
    set_selection(zcl::bit_array_true(), zcl::bit_array_true());
}

void ui_edit_context::select_none() {
    // The first mask says which items are affected, the second their new state: all are touched,
    // and all become unselected.
    set_selection(zcl::bit_array_true(), zcl::bit_array_not(zcl::bit_array_true()));
}

void ui_edit_context::get_selection(metadb_handle_list_t& out) {
    get_items(out, selection_mask(*this));
}

void ui_edit_context::clear_selected() {
    remove_items(selection_mask(*this));
}

void ui_edit_context::crop_selection() {
    const zcl::bit_array_bytes mask = selection_mask(*this);
    remove_items(zcl::bit_array_not(mask));
}

void ui_edit_context::clear() {
    remove_items(zcl::bit_array_true());
}

void ui_edit_context::get_all_items(metadb_handle_list_t& out) {
    get_items(out, zcl::bit_array_true());
}

std::size_t ui_edit_context::get_selection_count(std::size_t max) {
    const std::size_t count = get_item_count();
    std::size_t selected = 0;
    // Stops as soon as max is reached, so asking for 1 answers "is anything selected" without
    // walking a long list. A max of 0 returns 0 at once.
    for (std::size_t i = 0; i < count && selected < max; ++i)
        if (is_item_selected(i)) ++selected;
    return selected;
}

void ui_edit_context::get_selection(zcl::bit_array_var& receiver) {
    const std::size_t count = get_item_count();
    for (std::size_t i = 0; i < count; ++i) receiver.set(i, is_item_selected(i));
}

void ui_edit_context::sort_by_format(const char* pattern, bool selection_only) {
    const std::size_t count = get_item_count();
    std::vector<std::size_t> selected;
    metadb_handle_list_t tracks;
    if (selection_only) {
        for (std::size_t i = 0; i < count; ++i)
            if (is_item_selected(i)) selected.push_back(i);
        // Gives the tracks in list order, matching the ascending positions in selected, so index m
        // means the same entry in both.
        get_selection(tracks);
    } else {
        get_all_items(tracks);
    }
    const std::size_t k = tracks.get_count();
    std::vector<std::size_t> order(k);
    if (pattern != nullptr) {
        service_ptr_t<titleformat_object> script;
        if (!titleformat_compiler::get()->compile(script, pattern)) return;
        std::vector<uint64_t> sorted(k);
        metadb_handle_list_helper::sort_by_format_get_order(tracks, sorted.data(), script.get_ptr());
        for (std::size_t i = 0; i < k; ++i) order[i] = static_cast<std::size_t>(sorted[i]);
    } else {
        std::iota(order.begin(), order.end(), std::size_t(0));
        tamsort::random_source random;
        for (std::size_t j = 0; j < k; ++j) std::swap(order[j], order[random.below(static_cast<uint32_t>(k))]);
    }
    // Entry i names the old position whose item moves to i. With positions 1, 4 and 6 selected and
    // order 2, 0, 1, entry 1 becomes 6, entry 4 becomes 1 and entry 6 becomes 4. Unselected
    // positions keep their own number and so stay put.
    std::vector<std::size_t> permutation(count);
    if (selection_only) {
        std::iota(permutation.begin(), permutation.end(), std::size_t(0));
        for (std::size_t m = 0; m < selected.size() && m < k; ++m) permutation[selected[m]] = selected[order[m]];
    } else {
        // A permutation must cover every position exactly once, so the list is left alone if the
        // number of tracks differs from the item count.
        if (k != count) return;
        permutation = order;
    }
    reorder_items(permutation.data(), permutation.size());
}
