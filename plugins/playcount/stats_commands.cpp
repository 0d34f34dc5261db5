// The statistics context-menu commands and the rating edit.
#include "plugins/playcount/stats_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shared/bugcheck.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "plugins/playcount/stats_clipboard.h"
#include "plugins/playcount/stats_dialogs.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/stats_sync.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/popup_message.h"

namespace playcount {

namespace {

// The answers the continuations take: OK and Yes of a message box.
constexpr int answer_ok = 1;
// editRating also passes this answer itself, without showing a box, when the selection is small
// enough to go ahead unasked.
constexpr int answer_yes = 6;
constexpr uint32_t no_icon = popup_icon::none;

// Most tracks changed without asking; the records of more are not read to
// show the current rating.
constexpr std::size_t rating_ask_above = 100;
// The bound is exclusive: 999 tracks are read, 1000 are not. The reading happens on the main
// thread while the submenu is being built, so this limits how long that can take.
constexpr std::size_t rating_read_below = 1000;

// The position of a row is the index that run() switches on, display() finds the paste command at
// [2], and the constructor passes the row count 3. A row added or moved here needs the same change
// in all three places.
const command_text commands_1[] = {
    {{0x0D6BCB34, 0x1660, 0x4862, {0x91, 0x2B, 0xA8, 0xCA, 0x3B, 0xC7, 0x35, 0xF2}},
     "Reset statistics",
     "Resets the playback statistics of one or more selected items."},
    {{0x0B797ADD, 0x4FD1, 0x479F, {0x8A, 0x37, 0xE8, 0xB3, 0x49, 0x1F, 0xD6, 0x30}},
     "Copy statistics",
     "Copies the playback statistics of the selected tracks to the system clipboard."},
    {{0x7E4DC828, 0x6D2C, 0x487A, {0x8B, 0x85, 0x3F, 0x3E, 0xE4, 0xF5, 0x47, 0x68}},
     "Paste statistics",
     "Overwrites the playback statistics of the selected tracks with the data of the system clipboard."},
};
// Rows 0, 1 and 2 are the cases of contextmenu_playcount_2::run. A row moved without its case
// would put one command's label on another's action.
const command_text commands_2[] = {
    {{0x036E5B94, 0x63B6, 0x4282, {0xBD, 0xF7, 0x09, 0xBA, 0x8B, 0x54, 0x3F, 0xFC}},
     "Write to file tags",
     "Writes the playback statistics into the file tags of the selected items."},
    {{0x2A53B4AF, 0x858A, 0x4EEE, {0x95, 0xD9, 0x06, 0xA7, 0x4A, 0x44, 0x4F, 0x8F}},
     "Import statistics from file tags",
     "Imports playback statistics from the file tags of the selected items."},
    {{0xB19A8824, 0x41E3, 0x48E6, {0xA0, 0x54, 0x6A, 0x97, 0xA3, 0xB2, 0x98, 0x99}},
     "Export statistics to XML...",
     "Exports the playback statistics of the selected tracks to an XML file."},
};
// Only the parent entry is listed here, so the one valid index is 0; the rows beneath it come from
// rating_children.
const command_text commands_rating[] = {
    {{0x15D9655C, 0xF6DE, 0x4B98, {0x89, 0x42, 0xA9, 0xDA, 0xE2, 0xF9, 0xAD, 0x75}},
     "Rating",
     "Changes the rating of the selected items."},
};

// Stands for the submenu itself. execute_by_guid searches only rating_children, so a request with
// this GUID changes nothing.
constexpr GUID rating_node = {0xE8DB435B, 0x202A, 0x4F8B, {0x89, 0xCB, 0xDE, 0xE9, 0x15, 0xDE, 0x33, 0xEF}};

// One row of the submenu. step decides how the row is read: when it is not 0 the row is a step and
// stars is ignored, so the 0 stars of "-" and "+" are never applied as a rating.
struct rating_child {
    GUID guid;
    const char* label;
    const char* description;
    // Stars, -1 for not set; unused for the steps.
    int stars;
    // 0 for a value, else the step.
    int step;
};
// The submenu shows its children in this order. The table must keep static storage, because the
// nodes hold references to its rows and not copies.
const rating_child rating_children[] = {
    {{0x1E33065E, 0xB6BC, 0x4970, {0x80, 0x35, 0xD7, 0x60, 0x69, 0x5C, 0x3F, 0x90}},
     "<not set>",
     "Changes the rating of the selected items.",
     -1,
     0},
    {{0x4C26AAFC, 0x7FAD, 0x44A0, {0x88, 0x59, 0x24, 0x19, 0x28, 0x1B, 0xB8, 0x36}},
     "1",
     "Changes the rating of the selected items.",
     1,
     0},
    {{0x827A703C, 0x1D71, 0x4542, {0x81, 0xAD, 0x67, 0x74, 0x2B, 0xAA, 0x01, 0xB1}},
     "2",
     "Changes the rating of the selected items.",
     2,
     0},
    {{0x6DF20AF6, 0x7B20, 0x45B4, {0x94, 0x27, 0x1D, 0x15, 0x5C, 0x11, 0xB0, 0x36}},
     "3",
     "Changes the rating of the selected items.",
     3,
     0},
    {{0x56D43427, 0x5F32, 0x49F0, {0xAB, 0xFA, 0x2C, 0x4C, 0xC4, 0xBC, 0xB2, 0xC1}},
     "4",
     "Changes the rating of the selected items.",
     4,
     0},
    {{0x9E15E290, 0x2529, 0x40C9, {0xB6, 0xF2, 0xF7, 0x17, 0x78, 0x87, 0x18, 0x55}},
     "5",
     "Changes the rating of the selected items.",
     5,
     0},
    {{0x479DF963, 0xFF86, 0x4C93, {0x84, 0xB8, 0xBC, 0x33, 0xE9, 0xB3, 0x81, 0x4C}},
     "-",
     "Lowers the rating of the given items by one level.",
     0,
     -1},
    {{0x3AEF56A1, 0x03A5, 0x4EB7, {0xAE, 0x6C, 0x7A, 0xE3, 0x2B, 0x48, 0x47, 0xD6}},
     "+",
     "Raises the rating of the given items by one level.",
     0,
     1},
};

// Turns a row's stars into the form that is stored: 4 goes through rating_of_stars(4), -1 becomes
// rating_none. The sign has to be tested before the cast, which would turn -1 into 4294967295.
uint32_t stored_of(int stars) {
    return stars < 0 ? rating_none : rating_of_stars(static_cast<uint32_t>(stars));
}

// Hands the box's answer on as the continuations know it.
class answer_reply : public completion_notify {
public:
    explicit answer_reply(std::function<void(int)> fn) : m_fn(std::move(fn)) {}
    void on_completion(uint32_t button) override {
        // button is a set of bits, so each answer is tested with a mask. When neither bit is set,
        // as after Cancel or No, the continuation gets 0, which equals neither answer constant.
        int answer = 0;
        if (button & popup_message_v3::buttonOK) answer = answer_ok;
        if (button & popup_message_v3::buttonYes) answer = answer_yes;
        m_fn(answer);
    }

private:
    std::function<void(int)> m_fn;
};

// Returns without waiting for the user; the continuation runs later, from
// answer_reply::on_completion. It must therefore own everything it uses, which is why the callers
// capture their track lists by value.
void ask_async(const char* title, const std::string& message, uint32_t buttons, uint32_t icon,
               std::function<void(int)> then) {
    popup_message_v3::query q;
    q.title = title;
    q.message = message.c_str();
    q.buttons = buttons;
    q.defaultButton = buttons;
    q.icon = icon;
    q.parent = core_api::get_main_window();
    q.reply = new service_impl_t<answer_reply>(std::move(then));
    std_api_get<popup_message_v3>()->show_query_async(q);
}

// One command without sub-nodes.
class command_node : public contextmenu_item_node_root {
public:
    // The node stores only the owner and an index and asks the owner for text, state and action,
    // so it must not outlive the item.
    command_node(playcount_item& owner, uint32_t index) : m_owner(owner), m_index(index) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID&) override {
        // The name and cleared flags go in first because display() may leave both alone, as the
        // base version does. An override can change either one, or return false to hide the
        // command.
        m_owner.item_name(m_index, label);
        flags = 0;
        return m_owner.display(m_index, tracks, label, flags);
    }
    uint32_t node_type() override { return type_command; }
    void execute(const metadb_handle_list_t& tracks, const GUID&) override { m_owner.run(m_index, tracks); }
    std::size_t child_count() override { return 0; }
    contextmenu_item_node* child(std::size_t) override { return nullptr; }
    bool node_description(zcl::string_base& out) override { return m_owner.item_description(m_index, out); }
    // The null GUID is what playcount_item::execute_by_guid accepts as the command itself. The two
    // must stay in step, or an execution by GUID would find nothing to run.
    GUID node_guid() override { return GUID{}; }
    bool shortcut_assignable() override { return true; }

private:
    playcount_item& m_owner;
    uint32_t m_index;
};

// The current rating of a selection: a stored value, not set, or mixed.
struct current_rating {
    // When this is set, value still holds the rating of the first track and does not speak for the
    // selection, so it has to be tested before value is used.
    bool mixed = false;
    uint32_t value = rating_none;
};

class rating_value_node : public contextmenu_item_node {
public:
    // enabled and current are fixed at construction, so the tick shows the ratings as they were
    // when the submenu was built.
    rating_value_node(const rating_child& child, bool enabled, const current_rating& current)
        : m_child(child), m_enabled(enabled), m_current(current) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t&,
                       const GUID&) override {
        label.set_bounded(m_child.label);
        flags = 0;
        if (!m_enabled) flags |= contextmenu_display_flags::disabled_grayed;
        // At most one row gets the radio mark, since the value rows all have different star counts
        // and the steps are never checked.
        if (checked()) flags |= contextmenu_display_flags::checked | contextmenu_display_flags::radio;
        return true;
    }
    uint32_t node_type() override { return type_command; }
    void execute(const metadb_handle_list_t& tracks, const GUID&) override {
        // The greyed flag from query_display only affects how the row looks, so the disabled state
        // is enforced here as well.
        if (!m_enabled) return;
        // A step goes ahead even on a mixed selection, and its rating argument plays no part. A
        // value is set only when its row is not ticked: for a few tracks that all have 3 stars,
        // choosing 3 does nothing, while choosing 4 calls editRating with the stored form of 4
        // stars and delta 0.
        if (m_child.step != 0) {
            editRating(tracks, 0, m_child.step);
        } else if (!checked()) {
            editRating(tracks, stored_of(m_child.stars), 0);
        }
    }
    std::size_t child_count() override { return 0; }
    contextmenu_item_node* child(std::size_t) override { return nullptr; }
    bool node_description(zcl::string_base& out) override {
        out.set_bounded(m_child.description);
        return true;
    }
    GUID node_guid() override { return m_child.guid; }
    bool shortcut_assignable() override { return true; }

private:
    // 0 stars is checked by nothing: its stored value is never the current
    // one's star form.
    bool checked() const {
        // A step has no value to match and a mixed selection has no single value, so neither gives
        // a tick. rating_none is handled apart, before any conversion to stars. The rest is
        // compared in stars, so different stored ratings with the same star count tick the same
        // row.
        if (m_child.step != 0 || m_current.mixed) return false;
        if (m_child.stars < 0) return m_current.value == rating_none;
        return m_current.value != rating_none && m_child.stars > 0 &&
               stars_of_rating(m_current.value) == static_cast<uint32_t>(m_child.stars);
    }
    const rating_child& m_child;
    bool m_enabled;
    current_rating m_current;
};

class rating_popup : public contextmenu_item_node_root {
public:
    // enabled greys the submenu and its rows, shown decides whether it appears at all.
    rating_popup(bool enabled, bool shown, const current_rating& current)
        : m_enabled(enabled), m_shown(shown) {
        // c must stay a reference. The nodes keep a reference to the row they are given, and a
        // loop variable held by value would leave them referring to a dead copy.
        for (const rating_child& c : rating_children)
            m_children.push_back(std::make_unique<rating_value_node>(c, enabled, current));
    }
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t&,
                       const GUID&) override {
        label.set_bounded("Rating");
        flags = m_enabled ? 0 : contextmenu_display_flags::disabled_grayed;
        return m_shown;
    }
    uint32_t node_type() override { return type_group; }
    void execute(const metadb_handle_list_t&, const GUID&) override {}
    std::size_t child_count() override { return m_children.size(); }
    // The pointer stays owned by m_children and is valid only as long as this popup. An index past
    // the end gives null, not the fatal check that a bad command index meets.
    contextmenu_item_node* child(std::size_t index) override {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    bool node_description(zcl::string_base& out) override {
        out.set_bounded("Changes the rating of the selected items.");
        return true;
    }
    GUID node_guid() override { return rating_node; }
    bool shortcut_assignable() override { return false; }

private:
    bool m_enabled;
    bool m_shown;
    std::vector<std::unique_ptr<rating_value_node>> m_children;
};

// Returns each track once, in pointer order and not in selection order. The sort is needed because
// std::unique removes only neighbours: handles A, B, A become A, A, B and come out as A, B.
metadb_handle_list_t distinct(const metadb_handle_list_t& tracks) {
    std::vector<metadb_handle_ptr> sorted;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        sorted.push_back(tracks[i]);
    std::sort(sorted.begin(), sorted.end(), [](const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
        return a.get_ptr() < b.get_ptr();
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const metadb_handle_ptr& a, const metadb_handle_ptr& b) {
                                 return a.get_ptr() == b.get_ptr();
                             }),
                 sorted.end());
    metadb_handle_list_t out;
    for (const metadb_handle_ptr& h : sorted)
        out.add_item(h);
    return out;
}

} // namespace

void editRating(const metadb_handle_list_t& tracks, uint32_t rating, int32_t delta) {
    core_api::ensure_main_thread();
    // Duplicates go before the count is taken, so the limit and the number in the question both
    // mean distinct tracks: 150 entries that name 90 tracks are edited unasked.
    const metadb_handle_list_t list = distinct(tracks);
    if (list.get_count() == 0) return;
    // Exactly 100 tracks go straight through with the Yes supplied here; 101 are asked about. Both
    // paths end in rating_edit_answered, so the edit is applied in one place.
    if (list.get_count() <= rating_ask_above) {
        rating_edit_answered(answer_yes, list, delta, rating);
        return;
    }
    ask_async("Warning", "You will edit " + std::to_string(list.get_count()) + " tracks. Continue?",
              popup_message_v3::buttonYes | popup_message_v3::buttonNo, no_icon,
              [list, delta, rating](int answer) { rating_edit_answered(answer, list, delta, rating); });
}

// ---- the item base ----------------------------------------------------------

const command_text& playcount_item::text(uint32_t index) {
    // The command table carries no length of its own, so this test against m_count is what keeps
    // the access inside it.
    if (index >= m_count) uBugCheck();
    return m_commands[index];
}

std::unique_ptr<contextmenu_item_node_root>
playcount_item::instantiate_item(uint32_t index, const metadb_handle_list_t&, const GUID&) {
    // Called only for its range check; the text is dropped. Without it a bad index would go
    // unnoticed until the node is first used.
    text(index);
    return std::make_unique<command_node>(*this, index);
}

void playcount_item::item_default_path(uint32_t, zcl::string_base& out) {
    out.set_bounded(playcount_title);
}

bool playcount_item::item_description(uint32_t index, zcl::string_base& out) {
    out.set_bounded(text(index).description);
    return true;
}

void playcount_item::execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                                     const GUID&) {
    text(index);
    // A command has no sub-nodes, so only the null GUID reported by command_node stands for it;
    // any other GUID is ignored without a message.
    if (node == GUID{}) run(index, tracks);
}

// ---- reset, copy, paste -----------------------------------------------------

contextmenu_playcount_1::contextmenu_playcount_1() : playcount_item(commands_1, 3, group_playcount_1, 0) {}

bool contextmenu_playcount_1::display(uint32_t index, const metadb_handle_list_t&, zcl::string_base&,
                                      uint32_t& flags) {
    // The GUID is compared first, so the clipboard is queried for the paste row only. The answer
    // holds for the moment of display; if the format is gone when the command runs, the paste
    // deals with that itself.
    if (text(index).guid == commands_1[2].guid && !ui::IsClipboardFormatAvailable(clipboard_stats_format()))
        flags = contextmenu_display_flags::disabled_grayed;
    return true;
}

void contextmenu_playcount_1::run(uint32_t index, const metadb_handle_list_t& tracks) {
    switch (index) {
    case 0: {
        if (tracks.get_count() == 0) return;
        // Read once and captured, so that the reset does what the question announced even if the
        // setting changes while the box is open.
        const bool sync = auto_sync_tags();
        const std::string message =
            sync ? "This resets the playback statistics of the selected items, rewrites their file tags and "
                   "removes the statistics from them. Continue?"
                 : "This resets the playback statistics of the selected items. Continue?";
        // A copy, because the box is answered after run() has returned, when the caller's list may
        // no longer exist.
        const metadb_handle_list_t list = tracks;
        ask_async(playcount_title, message, popup_message_v3::buttonOK | popup_message_v3::buttonCancel,
                  popup_icon::warning, [list, sync](int answer) {
                      reset_answered(answer, list, sync, core_api::get_main_window());
                  });
        break;
    }
    case 1:
        copyStatsToClipboard(tracks);
        break;
    case 2:
        pasteStatsFromClipboard(tracks);
        break;
    default:
        uBugCheck();
    }
}

// ---- tags and export --------------------------------------------------------

contextmenu_playcount_2::contextmenu_playcount_2() : playcount_item(commands_2, 3, group_playcount_2, 1) {}

void contextmenu_playcount_2::run(uint32_t index, const metadb_handle_list_t& tracks) {
    switch (index) {
    case 0: {
        // Copied for the same late answer as in the reset. The continuation passes on every
        // answer, Cancel included, and leaves the decision to write_tags_answered.
        const metadb_handle_list_t list = tracks;
        ask_async(playcount_title, "This updates the file tags with the playback statistics. Continue?",
                  popup_message_v3::buttonOK | popup_message_v3::buttonCancel, no_icon,
                  [list](int answer) { write_tags_answered(answer, list); });
        break;
    }
    case 1: {
        service_ptr_t<metadb_io_v2> io;
        // The asynchronous load belongs to the extended interface, which is queried from the base
        // service. Where it is not offered, the command throws before anything is loaded.
        if (!std_api_get<metadb_io>()->service_query_t(io)) throw exception_service_extension_not_found();
        const metadb_handle_list_t list = tracks;
        // The import runs in two stages: the file infos are loaded first, and the statistics are
        // imported from the completion call. The object carries its own list because run() has
        // returned by then.
        class import_when_loaded : public completion_notify {
        public:
            explicit import_when_loaded(metadb_handle_list_t tracks) : m_tracks(std::move(tracks)) {}
            void on_completion(uint32_t code) override {
                // Any code other than 0 drops the import, so no statistics are taken after a load
                // that did not report success.
                if (code == 0) PCDB::ImportFromTags(m_tracks);
            }

        private:
            metadb_handle_list_t m_tracks;
        };
        io->load_info_async(list, 2, core_api::get_main_window(), 4,
                            new service_impl_t<import_when_loaded>(list));
        break;
    }
    case 2:
        open_export_selected_dialog(tracks);
        break;
    default:
        uBugCheck();
    }
}

// ---- rating -----------------------------------------------------------------

contextmenu_playcount_rating::contextmenu_playcount_rating()
    : playcount_item(commands_rating, 1, group_playcount_rating, 2) {}

std::unique_ptr<contextmenu_item_node_root>
contextmenu_playcount_rating::instantiate_item(uint32_t index, const metadb_handle_list_t& tracks,
                                               const GUID& caller) {
    text(index);
    core_api::ensure_main_thread();
    // The shortcut list has to offer the rating rows whatever is selected, so the popup is built
    // enabled and shown, and no track is read.
    if (caller == caller_keyboard_shortcut_list)
        return std::make_unique<rating_popup>(true, true, current_rating{});
    const std::size_t n = tracks.get_count();
    current_rating current;
    if (n > 0 && n < rating_read_below) {
        // Stays empty until the first track is read. rating_none could not mark that state, since
        // it is itself a form a track can have.
        std::optional<uint32_t> first_form;
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t r = stats_for_handle(*tracks[i]).rating;
            // Tracks are compared by stars, so stored ratings that differ but give the same star
            // count do not make the selection mixed. With 3, 3 and 5 stars the third track sets
            // mixed and ends the loop.
            const uint32_t form = r == rating_none ? rating_none : stars_of_rating(r);
            if (!first_form) {
                first_form = form;
                current.value = r;
            } else if (*first_form != form) {
                current.mixed = true;
                break;
            }
        }
    }
    return std::make_unique<rating_popup>(n > 0, n > 0, current);
}

void contextmenu_playcount_rating::execute_by_guid(uint32_t index, const GUID& node,
                                                   const metadb_handle_list_t& tracks, const GUID&) {
    text(index);
    // Tells steps from values as rating_value_node::execute does, but without knowing the current
    // rating, so a value is set even where the tracks have it already. A GUID that is not in the
    // table does nothing.
    for (const rating_child& c : rating_children) {
        if (c.guid != node) continue;
        if (c.step != 0)
            editRating(tracks, rating_none, c.step);
        else
            editRating(tracks, stored_of(c.stars), 0);
        return;
    }
}

namespace {

class playcount_group : public contextmenu_group {
public:
    playcount_group(const GUID& guid, double priority) : m_guid(guid), m_priority(priority) {}
    GUID group_guid() override { return m_guid; }
    // All three groups hang under the same core group. An item joins one of them by returning that
    // group's GUID from its own parent_group().
    GUID parent_group() override { return contextmenu_groups::playback_statistics; }
    double sort_priority() override { return m_priority; }

private:
    GUID m_guid;
    double m_priority;
};

// Each GUID and priority here repeats what the matching item passes to playcount_item. If a pair
// of GUIDs differed, the item would name a parent that is not registered here.
service_factory_single_t<playcount_group, contextmenu_group> g_group_1(group_playcount_1, 0.0);
service_factory_single_t<playcount_group, contextmenu_group> g_group_2(group_playcount_2, 1.0);
service_factory_single_t<playcount_group, contextmenu_group> g_group_rating(group_playcount_rating, 2.0);
// These single instances are the owners that the command nodes refer to. They hold only their
// fixed table, group and priority, so one object can serve every menu that is built.
service_factory_single_t<contextmenu_playcount_1, contextmenu_item> g_item_1;
service_factory_single_t<contextmenu_playcount_2, contextmenu_item> g_item_2;
service_factory_single_t<contextmenu_playcount_rating, contextmenu_item> g_item_rating;

} // namespace

} // namespace playcount
