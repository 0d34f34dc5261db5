// What the album maker keeps between runs: the last search with its
// releases, texts, list state and corrected tracks (for the item it was made
// for), and the layout of its releases list. Main thread.
#pragma once

#include <string>
#include <vector>

#include "plugins/video/feeds/messages/list_state.h"
#include "plugins/video/feeds/messages/release_db.pb.h"

namespace zu::album {

class MakerState {
public:
    // paths: the stored search and the releases list's layout; the files of
    // the plug-in's profile folder when empty.
    explicit MakerState(std::string search_path = {}, std::string columns_path = {});

    // Takes the stored search when it was made for item (its item URL text)
    // and the file parses. True when it was taken.
    bool Restore(const std::string& item);
    // A new search: the whole result cleared, the texts and the item kept.
    void BeginSearch(const std::string& item, const std::string& artist, const std::string& album,
                     const std::string& query);
    release_db::SearchResult& result() { return m_result; }

    // The maker closes: the result and its list state are written, and the
    // item becomes the remembered one. Only a run that searched or restored
    // writes, so that opening the maker on another item and closing it does
    // not replace the search and edits kept for the first. False when
    // nothing was written.
    bool Close(const lvctrl::State& list_state);

    // The releases list's columns at the screen's dpi: the stored layout
    // over the default table.
    std::vector<messages::LcsColumn> Columns(int dpi) const;
    bool StoreColumns(const std::vector<messages::LcsColumn>& columns, int dpi) const;
    // The default table, for "Reset".
    static std::vector<messages::LcsColumn> DefaultColumns();

private:
    std::string m_searchPath, m_columnsPath;
    std::string m_item;
    bool m_owned = false;
    release_db::SearchResult m_result;
};

} // namespace zu::album
