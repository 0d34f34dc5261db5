// The library search: a window with a query box and the media library's
// tracks that match it as a list (Title, Artist, Album), searched again as
// the query or the library changes. Selecting rows publishes them as the
// media library's selection; Enter or a double click on the list sends the
// selected tracks to the "Library Search" playlist and activates it. The
// module offers it as library_search_ui and as Library > Search. Main thread.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "sdk/metadb/metadb.h"

namespace ui_std {

inline constexpr const char* library_search_class = "tamberlyne:search";
inline constexpr const char* library_search_title = "Library Search";
inline constexpr const char* library_search_playlist = "Library Search";
inline constexpr int library_search_query_id = 1;
inline constexpr int library_search_list_id = 2;

// The items that match the query, in the order of its SORT BY clause (the
// items' order without one); nothing for an empty query. Throws the query
// compiler's exception_parse_error for a query that does not read.
metadb_handle_list_t library_search_results(const char* query, const metadb_handle_list_t& items);

// Shows the window in front (made first when there is none, owned by owner)
// with the query in its box and its results. Throws std::runtime_error when
// the window cannot be made.
void show_library_search(const char* query, ui::HWND owner = nullptr);
// The window now; null without one.
ui::HWND library_search_window();
// Destroys the window (the module shuts down).
void close_library_search();

} // namespace ui_std
