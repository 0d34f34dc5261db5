// What the album maker keeps of a release search: the releases of the music
// metadata service's replies (XML), their tracks, and the file
// "make_album_data.2.bin" restored only for the item it was saved for.
// Pure functions apart from the file; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/feeds/messages/release_db.pb.h"

namespace messages {

// The releases of a search reply (root: the reply's document element); a
// release element without "id" gives none.
std::vector<release_db::Release> ReleasesOfReply(const util::XmlNode& root);
// Fills the tracks of release's media from the reply to its track request.
// A medium gets no more entries than the reply holds track elements.
void FillTracks(release_db::Release& release, const util::XmlNode& root);

// The list rows: one per medium of each release, as (release, medium).
std::vector<std::pair<int, int>> ReleaseRows(const release_db::SearchResult& result);

std::string AlbumDataFile();
// The stored result, only when the file parses and remembered_item (the
// album maker's last item) equals item, which is never empty.
bool RestoreAlbumData(const std::string& path, const std::string& remembered_item, const std::string& item,
                      release_db::SearchResult& result);
bool SaveAlbumData(const std::string& path, const release_db::SearchResult& result);

} // namespace messages
