// The plug-in's group of the track context menu: fetching a collection
// item's content, the album maker, the channel commands, substitution by a
// search item, copying item fields, opening an item's page (also at the
// playing position) and the stored search templates. A fresh node tree is
// built for every menu.
//
// Threads: the host asks and runs everything on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/search_context_menu.pb.h"
#include "sdk/ui/contextmenu.h"

namespace zu::menus {

inline constexpr GUID kContextItem = {
    0x92C49868, 0xE0AD, 0x41F2, {0x8B, 0x27, 0xBE, 0xD0, 0xAE, 0x96, 0xA8, 0xFF}};
inline constexpr GUID kContextRoot = {
    0xDA91E23D, 0xB4DB, 0x4015, {0x87, 0xDD, 0x7C, 0x1C, 0x20, 0x9F, 0x73, 0x51}};
inline constexpr GUID kFetchItemsNode = {
    0xA340EE9B, 0x516D, 0x450A, {0xB5, 0xAD, 0x73, 0x94, 0x8B, 0xE5, 0x91, 0x36}};
inline constexpr GUID kMakeAlbumNode = {
    0x5C126888, 0x9F03, 0x4796, {0xB4, 0xB7, 0x7A, 0x1C, 0xF6, 0x28, 0x74, 0xCE}};
inline constexpr GUID kChannelUploadsNode = {
    0x3244FF1E, 0x81CE, 0x48E1, {0xA1, 0x34, 0xC2, 0x0F, 0x53, 0xFF, 0x9D, 0x2D}};
inline constexpr GUID kChannelPlaylistsNode = {
    0x097957E7, 0x8F40, 0x4DED, {0xBE, 0xDF, 0x0B, 0xB5, 0x2E, 0x58, 0x83, 0x7A}};
inline constexpr GUID kSubstituteGroup = {
    0x5876725B, 0x78A8, 0x447B, {0xA9, 0x21, 0xC1, 0x87, 0xF7, 0xC6, 0x56, 0x43}};
inline constexpr GUID kSubstituteAutoNode = {
    0xA0662D10, 0x3BAD, 0x4957, {0x91, 0x55, 0x7E, 0xAD, 0x91, 0x90, 0x2A, 0xC0}};
inline constexpr GUID kSubstituteModifyNode = {
    0xAE45C658, 0xD9B2, 0x49AE, {0x81, 0xAE, 0x45, 0x1C, 0x4E, 0x68, 0x5B, 0xD2}};
inline constexpr GUID kCopyAtNode = {
    0xF6A173EF, 0xE51F, 0x4218, {0x98, 0xCD, 0x72, 0x79, 0x8B, 0x38, 0xDF, 0x15}};
inline constexpr GUID kWatchNode = {
    0xBD63C350, 0x3EEB, 0x4A7F, {0xBF, 0x2C, 0xB8, 0x32, 0x20, 0x0F, 0x20, 0x29}};
inline constexpr GUID kWatchAtNode = {
    0x9A121F8D, 0x1790, 0x475C, {0xB6, 0xA9, 0xB3, 0x99, 0xAD, 0x04, 0xFB, 0x02}};
inline constexpr GUID kSearchGroup = {
    0x9F7E73F9, 0x8083, 0x4443, {0x86, 0x4C, 0xD5, 0x74, 0x33, 0x38, 0xA1, 0x72}};

// The callers whose menus show the commands restricted to them: the active
// playlist's selection and the keyboard-shortcut list.
inline constexpr GUID kShortcutListCaller = {
    0xFABEE3E9, 0x8901, 0x4DF4, {0xA2, 0xD7, 0xB9, 0x89, 0x8D, 0x86, 0xC3, 0x9B}};

// Above this many tracks the item records come from the paths alone.
inline constexpr std::size_t kPathOnlyTracks = 1000;

// What the commands reach outside the menu; tests put recorders in.
struct ContextMenuEnvironment {
    // The playing track, or null.
    std::function<metadb_handle_ptr()> now_playing;
    std::function<double()> playback_position;
    std::function<void()> pause;
    // The site's media-URL test: the canonical form replaces url when true.
    std::function<bool(std::string& url)> canonical_page_url;
    std::function<std::string(const std::string& url, double seconds)> page_url_at;
    std::function<bool(const std::string& text)> set_clipboard;
    // The player's browser opener (http and https only).
    std::function<void(const std::string& url)> open_web_address;
    // The stored templates, read under their lock.
    std::function<pb::SearchContextMenu()> templates;
    // Runs a template's search: the query, the template's settings and the
    // destination playlist name already expanded for the track.
    std::function<void(const std::string& query, const pb::SearchIntegrated& settings,
                       const pb::Destination& destination)>
        run_search;
    // Replaces the active playlist's selected entries by search items;
    // modify_first lets the user edit each query.
    std::function<void(bool modify_first)> substitute;
    // The substitution's query pattern ("search.replacement_pattern").
    std::function<std::string()> replacement_pattern;

    static ContextMenuEnvironment Defaults();
};
ContextMenuEnvironment& TheContextMenuEnvironment();

// A template's GUID: the MD5 digest of its serialized message as the GUID's
// memory image, so an edited template answers a new GUID.
GUID TemplateGuid(const pb::SearchContextMenuItem& item);
// A template name: "@res:" and a number is that string-table text.
std::string ResolveTemplateName(const std::string& name);
// The destination's playlist name expanded for the track, with "'['" and
// "']'" turned into brackets.
pb::Destination ExpandDestination(const pb::SearchIntegrated& settings, const metadb_handle_ptr& track);

// The search item's settings a substituted entry gets: videos, one result,
// skipping the next track.
pb::SearchIntegrated SubstitutionSettings();
// Replaces every selected entry of the active playlist that is no
// collection item by one search item for its query, in place, each with an
// undo point of its own. query_for gives the query of an entry (none skips
// it); ask lets the user edit it (none stops the walk). Returns how many
// entries were replaced.
using QueryEditor = std::function<std::optional<std::string>(const std::string& query)>;
std::size_t SubstituteSelection(const std::string& pattern, const QueryEditor& ask);
// The editor of "Modify search query before substitution...": the search
// query dialog over the main window, whose OK is refused for a blank query.
QueryEditor SubstitutionQueryEditor();

// Whether an address may go to the browser: http and https only. A local
// file, a share or a script is never handed to the desktop.
bool IsBrowserAddress(const std::string& url);

// The plug-in's "Copy" submenu in a window's own menu: the copy commands of
// the track context menu's "Copy" group for the given tracks, numbered from
// a first command id, each greyed where the group greys it; the chosen
// command runs on the same tracks. An empty list greys every command.
class CopyNodePopup {
public:
    explicit CopyNodePopup(metadb_handle_list_t tracks);
    ~CopyNodePopup();
    CopyNodePopup(const CopyNodePopup&) = delete;
    CopyNodePopup& operator=(const CopyNodePopup&) = delete;

    // A new pop-up menu with the commands as first, first + 1, ...; the
    // menu it is appended to owns it.
    ui::HMENU Build(uint32_t first);
    // Runs the command when it is one of the built menu's; false otherwise.
    bool Run(uint32_t command);

private:
    metadb_handle_list_t m_tracks;
    std::shared_ptr<contextmenu_item_node> m_group;
    uint32_t m_first = 0;
    uint32_t m_count = 0;
};

class ContextMenuItem : public contextmenu_item_v2 {
public:
    uint32_t item_count() override { return 1; }
    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    GUID item_guid(uint32_t index) override;
    void item_name(uint32_t index, zcl::string_base& out) override;
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    uint32_t item_state(uint32_t) override { return state_default_on; }
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    double sort_priority() override { return -46.0; }
    GUID parent_group() override { return contextmenu_groups::root; }
};

// A node of the tree found depth first by GUID (children searched before
// their own GUID is compared); null when none has it.
contextmenu_item_node* FindNode(contextmenu_item_node& group, const GUID& guid);

} // namespace zu::menus
