// The nodes of the plug-in's context-menu group and the service that builds
// them. Every node decides for itself, from the tracks and the caller,
// whether it is shown and enabled; running a node repeats its own test, so a
// command run by GUID from a shortcut acts only where its menu entry would.
#include "plugins/video/ui/menus/context_menu.h"

#include <cstring>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "platform/shared/bugcheck.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/state.h"
#include "plugins/video/album/item/item_fields.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/titleformat_track.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/ui/search_query_dialog.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/ui/add/add_windows.h"
#include "plugins/video/ui/menus/main_menu.h"
#include "plugins/video/ui/menus/menu_windows.h"
#include "sdk/metadb/metadb.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"

namespace zu::menus {

namespace {

// The flags value for an entry that is shown but cannot run. Hiding an entry is a separate act:
// its query_display returns false.
constexpr uint32_t kOff = contextmenu_display_flags::disabled_grayed;

// Gives both the root group's label and ContextMenuItem::item_name, so the two read the same.
std::string ComponentName() {
    return MenuText(93, "Deridod");
}

// The callers that restricted commands serve: the active playlist's selection, and the shortcut
// list. With another caller the tracks need not be the ones selected in the active playlist, which
// some of these commands go on to change.
bool Accepted(const GUID& caller) {
    return caller == contextmenu_caller::active_playlist_selection || caller == kShortcutListCaller;
}

// The item record of a track: from the handle (its stored fields may name
// the item), or from the path alone when the selection is large.
zu::ItemInfo Record(const metadb_handle_ptr& track, bool path_only) {
    // An invalid handle gives a default record; callers decide by valid() and do not test the
    // handle first.
    if (!track.is_valid()) return {};
    if (path_only) return zu::ItemInfo::FromOldUrl(track->get_location().get_path());
    return zu::ItemInfo::FromTrack(track, false);
}

// An invalid handle answers false, the same as an ordinary track, so a negated test does not prove
// that the handle can be used.
bool IsCollection(const metadb_handle_ptr& track) {
    return track.is_valid() && zu::ItemInfo::IsFeedUrlText(track->get_location().get_path());
}

bool SingleCollection(const metadb_handle_list_t& tracks) {
    // The count is tested first, so tracks[0] is not read from an empty list.
    return tracks.get_count() == 1 && IsCollection(tracks[0]);
}

// Defaults for a leaf command: no children, no description, may take a shortcut. Execute does
// nothing here, which is what groups rely on; a command that acts must override it.
class Node : public contextmenu_item_node {
public:
    virtual ~Node() = default;
    uint32_t node_type() override { return type_command; }
    void execute(const metadb_handle_list_t&, const GUID&) override {}
    std::size_t child_count() override { return 0; }
    contextmenu_item_node* child(std::size_t) override { return nullptr; }
    bool node_description(zcl::string_base&) override { return false; }
    bool shortcut_assignable() override { return true; }
};

// A submenu that owns its children. Callers of child() get raw pointers, which stay valid only
// while the group lives.
class Group : public Node {
public:
    Group(std::string label, GUID guid) : m_label(std::move(label)), m_guid(guid) {}
    // Ignores the tracks and the caller, so a plain group is shown and enabled even when its
    // entries are all greyed. CopyGroup overrides this.
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t&,
                       const GUID&) override {
        label.set_bounded(m_label.c_str());
        flags = 0;
        return true;
    }
    uint32_t node_type() override { return type_group; }
    std::size_t child_count() override { return m_children.size(); }
    contextmenu_item_node* child(std::size_t index) override {
        // An index past the end gives null, which FindNode skips.
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    GUID node_guid() override { return m_guid; }
    bool shortcut_assignable() override { return false; }
    void add(std::shared_ptr<Node> node) { m_children.push_back(std::move(node)); }

protected:
    std::string m_label;
    GUID m_guid;
    std::vector<std::shared_ptr<Node>> m_children;
};

// Presents a Group as the root type that instantiate_item has to return. Everything visible is
// forwarded to the group; the shared pointer keeps the whole tree alive for as long as the menu
// holds this root.
class Root : public contextmenu_item_node_root {
public:
    explicit Root(std::shared_ptr<Group> group) : m_group(std::move(group)) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID& caller) override {
        return m_group->query_display(label, flags, tracks, caller);
    }
    uint32_t node_type() override { return type_group; }
    void execute(const metadb_handle_list_t&, const GUID&) override {}
    std::size_t child_count() override { return m_group->child_count(); }
    contextmenu_item_node* child(std::size_t index) override { return m_group->child(index); }
    bool node_description(zcl::string_base&) override { return false; }
    GUID node_guid() override { return m_group->node_guid(); }
    bool shortcut_assignable() override { return false; }

private:
    std::shared_ptr<Group> m_group;
};

// A command with a fixed label and GUID whose test is shared by display and
// execute.
class Command : public Node {
public:
    Command(std::string label, GUID guid, const char* description, bool restricted)
        : m_label(std::move(label)), m_guid(guid), m_description(description), m_restricted(restricted) {}

    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID& caller) override {
        // A restricted command is hidden from other callers, not greyed. Past this point the entry
        // is always shown, and enabled() decides only between active and grey.
        if (m_restricted && !Accepted(caller)) return false;
        label.set_bounded(m_label.c_str());
        flags = enabled(tracks) ? 0 : kOff;
        return true;
    }
    void execute(const metadb_handle_list_t& tracks, const GUID& caller) override {
        // The same two tests as in query_display, made again because execute can be reached by
        // GUID without the entry ever having been displayed.
        if (m_restricted && !Accepted(caller)) return;
        if (enabled(tracks)) run(tracks);
    }
    GUID node_guid() override { return m_guid; }
    bool node_description(zcl::string_base& out) override {
        if (!m_description) return false;
        out.set_bounded(m_description);
        return true;
    }

protected:
    // May be called with any selection, an empty one included, so an override must check the count
    // before it reads tracks[0].
    virtual bool enabled(const metadb_handle_list_t& tracks) = 0;
    // Called only straight after enabled() returned true for the same tracks. The overrides here
    // rely on that and read tracks[0] without a check.
    virtual void run(const metadb_handle_list_t& tracks) = 0;

    std::string m_label;
    GUID m_guid;
    // Kept as a bare pointer, so the text must outlive the node; the constructors here pass string
    // literals or null. Null means the command has no description.
    const char* m_description;
    bool m_restricted;
};

// The active playlist's position of the track, when it is there.
std::optional<std::pair<std::size_t, std::size_t>> InActivePlaylist(const metadb_handle_ptr& track) {
    service_ptr_t<playlist_manager> manager;
    if (!std_api_try_get(manager)) return std::nullopt;
    const std::size_t playlist = manager->get_active_playlist();
    std::size_t position = 0;
    // SIZE_MAX means that no playlist is active. It must be tested before find_entry, which would
    // otherwise be given an index that names no playlist.
    if (playlist == SIZE_MAX || !playlist_helpers::find_entry(*manager, playlist, track, position))
        return std::nullopt;
    return std::make_pair(playlist, position);
}

// Reloads a single collection entry at its place in the active playlist, through the loader that
// TheMenuWindows holds.
class FetchItemsNode : public Command {
public:
    FetchItemsNode() : Command("Fetch items", kFetchItemsNode, nullptr, true) {}

protected:
    bool enabled(const metadb_handle_list_t& tracks) override { return SingleCollection(tracks); }
    void run(const metadb_handle_list_t& tracks) override {
        // The track may be absent from the active playlist, for instance when the command comes
        // from a shortcut. There is then no place to load into and the command ends silently.
        const auto at = InActivePlaylist(tracks[0]);
        if (!at) return;
        const auto& load = TheMenuWindows().load_into_playlist;
        // The window functions are slots that can be empty; an empty one is logged and the command
        // does nothing.
        if (!load) {
            util::log::Logger(util::log::Severity::info) << "Fetch items: not available";
            return;
        }
        // Fetching passes no channel action and a new counter that starts at zero. ChannelNode
        // makes the same call with its action and a null counter.
        load(tracks[0]->get_location().get_path(), at->first, at->second, std::nullopt,
             std::make_shared<std::atomic<int>>(0));
    }
};

class MakeAlbumNode : public Command {
public:
    MakeAlbumNode() : Command("Make album", kMakeAlbumNode, nullptr, true) {}

protected:
    bool enabled(const metadb_handle_list_t& tracks) override {
        // The count test comes first and protects tracks[0]. A track with a subsong other than 0
        // is refused before its record is built.
        if (tracks.get_count() != 1 || tracks[0]->get_location().get_subsong() != 0) return false;
        // Built from the handle, so a track whose stored fields name the item qualifies as well as
        // one whose path does; run() builds the record in the same way.
        const zu::ItemInfo item = zu::ItemInfo::FromTrack(tracks[0], false);
        return item.valid() && !item.IsFeed();
    }
    void run(const metadb_handle_list_t& tracks) override {
        const auto& open = TheMenuWindows().make_album;
        if (!open) {
            util::log::Logger(util::log::Severity::info) << "Make album: not available";
            return;
        }
        open(zu::ItemInfo::FromTrack(tracks[0], false), tracks[0]);
    }
};

// One class for both channel commands. Action 0 is the uploads playlist and any other value the
// playlists command; BuildTree creates 0 and 1. The number selects the label and the GUID and is
// handed on to the loader.
class ChannelNode : public Command {
public:
    explicit ChannelNode(int action)
        : Command(action == 0 ? "Get channel's uploads playlist" : "Get channel playlists",
                  action == 0 ? kChannelUploadsNode : kChannelPlaylistsNode, nullptr, true),
          m_action(action) {}

protected:
    bool enabled(const metadb_handle_list_t& tracks) override {
        if (tracks.get_count() != 1) return false;
        // Read from the path alone, unlike in MakeAlbumNode: stored fields do not turn a track
        // into a channel entry.
        const zu::ItemInfo item = zu::ItemInfo::FromOldUrl(tracks[0]->get_location().get_path());
        return item.valid() && item.GetScheme() == "channel";
    }
    void run(const metadb_handle_list_t& tracks) override {
        const auto at = InActivePlaylist(tracks[0]);
        if (!at) return;
        const auto& load = TheMenuWindows().load_into_playlist;
        if (!load) {
            util::log::Logger(util::log::Severity::info) << "Channel commands: not available";
            return;
        }
        load(tracks[0]->get_location().get_path(), at->first, at->second, m_action, nullptr);
    }

private:
    int m_action;
};

// The "Auto (%s)" and "Modify search query before substitution..." commands.
class SubstituteNode : public Node {
public:
    explicit SubstituteNode(bool modify_first) : m_modify(modify_first) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID& caller) override {
        if (!Accepted(caller)) return false;
        const std::string pattern = TheContextMenuEnvironment().replacement_pattern();
        if (m_modify) {
            label.set_bounded("Modify search query before substitution...");
        } else {
            // The query is previewed only for a single track that is not a collection. If the
            // pattern gives "Some Song" the label is "Auto (Some Song)"; with two tracks selected,
            // or one collection, it is "Auto (?)".
            std::string query = "?";
            if (tracks.get_count() == 1 && !IsCollection(tracks[0])) {
                std::string formatted;
                if (Format(tracks[0], pattern, formatted)) query = formatted;
            }
            label.set_bounded(("Auto (" + query + ")").c_str());
        }
        // Greyed until one usable track is found. With a collection first and a track that formats
        // second, the loop clears the flag at index 1 and stops, so a mixed selection stays
        // enabled.
        flags = kOff;
        for (std::size_t i = 0; i < tracks.get_count(); ++i) {
            std::string formatted;
            if (!IsCollection(tracks[i]) && Format(tracks[i], pattern, formatted)) {
                flags = 0;
                break;
            }
        }
        return true;
    }
    // The tracks passed in are not used: the default substitute function reads the selection of
    // the active playlist itself. The caller test is therefore essential, as it keeps the command
    // from changing that playlist on behalf of some other view.
    void execute(const metadb_handle_list_t&, const GUID& caller) override {
        if (!Accepted(caller)) return;
        const auto& substitute = TheContextMenuEnvironment().substitute;
        if (substitute) substitute(m_modify);
    }
    GUID node_guid() override { return m_modify ? kSubstituteModifyNode : kSubstituteAutoNode; }

private:
    // The substitution pattern's text is shown as formatted, blanks and all.
    static bool Format(const metadb_handle_ptr& track, const std::string& pattern, std::string& out) {
        // Text left in out counts as success even when TitleformatTrack returns false; only a
        // false result with an empty text fails.
        return zu::props::TitleformatTrack(track, pattern, out) || !out.empty();
    }
    bool m_modify;
};

// The group has a null GUID, as it is not a target for lookup itself; its commands are still
// found, because FindNode descends into children. The field provider is created here and lives
// while the group or any copy command holds it.
class CopyGroup : public Group {
public:
    CopyGroup()
        : Group("Copy", zcl::guid_null),
          m_fields(std::make_shared<service_impl_single_t<zu::props::DisplayFieldProvider>>()) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID& caller) override {
        std::size_t supported = 0;
        if (caller == kShortcutListCaller) {
            // For the shortcut list the tracks are not examined, so the group cannot turn into the
            // "Cannot copy" entry there.
            supported = 1;
        } else {
            // Above this limit records are made from paths only, which spares reading stored
            // fields for each track. A track that only its stored fields identify is then not
            // counted.
            const bool path_only = tracks.get_count() > kPathOnlyTracks;
            for (std::size_t i = 0; i < tracks.get_count(); ++i)
                if (Record(tracks[i], path_only).valid()) ++supported;
            // The group stays visible with an explanation in place of its name, greyed, when
            // nothing can be copied.
            if (supported == 0) {
                label.set_bounded("Cannot copy: no supported tracks");
                flags = kOff;
                return true;
            }
        }
        flags = 0;
        // The count appears only when some tracks are left out: five tracks of which three are
        // supported give "Copy (3)", while five of five give plain "Copy".
        const std::string text =
            supported == tracks.get_count() ? "Copy" : "Copy (" + std::to_string(supported) + ")";
        label.set_bounded(text.c_str());
        return true;
    }
    // The copy commands share the group's provider; they do not hold the
    // group, which holds them.
    const std::shared_ptr<zu::props::DisplayFieldProvider>& fields() const { return m_fields; }

private:
    std::shared_ptr<zu::props::DisplayFieldProvider> m_fields;
};

// Collects the pieces of a field into one text.
class FieldText : public titleformat_text_out {
public:
    void write(const GUID&, const char* text, std::size_t length) override {
        // The length is an upper bound, and the text may end earlier at a terminator. The text
        // "abc" with a length of SIZE_MAX appends three characters; a length of 2 appends "ab".
        piece.append(text, ::strnlen(text, length));
    }
    std::string piece;
};

// Copies one item field, chosen by its index, with one line for each supported track. The label,
// the GUID and the value all follow from that index.
class CopyNode : public Node {
public:
    CopyNode(uint32_t field, std::shared_ptr<zu::props::DisplayFieldProvider> fields)
        : m_field(field), m_fields(std::move(fields)) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID&) override {
        label.set_bounded(zu::props::DisplayFieldProvider::FieldLabel(m_field).c_str());
        flags = kOff;
        const bool path_only = tracks.get_count() > kPathOnlyTracks;
        for (std::size_t i = 0; i < tracks.get_count(); ++i) {
            if (!Record(tracks[i], path_only).valid()) continue;
            FieldText out;
            // One track with a value is enough to enable the command, so the search stops at the
            // first.
            if (m_fields->FieldValue(m_field, tracks[i].get_ptr(), &out)) {
                flags = 0;
                break;
            }
        }
        return true;
    }
    void execute(const metadb_handle_list_t& tracks, const GUID&) override {
        std::string text;
        for (std::size_t i = 0; i < tracks.get_count(); ++i) {
            // Records are built from the handles here whatever the size of the selection; the
            // path-only shortcut serves the display alone. Unsupported tracks add no line.
            if (!Record(tracks[i], false).valid()) continue;
            FieldText out;
            // A track without stored properties has no field at all; its
            // line still shows, as "?", so lines and tracks stay paired.
            if (!m_fields->FieldValue(m_field, tracks[i].get_ptr(), &out) && out.piece.empty())
                out.piece = "?";
            // The break goes before each later line, so the text does not end in one. Two tracks,
            // the first with the value "A" and the second without the field, give "A", a line
            // break and "?".
            if (!text.empty()) text += "\r\n";
            text += out.piece;
        }
        // With no supported track the text is empty and the clipboard keeps what it had.
        if (!text.empty()) TheContextMenuEnvironment().set_clipboard(text);
    }
    GUID node_guid() override { return zu::props::ItemFieldAt(m_field).copyCommand; }
    bool node_description(zcl::string_base& out) override {
        out.set_bounded(("Copies " + zu::props::DisplayFieldProvider::FieldLabel(m_field) +
                         " of selected tracks to clipboard.")
                            .c_str());
        return true;
    }

private:
    uint32_t m_field;
    std::shared_ptr<zu::props::DisplayFieldProvider> m_fields;
};

// The commands that act on the playing item's URL at the playing position.
class DoAtNode : public Command {
public:
    using Command::Command;

protected:
    // The tests run from cheap to costly, and each one makes the next possible: one track,
    // something playing, the same path, a valid record, a canonical page, and last a probe for
    // time support.
    bool enabled(const metadb_handle_list_t& tracks) override {
        if (tracks.get_count() != 1) return false;
        ContextMenuEnvironment& env = TheContextMenuEnvironment();
        const metadb_handle_ptr playing = env.now_playing();
        if (!playing.is_valid()) return false;
        // Only the paths are compared, so the subsong plays no part in deciding that the selected
        // track is the playing one.
        if (std::strcmp(playing->get_location().get_path(), tracks[0]->get_location().get_path()) != 0)
            return false;
        const zu::ItemInfo item = zu::ItemInfo::FromTrack(tracks[0], false);
        if (!item.valid()) return false;
        std::string url = item.GetLocation();
        // The URL is rewritten in place, so the probe below works on the canonical form and not on
        // the item's raw location.
        if (!env.canonical_page_url(url)) return false;
        // A site without time positions gives the same URL back.
        return env.page_url_at(url, 10.0) != url;
    }
    void run(const metadb_handle_list_t& tracks) override {
        const zu::ItemInfo item = zu::ItemInfo::FromTrack(tracks[0], false);
        ContextMenuEnvironment& env = TheContextMenuEnvironment();
        std::string url = item.GetLocation();
        // The result can be ignored because enabled() has just required this call to succeed for
        // the same track.
        env.canonical_page_url(url);
        act(env.page_url_at(url, env.playback_position()));
    }
    // Receives the finished URL, with the position already applied; overrides only deliver it.
    virtual void act(const std::string& url) = 0;
};

// Unrestricted, so it also works in CopyNodePopup, which passes the undefined caller.
class CopyAtNode : public DoAtNode {
public:
    CopyAtNode()
        : DoAtNode("URL at current time", kCopyAtNode,
                   "Copies now playing video URL at current playback position.", false) {}

protected:
    void act(const std::string& url) override { TheContextMenuEnvironment().set_clipboard(url); }
};

class WatchAtNode : public DoAtNode {
public:
    WatchAtNode()
        : DoAtNode("Watch at current time", kWatchAtNode,
                   "Opens now playing video in browser at current playback position.", false) {}

protected:
    bool enabled(const metadb_handle_list_t& tracks) override {
        // The base test must come first: AddressAt reads tracks[0] unchecked and ignores a failed
        // canonical lookup. The 10 seconds are only a sample position for judging the kind of
        // address.
        return DoAtNode::enabled(tracks) && IsBrowserAddress(AddressAt(tracks, 10.0));
    }
    void act(const std::string& url) override {
        // Tested again because this URL carries the real playback position, while enabled() judged
        // the one made for 10 seconds.
        if (!IsBrowserAddress(url)) return;
        ContextMenuEnvironment& env = TheContextMenuEnvironment();
        // Playback is paused before the page opens, so the player is not left running alongside
        // the video in the browser.
        env.pause();
        env.open_web_address(url);
    }

private:
    static std::string AddressAt(const metadb_handle_list_t& tracks, double seconds) {
        const zu::ItemInfo item = zu::ItemInfo::FromTrack(tracks[0], false);
        ContextMenuEnvironment& env = TheContextMenuEnvironment();
        std::string url = item.GetLocation();
        env.canonical_page_url(url);
        return env.page_url_at(url, seconds);
    }
};

// "Open in browser": only an http or https page reaches the browser; an
// item whose canonical URL names a local file or a share stays greyed.
class WatchNode : public Command {
public:
    WatchNode() : Command("Open in browser", kWatchNode, "Opens URL of selected track in browser.", false) {}

protected:
    bool enabled(const metadb_handle_list_t& tracks) override {
        if (tracks.get_count() != 1) return false;
        const zu::ItemInfo item = zu::ItemInfo::FromTrack(tracks[0], false);
        // Judges the same canonical URL that run() hands to the opener, so an address that fails
        // the test is not opened from here.
        return item.valid() && IsBrowserAddress(item.GetCanonicalUrl());
    }
    void run(const metadb_handle_list_t& tracks) override {
        TheContextMenuEnvironment().open_web_address(
            zu::ItemInfo::FromTrack(tracks[0], false).GetCanonicalUrl());
    }
};

// One command for each stored search template. Label, enabled state and query are worked out from
// the single selected track, while the GUID comes from the template and does not depend on the
// track.
class SearchNode : public Node {
public:
    explicit SearchNode(pb::SearchContextMenuItem item)
        : m_item(std::move(item)), m_guid(TemplateGuid(m_item)) {}
    bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                       const GUID&) override {
        const std::string name = ResolveTemplateName(m_item.caption());
        if (tracks.get_count() == 1 && !IsCollection(tracks[0])) {
            std::string shown;
            // The caption may itself be a format pattern. If it does not format, the resolved name
            // is shown as it is.
            label.set_bounded(zu::props::TitleformatTrack(tracks[0], name, shown) ? shown.c_str()
                                                                                  : name.c_str());
            std::string query;
            // Tested apart from the label, so an entry can show a well-formed caption and still be
            // greyed because its query pattern yields nothing for this track.
            flags = zu::props::TitleformatTrack(tracks[0], m_item.query_pattern(), query) ? 0 : kOff;
        } else {
            label.set_bounded(name.c_str());
            flags = kOff;
        }
        return true;
    }
    void execute(const metadb_handle_list_t& tracks, const GUID&) override {
        // Repeats the display's conditions, this one and the formatting below, since a shortcut
        // gets here without query_display.
        if (tracks.get_count() != 1 || IsCollection(tracks[0])) return;
        std::string query;
        if (!zu::props::TitleformatTrack(tracks[0], m_item.query_pattern(), query)) return;
        const auto& run = TheContextMenuEnvironment().run_search;
        if (!run) {
            util::log::Logger(util::log::Severity::info) << "Search: not available";
            return;
        }
        // The destination is expanded with the track at this point, which lets a playlist name in
        // the template contain fields of that track.
        run(query, m_item.search(), ExpandDestination(m_item.search(), tracks[0]));
    }
    GUID node_guid() override { return m_guid; }

private:
    // Must stay declared before m_guid. Members are initialised in the order of declaration, and
    // the constructor computes the GUID from this member because its parameter has already been
    // moved from.
    pb::SearchContextMenuItem m_item;
    GUID m_guid;
};

// The "Copy" group: one command per item field, "URL at current time" after
// the first. The track context menu and the windows' own menus share it.
std::shared_ptr<CopyGroup> MakeCopyGroup() {
    auto copy = std::make_shared<CopyGroup>();
    for (uint32_t field = 0; field < zu::props::DisplayFieldProvider::FieldCount(); ++field) {
        copy->add(std::make_shared<CopyNode>(field, copy->fields()));
        // This takes child index 1, so every later field sits one place after its own number:
        // field 1 is child 2. CopyNodePopup counts its command numbers by child index, not by
        // field.
        if (field == 0) copy->add(std::make_shared<CopyAtNode>());
    }
    return copy;
}

// Builds a new tree on each call, so labels and search templates are those of the moment. The
// order of the add calls is the order of the menu.
std::shared_ptr<Group> BuildTree() {
    auto root = std::make_shared<Group>(ComponentName(), kContextRoot);
    root->add(std::make_shared<FetchItemsNode>());
    root->add(std::make_shared<MakeAlbumNode>());
    root->add(std::make_shared<ChannelNode>(0));
    root->add(std::make_shared<ChannelNode>(1));
    auto substitute = std::make_shared<Group>("Substitute with a search item", kSubstituteGroup);
    substitute->add(std::make_shared<SubstituteNode>(false));
    substitute->add(std::make_shared<SubstituteNode>(true));
    root->add(substitute);
    root->add(MakeCopyGroup());
    root->add(std::make_shared<WatchNode>());
    root->add(std::make_shared<WatchAtNode>());
    auto search = std::make_shared<Group>("Search", kSearchGroup);
    // Held in a named local because items() refers into the message. Looping directly over the
    // returned temporary could leave the loop reading a destroyed object.
    const pb::SearchContextMenu templates = TheContextMenuEnvironment().templates();
    for (const pb::SearchContextMenuItem& item : templates.items())
        search->add(std::make_shared<SearchNode>(item));
    root->add(search);
    return root;
}

} // namespace

// Keeps its own track list and one copy group for its whole life, so Build and Run refer to the
// same nodes.
CopyNodePopup::CopyNodePopup(metadb_handle_list_t tracks) : m_tracks(std::move(tracks)), m_group(MakeCopyGroup()) {}

CopyNodePopup::~CopyNodePopup() = default;

// Call this before Run, which depends on the range remembered here. The returned menu handle is
// not kept, so it is the caller's to destroy.
ui::HMENU CopyNodePopup::Build(uint32_t first) {
    m_first = first;
    m_count = static_cast<uint32_t>(m_group->child_count());
    ui::HMENU menu = ui::CreatePopupMenu();
    for (uint32_t i = 0; i < m_count; ++i) {
        contextmenu_item_node* node = m_group->child(i);
        zcl::stringLite label;
        uint32_t flags = 0;
        // A hidden node is skipped but its number is not reused. With first at 100, child 3 is
        // always command 103, even if child 2 is missing from the menu.
        if (!node->query_display(label, flags, m_tracks, contextmenu_caller::undefined)) continue;
        const bool off = m_tracks.get_count() == 0 || (flags & contextmenu_display_flags::disabled) != 0;
        ui::AppendMenu(menu, ui::MF_STRING | (off ? ui::MF_GRAYED : 0), first + i, label.c_str());
    }
    return menu;
}

bool CopyNodePopup::Run(uint32_t command) {
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. With first at
    // 100 and five nodes, 104 runs child 4 and 105 is refused.
    if (command < m_first || command - m_first >= m_count) return false;
    // True means the command number belongs to this popup, not that something was copied; with no
    // tracks it is claimed but nothing runs.
    if (m_tracks.get_count() > 0)
        m_group->child(command - m_first)->execute(m_tracks, contextmenu_caller::undefined);
    return true;
}

// A video search limited to one result, as each replaced track gives way to a single playlist
// entry.
pb::SearchIntegrated SubstitutionSettings() {
    pb::SearchIntegrated settings;
    pb::SiteSearch& search = *settings.mutable_site_search()->mutable_site_search();
    search.set_kind(pb::SITE_SEARCH_VIDEO);
    search.mutable_video()->set_limit(1);
    settings.set_skip_next(true);
    return settings;
}

// Walks the active playlist and replaces each selected track, where a query can be made, with a
// search item, returning how many were replaced. An empty ask function means that queries are used
// as formatted.
std::size_t SubstituteSelection(const std::string& pattern, const QueryEditor& ask) {
    service_ptr_t<playlist_manager> manager;
    service_ptr_t<metadb> database;
    if (!std_api_try_get(manager) || !std_api_try_get(database)) return 0;
    const std::size_t playlist = manager->get_active_playlist();
    if (playlist == SIZE_MAX) return 0;
    const pb::SearchIntegrated settings = SubstitutionSettings();
    std::size_t replaced = 0;
    // The count can be read once, and the index stays right through the loop, because entries are
    // replaced in place and none are added or removed.
    const std::size_t count = manager->playlist_get_item_count(playlist);
    for (std::size_t i = 0; i < count; ++i) {
        if (!playlist_helpers::is_entry_selected(*manager, playlist, i)) continue;
        metadb_handle_ptr track;
        if (!playlist_helpers::item_handle_at(*manager, playlist, i, track) || IsCollection(track)) continue;
        std::string query;
        if (!zu::props::TitleformatTrack(track, pattern, query)) continue;
        if (ask) {
            const std::optional<std::string> edited = ask(query);
            // No answer from the editor ends the whole run, not just this track. Replacements
            // already made stay and are included in the result.
            if (!edited) break;
            query = *edited;
        }
        // Trims blanks and line ends: "  some song " becomes "some song". A query of nothing but
        // blanks has no first character to keep, and its track is left alone.
        const std::size_t begin = query.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos) continue;
        query = query.substr(begin, query.find_last_not_of(" \t\r\n") - begin + 1);
        const std::string url = zu::add::TheSearchItemBuilder()(settings, query);
        if (url.empty()) continue;
        // Taken only once there is a URL to put in, so tracks skipped above add no undo step. It
        // must come before the replacement to hold the earlier state.
        manager->playlist_undo_backup(playlist);
        if (manager->playlist_replace_item(playlist, i, database->handle_create(url.c_str(), 0))) ++replaced;
    }
    return replaced;
}

bool IsBrowserAddress(const std::string& url) {
    auto starts = [&](const char* prefix) { return url.compare(0, std::strlen(prefix), prefix) == 0; };
    if (!starts("https://") && !starts("http://")) return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Turns the template's 16-byte identity into a node GUID. Since execute_by_guid builds a fresh
// tree, a stored shortcut finds its template only while TemplateIdentity gives the same digest for
// it.
GUID TemplateGuid(const pb::SearchContextMenuItem& item) {
    const std::array<uint8_t, 16> digest = messages::TemplateIdentity(item);
    GUID guid;
    static_assert(sizeof(guid) == sizeof(digest));
    std::memcpy(&guid, digest.data(), sizeof(guid));
    return guid;
}

std::string ResolveTemplateName(const std::string& name) {
    return messages::TemplateCaption(name);
}

pb::Destination ExpandDestination(const pb::SearchIntegrated& settings, const metadb_handle_ptr& track) {
    pb::Destination destination = settings.has_destination() ? settings.destination() : pb::Destination();
    // Only a named playlist has text to expand; other destinations, the default one included, are
    // returned unchanged.
    if (destination.mode() != pb::DESTINATION_SPECIFIC_PLAYLIST) return destination;
    std::string name = destination.playlist_name();
    std::string formatted;
    if (zu::props::TitleformatTrack(track, name, formatted)) name = formatted;
    auto replace = [&](const std::string& what, const char* with) {
        // The search resumes one place after the replacement, which is a single character, so the
        // inserted bracket is not scanned again. A name still holding "Mix '['live']'" becomes
        // "Mix [live]".
        for (std::size_t at = name.find(what); at != std::string::npos; at = name.find(what, at + 1))
            name.replace(at, what.size(), with);
    };
    replace("'['", "[");
    replace("']'", "]");
    destination.set_playlist_name(name);
    return destination;
}

// Fills each slot with a function that looks up its service or setting when called, not now. Nodes
// go through these slots and do not reach the player, the clipboard or the browser directly.
ContextMenuEnvironment ContextMenuEnvironment::Defaults() {
    ContextMenuEnvironment env;
    env.now_playing = [] {
        metadb_handle_ptr track;
        service_ptr_t<playback_control> control;
        // Without the service, or with nothing playing, the handle stays invalid, which
        // DoAtNode::enabled tests for.
        if (std_api_try_get(control)) control->get_now_playing(track);
        return track;
    };
    env.playback_position = [] {
        service_ptr_t<playback_control> control;
        return std_api_try_get(control) ? control->playback_get_position() : 0.0;
    };
    env.pause = [] { playback_control::get()->pause(true); };
    env.canonical_page_url = [](std::string& url) {
        service_ptr_t<sa::SiteAnalysis> analysis;
        return std_api_try_get(analysis) && analysis->CanonicalPageUrl(url, nullptr);
    };
    env.page_url_at = [](const std::string& url, double seconds) {
        service_ptr_t<sa::SiteAnalysis> analysis;
        // Without the service the URL comes back unchanged. DoAtNode::enabled reads that as a site
        // without time positions and greys its command.
        return std_api_try_get(analysis) ? analysis->PageUrlAtTime(url, seconds) : url;
    };
    env.set_clipboard = [](const std::string& text) { return SetClipboardText(text); };
    env.open_web_address = [](const std::string& url) {
        service_ptr_t<web_address_opener> opener;
        if (std_api_try_get(opener)) opener->open(core_api::get_main_window(), url.c_str());
    };
    env.templates = [] { return stored::search_context_menu.get(); };
    env.replacement_pattern = [] { return settings::search_replacement_pattern.get(); };
    env.run_search = [](const std::string& query, const pb::SearchIntegrated& settings,
                        const pb::Destination& destination) {
        zu::add::LoadRequest request;
        const std::string url = zu::add::TheSearchItemBuilder()(settings, query);
        // An empty URL means that the builder made no search item, so no load is started.
        if (url.empty()) return;
        request.urls.push_back(url);
        request.destination = destination;
        if (zu::add::TheLoader()) zu::add::TheLoader()(request);
    };
    env.substitute = [](bool modify_first) {
        QueryEditor ask;
        if (modify_first) ask = SubstitutionQueryEditor();
        // The environment is fetched when the command runs, so a replaced pattern function takes
        // effect. It must not be fetched in the body of Defaults(), which runs while that static
        // object is still being initialised.
        SubstituteSelection(TheContextMenuEnvironment().replacement_pattern(), ask);
    };
    return env;
}

QueryEditor SubstitutionQueryEditor() {
    return [](const std::string& query) {
        return ss::SearchQueryDialog(ui::detail::to_hwnd(core_api::get_main_window()), query);
    };
}

// Created on first use and returned by reference, so a slot changed by one caller is changed for
// every node.
ContextMenuEnvironment& TheContextMenuEnvironment() {
    static ContextMenuEnvironment env = ContextMenuEnvironment::Defaults();
    return env;
}

// Searches depth first and tests a child's descendants before the child itself. The starting group
// is not compared, so its own GUID is not found. The result belongs to the tree and is valid only
// while the tree lives.
contextmenu_item_node* FindNode(contextmenu_item_node& group, const GUID& guid) {
    for (std::size_t i = 0; i < group.child_count(); ++i) {
        contextmenu_item_node* child = group.child(i);
        if (!child) continue;
        if (contextmenu_item_node* inner = FindNode(*child, guid)) return inner;
        if (child->node_guid() == guid) return child;
    }
    return nullptr;
}

std::unique_ptr<contextmenu_item_node_root>
ContextMenuItem::instantiate_item(uint32_t index, const metadb_handle_list_t&, const GUID&) {
    // Called for its range check alone; the GUID is dropped.
    item_guid(index);
    return std::make_unique<Root>(BuildTree());
}

GUID ContextMenuItem::item_guid(uint32_t index) {
    // There is one item, at index 0. The other methods pass their index through here, so this is
    // the single place that enforces it.
    if (index != 0) uBugCheck("zu::menus::ContextMenuItem: index out of range");
    return kContextItem;
}

void ContextMenuItem::item_name(uint32_t index, zcl::string_base& out) {
    item_guid(index);
    out.set_bounded(ComponentName().c_str());
}

void ContextMenuItem::execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                                      const GUID& caller) {
    item_guid(index);
    // The local pointer keeps the tree alive until execute returns, since the found node is only
    // borrowed from it. A GUID that matches no node, such as that of a deleted search template,
    // does nothing.
    const std::shared_ptr<Group> tree = BuildTree();
    if (contextmenu_item_node* found = FindNode(*tree, node)) found->execute(tracks, caller);
}

} // namespace zu::menus
