/*
 * Holds one release search in memory and moves it to and from its stored file. Restore and
 * BeginSearch set the result, the item and the owned flag together, and Close writes only when
 * that flag is set. The item's name is kept in the page settings, not with the search file, and
 * Restore hands both to the reader for matching. Column layouts use a file of their own and touch
 * none of this state.
 */
#include "plugins/video/album/maker/maker_state.h"

#include <utility>

#include "plugins/video/feeds/messages/album_results.h"
#include "plugins/video/feeds/messages/stored_message.h"
#include "plugins/video/feeds/settings/page_settings.h"

namespace zu::album {

MakerState::MakerState(std::string search_path, std::string columns_path)
    : m_searchPath(search_path.empty() ? messages::AlbumDataFile() : std::move(search_path)),
      m_columnsPath(columns_path.empty() ? messages::ProfileFilePath("make_album_state.bin")
                                         : std::move(columns_path)) {}

bool MakerState::Restore(const std::string& item) {
    // The file is read into a local, so a refused restore leaves the current result, item and flag
    // as they were.
    release_db::SearchResult stored;
    if (!messages::RestoreAlbumData(m_searchPath, page_settings::album_maker_last_item.get(), item, stored))
        return false;
    m_result = std::move(stored);
    m_item = item;
    m_owned = true;
    return true;
}

void MakerState::BeginSearch(const std::string& item, const std::string& artist, const std::string& album,
                             const std::string& query) {
    m_result.Clear();
    m_result.set_artist(artist);
    m_result.set_album(album);
    m_result.set_query(query);
    m_item = item;
    m_owned = true;
}

bool MakerState::Close(const lvctrl::State& list_state) {
    if (!m_owned) return false;
    *m_result.mutable_releases_view() = list_state;
    // The settings follow the file, so a failed save leaves the remembered item unchanged.
    if (!messages::SaveAlbumData(m_searchPath, m_result)) return false;
    page_settings::album_maker_last_item.set(m_item);
    return true;
}

std::vector<messages::LcsColumn> MakerState::DefaultColumns() {
    return {page_settings::release_list_columns.begin(), page_settings::release_list_columns.end()};
}

std::vector<messages::LcsColumn> MakerState::Columns(int dpi) const {
    return messages::LoadColumnsFile(m_columnsPath, DefaultColumns(), dpi);
}

bool MakerState::StoreColumns(const std::vector<messages::LcsColumn>& columns, int dpi) const {
    return messages::SaveColumnsFile(m_columnsPath, columns, dpi);
}

} // namespace zu::album
