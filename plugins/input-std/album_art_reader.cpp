// Embedded pictures of FLAC and MP3 files.
#include "plugins/input-std/album_art_reader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <map>
#include <vector>

#include "plugins/input-std/taglib_stream.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/exceptions.h"

namespace input_std {

namespace fs = tamberlyne_io;

namespace {

// Picks TagLib's FLAC or MPEG parser by the path's extension and gathers the embedded pictures in
// memory by kind. open() reads them in one go and hands back an instance whose queries need no
// further file access. The comparison here lowers ASCII letters of the first argument alone, so
// the wanted extension must be given in lower case; "FLAC" matches "flac", while "fla" does not.
bool extensionIs(const char* extension, const char* wanted) {
    for (; *extension && *wanted; ++extension, ++wanted) {
        char c = *extension;
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != *wanted) return false;
    }
    return *extension == 0 && *wanted == 0;
}

// GUID has no order of its own, so the map compares raw bytes. The order means nothing; it just
// has to be consistent.
struct guidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The pictures of one file, the first of each kind.
class embedded_pictures : public album_art_extractor_instance {
public:
    // Types without a kind are dropped, and so are later pictures of a kind already held: types 1
    // and 2 are both icons, so the second of them is ignored.
    void add(int type, const TagLib::ByteVector& data) {
        GUID kind;
        if (!album_art_kind_of_picture_type(type, kind) || m_pictures.count(kind)) return;
        m_pictures[kind] = tlyn::makeMemBlock(data.data(), data.size());
    }
    // A missing kind is reported by exception, not by a null pointer.
    tlyn::memBlock::ptr query(const GUID& what, fs::abort_callback&) override {
        auto it = m_pictures.find(what);
        if (it == m_pictures.end()) throw exception_album_art_not_found();
        return it->second;
    }

private:
    std::map<GUID, tlyn::memBlock::ptr, guidLess> m_pictures;
};

} // namespace

// Leaves kind untouched when it returns false, so callers must test the result first.
bool album_art_kind_of_picture_type(int type, GUID& kind) {
    switch (type) {
    case 3:
        kind = album_art_ids::cover_front;
        return true;
    case 4:
        kind = album_art_ids::cover_back;
        return true;
    case 8:
        kind = album_art_ids::artist;
        return true;
    case 6:
        kind = album_art_ids::disc;
        return true;
    case 1:
    case 2:
        kind = album_art_ids::icon;
        return true;
    default:
        return false;
    }
}

bool album_art_reader_service::is_our_path(const char*, const char* extension) {
    return extensionIs(extension, "flac") || extensionIs(extension, "mp3");
}

service_ptr_t<album_art_extractor_instance>
album_art_reader_service::open(fs::file_ptr hint, const char* path, fs::abort_callback& abort) {
    fs::file_ptr file = hint;
    if (file.is_empty()) fs::filesystem::g_open(file, path, fs::open_mode_read, abort);
    // Must outlive the TagLib file objects below, which read through its address.
    taglib_stream stream(file, abort);
    service_ptr_t<embedded_pictures> pictures = new service_impl_t<embedded_pictures>();
    const zcl::stringLite extension = fs::filesystem::g_get_extension(path);
    if (extensionIs(extension.c_str(), "flac")) {
        // The last argument turns off reading of audio properties, which pictures don't need.
        TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!flac.isValid()) throw fs::exception_io_data();
        for (TagLib::FLAC::Picture* picture : flac.pictureList())
            pictures->add(int(picture->type()), picture->data());
    } else {
        TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!mpeg.isValid()) throw fs::exception_io_data();
        // With false, TagLib returns null for a file without an ID3v2 tag instead of creating an
        // empty one.
        if (TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(false)) {
            for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"])
                if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                    pictures->add(int(apic->type()), apic->picture());
        }
    }
    // A valid file without pictures gives an empty instance; the query then throws, not open().
    return pictures;
}

GUID album_art_reader_service::get_guid() {
    return {0x5E2C4A71, 0x0B9D, 0x4F3E, {0x9A, 0x61, 0x27, 0xD4, 0x8C, 0x13, 0xB5, 0x02}};
}

} // namespace input_std
