// zu::feed::Loader, the playlist loader of the plug-in's items: a "zu+" item
// URL or a web page of a video site becomes exactly one playlist entry, the
// item itself or the feed the page stands for. Before the entry is made the
// location's "tlynx_" overrides move into the item's cached metadata; a page
// that the analysis finds to be a feed is replaced by the feed's item, with
// the location's feed parameters carried over.
//
// zu::feed::CreateItemHandle makes one entry: the handle, and the
// information read through the plug-in's input of the item's kind from its
// cached file.
//
// Threads: the loader keeps no state between calls and runs on whatever
// thread the player loads locations on (usually a job's worker); every
// operation blocks and takes the job's abort token.
#pragma once

#include <string>

#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/tasks/item_info.h"
#include "sdk/playlist/playlist_loader.h"

namespace sa {
class SiteAnalysis;
}

namespace zu::feed {

// Makes the entry of item and hands it to callback (entry type
// entry_from_playlist). cached: the item's cached file to read information
// from (may be empty: then no information is read). skipAnalysis and
// analyzeUnsupported become the reading path's instruction keys. Information
// that cannot be read is logged and the entry reported without it; throws
// deridod_sdk::ExceptionFeedRedirect when the item is a feed's page, and
// exception_io_unsupported_format unless analyzeUnsupported.
void CreateItemHandle(const ItemInfo& item, bool skipAnalysis, bool analyzeUnsupported,
                      const tamberlyne_io::file_ptr& cached, playlist_loader_callback& callback,
                      tamberlyne_io::abort_callback& abort);

// Moves the "tlynx_" overrides of item's URL (and the older
// "wexozu_alt_length") into the item's cached file and leaves item without
// them; file holds the item's cached state afterwards. Throws
// exception_io_no_handler_for_path when the URL is invalid without them.
void PreprocessUrl(ItemInfo& item, zu::fs::File& file, tamberlyne_io::abort_callback& abort);

class Loader : public playlist_loader {
public:
    // See the file's comment. Not the plug-in's location:
    // exception_io_unsupported_format (the player tries its other loaders);
    // no URL: exception_io_invalid_path_syntax; a feed carrying "tlyn_"
    // overrides: exception_io_denied; any other failure while making the
    // entry: exception_io_not_found with its message, which ends the
    // player's search. f is not used.
    void open(const char* path, const tamberlyne_io::file_ptr& f, playlist_loader_callback& callback,
              tamberlyne_io::abort_callback& abort) override;
    // zcl::exception_not_implemented.
    void write(const char* path, const tamberlyne_io::file_ptr& f, const metadb_handle_list_t& handles,
               tamberlyne_io::abort_callback& abort) override;
    // Chosen by content type only.
    const char* get_extension() override { return ""; }
    bool can_write() override { return false; }
    // Web pages ("text/html…") and the item content types.
    bool is_our_content_type(const char* type) override;
    bool is_associatable() override { return false; }

    // Tests: the analysis that reads a redirect's feed (the registered one
    // when null).
    sa::SiteAnalysis* analysis = nullptr;

private:
    // The feed's item and its refreshed cached file.
    void AnalyzeFeedUrl(const std::string& url, ItemInfo& feed, zu::fs::File& file,
                        tamberlyne_io::abort_callback& abort);
};

} // namespace zu::feed
