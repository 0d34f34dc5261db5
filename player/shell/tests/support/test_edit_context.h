// An edit context over numbered items for the shell's tests: its flags,
// selection and order are plain members the test sets and reads; it counts
// its undo points. Header only.
#pragma once

#include <algorithm>
#include <vector>

#include "sdk/ui/ui_edit_context.h"

namespace shell_test {

// Gives shell code an edit context with no playlist behind it: the constructor numbers the items
// from 0, and reordering moves those numbers, so the items member shows where each one ended up.
// Flags and selection are read straight from the public members at each call, so a test can change
// them between calls. Removing, inserting, undo and redo change no items.
class test_edit_context : public ui_edit_context {
public:
    test_edit_context(std::size_t count, uint32_t flags) : flags(flags), selected(count, false) {
        for (std::size_t i = 0; i < count; ++i)
            items.push_back(static_cast<int>(i));
    }
    void initialize() override {}
    void finalize() override {}
    uint32_t get_flags() override { return flags; }
    void get_selection_type(GUID& out) override { out = GUID{}; }
    void get_selection_mask(zcl::bit_array_var&) override {}
    void set_selection(const zcl::bit_array&, const zcl::bit_array&) override {}
    // The limit caps the answer: 5 items with a limit of 2 give 2.
    std::size_t get_item_count(std::size_t limit) override { return std::min(limit, items.size()); }
    void get_item(metadb_handle_ptr&, std::size_t) override {}
    void get_items(metadb_handle_list_t&, const zcl::bit_array&) override {}
    // The index must be below the count given to the constructor.
    bool is_item_selected(std::size_t index) override { return selected[index]; }
    bool remove_items(const zcl::bit_array&) override { return false; }
    // order[i] is the old position of the item that moves to i, and count must be the full item
    // count, since the result replaces the list. Order {2, 0, 1} turns {0, 1, 2} into {2, 0, 1},
    // and applied again gives {1, 2, 0}.
    bool reorder_items(const std::size_t* order, std::size_t count) override {
        std::vector<int> moved(count);
        for (std::size_t i = 0; i < count; ++i)
            moved[i] = items[order[i]];
        items = moved;
        return true;
    }
    void search() override {}
    void undo_backup() override { ++undo_points; }
    bool undo_restore() override { return false; }
    bool redo_restore() override { return false; }
    std::size_t insert_items(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return 0;
    }
    std::size_t query_insert_mark() override { return 0; }

    uint32_t flags;
    std::vector<bool> selected;
    std::vector<int> items;
    int undo_points = 0;
};

} // namespace shell_test
