// Image locations: kinds, stamps, queues and fetching.
#include "player/properties/image_loader/image_locations.h"

#include <cstring>

#include "foundation/zcl/containers/list.h"
#include "foundation/zcl/format.h"
#include "platform/shared/text.h"
#include "player/properties/images/image_win.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/filesystem_item.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/album_art_manager.h"

namespace imaging {

namespace fs = tamberlyne_io;

namespace {

const char* restOf(const char* text) {
    const char* sep = std::strstr(text, "://");
    return sep ? sep + 3 : text;
}

// Bytes of a file read whole, up to limit; a longer file raises the
// whole-file read's exception_io_data.
tlyn::memBlock::ptr readWhole(const char* path, std::size_t limit, fs::abort_callback& abort) {
    fs::mem_block_container_impl bytes;
    zcl::stringLite contentType;
    fs::filesystem::g_read_whole_file(path, bytes, contentType, limit, abort);
    return tlyn::makeMemBlock(std::move(bytes.m_data));
}

// One GUID as a read-only list.
class oneGuid final : public zcl::list_base_const_t<GUID> {
public:
    explicit oneGuid(const GUID& g) : m_guid(g) {}
    std::size_t get_count() const override { return 1; }
    // The index is ignored, as the list has a single item.
    void get_item(GUID& out, std::size_t) const override { out = m_guid; }

private:
    GUID m_guid;
};

// The same one-item list for a track handle.
class oneHandle final : public zcl::list_base_const_t<metadb_handle_ptr> {
public:
    explicit oneHandle(metadb_handle_ptr h) : m_handle(std::move(h)) {}
    std::size_t get_count() const override { return 1; }
    void get_item(metadb_handle_ptr& out, std::size_t) const override { out = m_handle; }

private:
    metadb_handle_ptr m_handle;
};

service_ptr openTrackImage(const char* text, fs::abort_callback& abort, tlyn::imageSizeRecord_t* record) {
    const char* rest = restOf(text);
    const char* comma = std::strchr(rest, ',');
    if (!comma) throw fs::exception_io_not_found();
    // No manager is registered in a program without album-art search: the
    // location then has no picture.
    service_ptr found;
    if (!std_api_try_get(found, album_art_manager_v2::class_guid)) return {};
    service_ptr_t<album_art_manager_v3> manager;
    service_query_forced(manager, found);
    const GUID type = zcl::text_to_guid(std::string(rest, comma).c_str());
    const metadb_handle_ptr track = metadb::get()->handle_create(comma + 1, 0);
    // Both one-item lists are temporaries that live until this statement ends.
    service_ptr_t<album_art_extractor_instance_v2> reader =
        manager->open(oneHandle(track), oneGuid(type), nullptr, abort);
    tlyn::memBlock::ptr data = reader->query(type, abort);
    // The art is decoded here, so loadWithCache gets a picture and not a memory block, and writes
    // no full-size cache file for it.
    return tlyn::imageFactory::get()->loadFromDataEx(data, tlyn::string::ptr(), record);
}

} // namespace

bool hasLocationKind(const char* text, const char* kind) {
    const std::size_t n = std::strlen(kind);
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kind[i]) return false;
    }
    return std::strncmp(text + n, "://", 3) == 0;
}

// Splits at the first comma after "://", so later commas stay in the path. Without a comma it
// returns false and leaves out untouched.
bool parseEmbeddedURL(const char* text, embeddedURL& out) {
    const char* rest = restOf(text);
    const char* comma = std::strchr(rest, ',');
    if (!comma) return false;
    out.artType = zcl::text_to_guid(std::string(rest, comma).c_str());
    out.path = comma + 1;
    return true;
}

// 0 means no stamp: no file system claims the path, the path is remote and is not asked, or the
// file has no valid time. imageCacheName then leaves the stamp out. An error from get_stats
// reaches the caller, and loadWithCache turns it into no picture.
uint64_t fileStampOf(const char* path) {
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface(path);
    if (owner.is_empty() || owner->is_remote(path)) return 0;
    fs::t_filestats stats;
    bool writable = false;
    owner->get_stats(path, stats, writable, fs::g_abort_dummy);
    return stats.m_timestamp == fs::filetimestamp_invalid ? 0 : uint64_t(stats.m_timestamp);
}

// A stamp already in the map wins over the one in the location, and that one over the file's time.
// queueMain keeps one map until its queue runs dry, so requests for one location in a burst share
// a stamp and thus a cache file.
uint64_t locationStamp(const tlyn::imageLocation_t& location, stampMap& stamps) {
    const char* text = location.location->c_str();
    auto it = stamps.find(text);
    // A stored 0 does not count as an answer; the stamp is worked out again.
    if (it != stamps.end() && it->second != 0) return it->second;
    uint64_t stamp = location.stamp;
    if (stamp == 0) {
        if (hasLocationKind(text, "stockimage") || hasLocationKind(text, "folderpic")) {
            stamp = 0;
        } else if (hasLocationKind(text, "embedded")) {
            embeddedURL parsed;
            // A location without ',' names no file: it has no picture.
            if (!parseEmbeddedURL(text, parsed)) throw fs::exception_io_not_found();
            // The stamp is that of the file holding the art, so a file with a new modification
            // time gets a new cache name.
            stamp = fileStampOf(parsed.path.c_str());
        } else {
            stamp = fileStampOf(text);
        }
    }
    // Reached only without an exception, so a failed look-up is not remembered.
    stamps[text] = stamp;
    return stamp;
}

// Decides which queue beginLoad uses, judged by the file or folder behind the location and not by
// its outer prefix. A path no file system claims counts as local.
bool isRemoteLocation(const char* text) {
    std::string path;
    embeddedURL parsed;
    if (hasLocationKind(text, "embedded") && parseEmbeddedURL(text, parsed))
        path = parsed.path;
    else if (hasLocationKind(text, "folderpic"))
        path = restOf(text);
    else
        path = text;
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface(path.c_str());
    return owner.is_valid() && owner->is_remote(path.c_str());
}

namespace {

// A reduced decode is ruled out when a size record is wanted, because loadPictureFor has no way to
// fill one.
bool sized(const ui::Gdiplus::DecodeFor& decodeFor, const tlyn::imageSizeRecord_t* record) {
    return decodeFor.width > 0 && decodeFor.height > 0 && !record;
}

} // namespace

// Makes the imageWin directly so that the decode size can be handed to load(). The pixels may be
// fewer than the file holds, so callers that need the real size use fullSizeOf.
tlyn::image::ptr loadPictureFor(const char* path, const ui::Gdiplus::DecodeFor& decodeFor) {
    service_ptr_t<imageWin> image =
        new service_impl_t<imageWin>(tlyn::memBlock::ptr(), tlyn::makeString(path));
    image->load(decodeFor);
    return image;
}

// False for null and for images of another class. loadWithCache relies on it to save a reduced
// picture as PNG instead of copying the full-size file.
bool isReduced(const tlyn::image::ptr& image) {
    const auto* own = dynamic_cast<const imageWin*>(image.get_ptr());
    return own && own->reduced();
}

// The size before any reduced decode, so that a fit is worked out from the original proportions. A
// 3000x2000 picture decoded at 750x500 reports 3000x2000, and a 600x600 request becomes 600x400.
// The image must not be null.
tlyn::imageSize_t fullSizeOf(const tlyn::image::ptr& image) {
    const auto* own = dynamic_cast<const imageWin*>(image.get_ptr());
    if (own && own->reduced() && own->scaledFrom().width > 0) return own->scaledFrom();
    return image->size();
}

// The result is either a picture or a memory block, and loadWithCache treats them differently: a
// block is written to the cache as the full-size file and decoded from there, a picture is used as
// it is.
service_ptr openLocation(const char* text, fs::abort_callback& abort, tlyn::imageSizeRecord_t* record,
                         const ui::Gdiplus::DecodeFor& decodeFor) {
    if (hasLocationKind(text, "trackimage")) return openTrackImage(text, abort, record);
    if (hasLocationKind(text, "stockimage"))
        return tlyn::imageFactory::get()->loadStockEx(restOf(text), record);
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface(text);
    // This test comes before the embedded and folder kinds, so a text its own file system calls
    // remote is read whole, whatever its prefix.
    if (owner.is_valid() && owner->is_remote(text)) return readWhole(text, maxRemoteImageSize, abort);
    if (hasLocationKind(text, "embedded")) {
        embeddedURL parsed;
        if (!parseEmbeddedURL(text, parsed)) throw fs::exception_io_not_found();
        service_ptr_t<album_art_extractor_instance> extractor =
            album_art_extractor_open(parsed.path.c_str(), fs::file_ptr(), abort);
        return extractor->query(parsed.artType, abort);
    }
    if (hasLocationKind(text, "folderpic")) return openFolderPicture(restOf(text), abort, record, decodeFor);
    if (sized(decodeFor, record)) {
        // loadPictureFor takes no abort callback, so this is the last point at which the load can
        // be stopped.
        fs::throw_exception_aborted(abort);
        return loadPictureFor(text, decodeFor);
    }
    return tlyn::imageFactory::get()->loadFromPathEx(text, abort, record);
}

// Lists the folder once and picks by the order of folderPictureNameList, not by the order of the
// listing. With "Cover.jpg" and "folder.png" present, "folder.png" wins, as each "folder" name
// comes before the first "cover" name.
service_ptr openFolderPicture(const char* folder, fs::abort_callback& abort, tlyn::imageSizeRecord_t* record,
                              const ui::Gdiplus::DecodeFor& decodeFor) {
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface_checked(folder);
    service_ptr_t<fs::filesystem_v3> v3;
    if (!owner->service_query_t(v3)) throw fs::exception_io_not_found();
    fs::fsItemFolder::ptr item = v3->make_item_folder(folder, abort);
    if (item.is_empty()) throw fs::exception_io_not_found();
    const tlyn::array::ptr contents = item->listContents(fs::listMode_files, abort);
    std::map<std::string, fs::fsItemBase::ptr> byName;
    for (std::size_t i = 0, n = contents->count(); i < n; ++i) {
        fs::fsItemBase::ptr child = contents->item_t<fs::fsItemBase>(i);
        // Lowercase keys make the match ignore case. Of two names that differ only in case, the
        // one listed last stays.
        byName[uStringLower(child->shortName()->c_str())] = child;
    }
    for (const std::string& name : folderPictureNameList()) {
        auto it = byName.find(name);
        if (it == byName.end()) continue;
        const tlyn::string::ptr path = it->second->canonicalPath();
        if (std::strncmp(path->c_str(), "file://", 7) == 0 && sized(decodeFor, record))
            return loadPictureFor(path->c_str(), decodeFor);
        if (std::strncmp(path->c_str(), "file://", 7) == 0)
            return tlyn::imageFactory::get()->loadFromItemEx(it->second.get_ptr(), abort, record);
        return readWhole(path->c_str(), maxRemoteImageSize, abort);
    }
    // An empty block, not null: loadWithCache stores it as an empty file, and later loads that
    // find this file return at once without listing the folder. A null result would not be stored.
    return tlyn::makeMemBlock(nullptr, 0);
}

// Built once, on the first call, and shared from then on. The order is the priority: 12 extensions
// for "folder", then the same 12 for "cover". The names must stay lowercase, because
// openFolderPicture looks them up among lowercase keys.
const std::vector<std::string>& folderPictureNameList() {
    static const std::vector<std::string> names = [] {
        static const char* const extensions[] = {"jpg", "jpeg", "jpe",  "bmp", "tif",  "tiff",
                                                 "png", "gif",  "webp", "jxl", "heic", "avif"};
        std::vector<std::string> out;
        for (const char* stem : {"folder", "cover"})
            for (const char* extension : extensions)
                out.push_back(std::string(stem) + "." + extension);
        return out;
    }();
    return names;
}

} // namespace imaging
