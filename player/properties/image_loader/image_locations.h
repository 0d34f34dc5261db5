// Image locations: the kinds of location text the loader takes, their
// stamps, which queue serves them, and fetching what they name. A location
// is "trackimage://<art type>,<track path>", "stockimage://<name>",
// "embedded://<art type>,<file path>", "folderpic://<folder>", or any other
// text naming a file (a file:// path, an HTTP or HTTPS URL, ...). Prefixes
// are matched in ASCII without regard to case. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/zcl/guid.h"
#include "platform/ui/gdi/gdiplus.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service_values.h"
#include "sdk/ui/image.h"
#include "sdk/ui/image_loader.h"

namespace imaging {

// The text starts with kind (ASCII case ignored) followed by "://".
bool hasLocationKind(const char* text, const char* kind);

struct embeddedURL {
    GUID artType{};
    std::string path;
};
// The art type between "://" and the first ',' (braces optional) and the
// path after that ','. False for a text without ','.
bool parseEmbeddedURL(const char* text, embeddedURL& out);

// Stamps worked out per location text, owned by one load or one worker.
using stampMap = std::map<std::string, uint64_t>;

// The modification time (100-ns units since 1601) of the file when a local
// file system claims it, else 0. Throws the file system's errors
// (exception_io_not_found for a missing file).
uint64_t fileStampOf(const char* path);
// The stamp of a location: the map's, else the location's own, else the one
// worked out (0 for stock images and folder pictures; the file's for
// embedded pictures and files). Stores it in the map.
uint64_t locationStamp(const tlyn::imageLocation_t& location, stampMap& stamps);

// A file system claims the location's file (or folder) and calls it remote.
bool isRemoteLocation(const char* text);

// The picture the location names: a tlyn::image or a tlyn::memBlock (an
// empty block when a source has no picture). Throws whatever the fetch
// throws. Blocks. A local picture file the caller will scale to fit
// decodeFor (with no record asked for) may be decoded reduced (see
// loadPictureFor).
service_ptr openLocation(const char* text, tamberlyne_io::abort_callback& abort,
                         tlyn::imageSizeRecord_t* record, const ui::Gdiplus::DecodeFor& decodeFor = {});

// The folder picture: the first of folderPictureNames present in the folder
// (names compared lower-cased), as an image when it is a file:// item, else
// as its bytes (at most 16 MiB); an empty block when there is none.
service_ptr openFolderPicture(const char* folder, tamberlyne_io::abort_callback& abort,
                              tlyn::imageSizeRecord_t* record, const ui::Gdiplus::DecodeFor& decodeFor = {});

// The picture file at path decoded as the image factory's loadFromPath
// decodes it; with a size in decodeFor a JPEG may come out reduced (see
// ui::Gdiplus::DecodeFor), and isReduced then tells so. Throws as
// loadFromPath does. Blocks.
tlyn::image::ptr loadPictureFor(const char* path, const ui::Gdiplus::DecodeFor& decodeFor);
bool isReduced(const tlyn::image::ptr& image);
// The size of the whole picture: for a reduced decode the size its pixels
// stand for, else the image's own size. A fit is worked out from it, so that
// a thumbnail has the same size whichever way its picture was decoded.
tlyn::imageSize_t fullSizeOf(const tlyn::image::ptr& image);

// "folder" and then "cover", each with ".jpg", ".jpeg", ".jpe", ".bmp",
// ".tif", ".tiff", ".png", ".gif", ".webp", ".jxl", ".heic", ".avif".
const std::vector<std::string>& folderPictureNameList();

// The read limit for remote files and non-file:// folder pictures.
inline constexpr std::size_t maxRemoteImageSize = 16777216;

} // namespace imaging
