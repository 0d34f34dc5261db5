// The post-processing options and the integrated search's destination.
#include "plugins/video/search/site_search_ex.h"

#include <set>

#include "plugins/video/core/translation.h"
#include "plugins/video/search/destination_playlists.h"
#include "plugins/video/search/option_dialogs.h"

namespace ss {

namespace {

// Puts two layers on the base site search, each adding its own menu rows, description text and URL
// parameters before handing over to the layer below. Ids are handed out by position: a layer takes
// the first ones and passes the rest on with a raised first_id, so each BuildMenu and its Command
// must skip the same number. The options live in the bound messages and are read again on every
// call. The destination rows also depend on the global cfg_destination_playlists, so their ids
// move when that list changes.
pb::SiteSearch& CreatedSearch(pb::SiteSearchEx& message) {
    return *message.mutable_site_search();
}

} // namespace

// The base is built before m_ex, so the nested message has to come from the constructor's
// parameter. mutable_site_search also marks it present, even if no option is ever changed.
SiteSearchEx::SiteSearchEx(pb::SiteSearchEx& message) : SiteSearch(CreatedSearch(message)), m_ex(message) {}

// Each part ends in ", " because the base's text, which begins with the kind's name, follows
// directly.
void SiteSearchEx::Describe(std::string& text, bool plain) {
    if (m_ex.add_track_number()) text += StyleValue(util::Tr(629, "add %tracknumber%"), plain) + ", ";
    if (m_ex.add_playlist_meta()) text += StyleValue(util::Tr(631, "add playlist meta tags"), plain) + ", ";
    SiteSearch::Describe(text, plain);
}

uint32_t SiteSearchEx::BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    auto& column = menu.Column(util::Tr(513, "Postprocess"));
    column.AddItem(first_id, CheckFlags(m_ex.add_track_number()), util::Tr(629, "add %tracknumber%"));
    column.AddItem(first_id + 1, CheckFlags(m_ex.add_playlist_meta()),
                   util::Tr(631, "add playlist meta tags"));
    return SiteSearch::BuildMenu(menu, first_id + 2, inline_lists);
}

bool SiteSearchEx::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    if (id == first_id) {
        m_ex.set_add_track_number(!m_ex.add_track_number());
        return true;
    }
    if (id == first_id + 1) {
        m_ex.set_add_playlist_meta(!m_ex.add_playlist_meta());
        return true;
    }
    // The id stays absolute and only first_id moves, by the two rows BuildMenu used. With first_id
    // 50000 the base starts at 50002.
    return SiteSearch::Command(parent, id, first_id + 2, inline_lists);
}

// SiteSearch::MakeItems is not virtual, so a call through a SiteSearch reference would leave these
// two parameters out.
void SiteSearchEx::MakeItems(util::Url& url, util::QueryParams& params) {
    if (m_ex.add_track_number()) params.SetString("tracknum", "1");
    if (m_ex.add_playlist_meta()) params.SetString("plmeta", "1");
    SiteSearch::MakeItems(url, params);
}

// An option that is off removes nothing: a value already in the entered URL stays as it was.
void AddPostprocessParams(util::QueryParams& params, const pb::SiteSearchEx& message) {
    if (message.add_track_number()) params.SetString("tlynx_tracknum", "1");
    if (message.add_playlist_meta()) params.SetString("tlynx_plmeta", "1");
}

namespace {

pb::SiteSearchEx& CreatedEx(pb::SearchIntegrated& message) {
    return *message.mutable_site_search();
}

} // namespace

SearchIntegrated::SearchIntegrated(pb::SearchIntegrated& message)
    : SiteSearchEx(CreatedEx(message)), m_integrated(message) {}

// The set merges the stored patterns with the current one, so a current pattern that is also
// stored gets a single row. In the other modes a leftover playlist_name is not shown, and
// switching mode can therefore change the number of rows.
std::vector<std::string> SearchIntegrated::PlaylistNames() const {
    // Plain byte order, a shorter text before its extensions.
    std::set<std::string> names(cfg_destination_playlists.items().begin(),
                                cfg_destination_playlists.items().end());
    const auto& destination = m_integrated.destination();
    if (destination.mode() == pb::DESTINATION_SPECIFIC_PLAYLIST) names.insert(destination.playlist_name());
    return {names.begin(), names.end()};
}

uint32_t SearchIntegrated::BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    const uint32_t a = first_id;
    const auto& destination = m_integrated.destination();
    const auto names = PlaylistNames();
    const uint32_t n = static_cast<uint32_t>(names.size());
    const bool specific = destination.mode() == pb::DESTINATION_SPECIFIC_PLAYLIST;
    auto& column = menu.Column(util::Tr(512, "Destination"));
    column.AddItem(a, RadioFlags(destination.mode() == pb::DESTINATION_ACTIVE_PLAYLIST),
                   util::Tr(402, "active playlist"));
    column.AddItem(a + 1, RadioFlags(destination.mode() == pb::DESTINATION_NEW_PLAYLIST),
                   util::Tr(558, "new playlist"));
    {
        auto& submenu = column.AddSubmenu(util::Tr(559, "specific playlist"), RadioFlags(specific));
        // The pattern rows shift everything after them by n. With first_id 50000 and two patterns
        // they take 50002 and 50003, "Add playlist" is 50004, "Reset" 50005 and the base starts at
        // 50009.
        for (uint32_t k = 0; k < n; ++k)
            submenu.AddItem(a + 2 + k, RadioFlags(specific && names[k] == destination.playlist_name()),
                            names[k]);
        if (n > 0) submenu.AddSeparator();
        submenu.AddItem(a + 2 + n, kItemNormal, util::Tr(449, "Add playlist"));
        submenu.AddItem(a + 3 + n, kItemNormal, util::Tr(432, "Reset"));
    }
    column.AddSeparator();
    column.AddItem(a + 4 + n, CheckFlags(destination.wipe_before_add()), util::Tr(450, "wipe before add"));
    column.AddItem(a + 5 + n, CheckFlags(destination.insert_in_front()), util::Tr(451, "insert in front"));
    column.AddItem(a + 6 + n, CheckFlags(m_integrated.skip_next()), util::Tr(468, "skip 'next' track"));
    const uint32_t next = SiteSearchEx::BuildMenu(menu, a + 7 + n, inline_lists);
    menu.Stack(util::Tr(513, "Postprocess"), util::Tr(512, "Destination"), 0);
    return next;
}

bool SearchIntegrated::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    const uint32_t a = first_id;
    // The id is decoded against the list as it is now, so it must come from a menu built since the
    // last change to the patterns or the mode.
    const auto names = PlaylistNames();
    const uint32_t n = static_cast<uint32_t>(names.size());
    // k is unsigned, so a smaller id would wrap round to a huge offset.
    if (id < a) return false;
    const uint32_t k = id - a;
    // Called just where a branch writes, so a cancelled dialog or an id of the base does not mark
    // the destination present.
    auto destination = [this] { return m_integrated.mutable_destination(); };
    if (k == 0 || k == 1) {
        destination()->set_mode(k == 0 ? pb::DESTINATION_ACTIVE_PLAYLIST : pb::DESTINATION_NEW_PLAYLIST);
        return true;
    }
    if (k >= 2 && k < 2 + n) {
        destination()->set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
        destination()->set_playlist_name(names[k - 2]);
        return true;
    }
    if (k == 2 + n) {
        auto* dialogs = InstalledDialogs();
        // The id belongs to this menu, so it counts as handled even when no dialog can be shown;
        // nothing changes then.
        if (!dialogs || !ModalDialogMayOpen()) return true;
        const auto& current = m_integrated.destination();
        const std::string initial =
            current.mode() == pb::DESTINATION_SPECIFIC_PLAYLIST ? current.playlist_name() : std::string();
        if (const auto entered =
                dialogs->Text(parent, util::Tr(449, "Add playlist"), util::Tr(595, "Pattern"), initial)) {
            destination()->set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
            destination()->set_playlist_name(*entered);
            cfg_destination_playlists.add(*entered);
        }
        return true;
    }
    if (k == 3 + n) {
        // Clears the stored patterns alone. The message keeps its current one, which PlaylistNames
        // goes on listing while the mode is specific.
        cfg_destination_playlists.clear();
        return true;
    }
    if (k == 4 + n) {
        destination()->set_wipe_before_add(!m_integrated.destination().wipe_before_add());
        return true;
    }
    if (k == 5 + n) {
        destination()->set_insert_in_front(!m_integrated.destination().insert_in_front());
        return true;
    }
    if (k == 6 + n) {
        m_integrated.set_skip_next(!m_integrated.skip_next());
        return true;
    }
    return SiteSearchEx::Command(parent, id, a + 7 + n, inline_lists);
}

void SearchIntegrated::Describe(std::string& text, bool plain) {
    const auto& destination = m_integrated.destination();
    // Only a named playlist is mentioned; the other modes add no text.
    if (destination.mode() == pb::DESTINATION_SPECIFIC_PLAYLIST)
        text += util::Tr(512, "Destination") + " " + StyleValue(destination.playlist_name(), plain) + ", ";
    SiteSearchEx::Describe(text, plain);
}

void SearchIntegrated::MakeItems(util::Url& url, util::QueryParams& params) {
    if (m_integrated.skip_next()) params.SetString("skip_next", "1");
    SiteSearchEx::MakeItems(url, params);
}

} // namespace ss
