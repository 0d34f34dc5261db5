// Embedded pictures of FLAC, MP3, Ogg and MP4 files: reading and writing.
#include "plugins/input-std/album_art_reader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "plugins/input-std/taglib/taglib_stream.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/exceptions.h"

namespace input_std {

namespace fs = tamberlyne_io;

namespace {

// Compares without regard to ASCII case, but only extension is lowered, so wanted must be given in
// lower case. Both strings must end together: "mp" does not match "mp3". Neither pointer may be
// null.
bool extensionIs(const char* extension, const char* wanted) {
    for (; *extension && *wanted; ++extension, ++wanted) {
        char c = *extension;
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != *wanted) return false;
    }
    return *extension == 0 && *wanted == 0;
}

// Orders GUIDs by their raw bytes. The order has no meaning beyond giving std::map a consistent
// key.
struct guidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The pictures of one file, the first of each kind.
class embedded_pictures : public album_art_extractor_instance {
public:
    // Picture types without a kind are dropped, and so is a second picture of a kind already held.
    // The order of the calls therefore decides which picture wins.
    void add(int type, const TagLib::ByteVector& data) {
        GUID kind;
        if (!album_art_kind_of_picture_type(type, kind) || m_pictures.count(kind)) return;
        m_pictures[kind] = tlyn::makeMemBlock(data.data(), data.size());
    }
    // A missing kind is reported by an exception, not by a null block.
    tlyn::memBlock::ptr query(const GUID& what, fs::abort_callback&) override {
        auto it = m_pictures.find(what);
        if (it == m_pictures.end()) throw exception_album_art_not_found();
        return it->second;
    }

private:
    std::map<GUID, tlyn::memBlock::ptr, guidLess> m_pictures;
};

// The picture type number a kind is written with.
int picture_type_of_kind(const GUID& kind) {
    // The inverse of album_art_kind_of_picture_type, except that types 1 and 2 both read as icon
    // and an icon is written as 1. A change to one mapping needs the matching change in the other,
    // or a written picture would not be found again.
    if (kind == album_art_ids::cover_front) return 3;
    if (kind == album_art_ids::cover_back) return 4;
    if (kind == album_art_ids::artist) return 8;
    if (kind == album_art_ids::disc) return 6;
    if (kind == album_art_ids::icon) return 1;
    return 0; // other
}

// Judges by the leading bytes, with the length tested before each comparison. Data it does not
// recognise gets the bare "image/" and is not refused.
const char* mime_of_picture(const tlyn::memBlock::ptr& data) {
    const auto* p = static_cast<const unsigned char*>(data->data());
    const std::size_t n = data->size();
    if (n >= 8 && std::memcmp(p, "\x89PNG", 4) == 0) return "image/png";
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8) return "image/jpeg";
    if (n >= 6 && std::memcmp(p, "GIF8", 4) == 0) return "image/gif";
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0) return "image/webp";
    return "image/";
}

enum class picture_container { flac, mp3, ogg, mp4 };

// Must accept only extensions whose container the reader can parse as well, because the writer
// reads the file through it first. On false, out is not set.
bool container_of(const char* extension, picture_container& out) {
    if (extensionIs(extension, "flac"))
        out = picture_container::flac;
    else if (extensionIs(extension, "mp3"))
        out = picture_container::mp3;
    else if (extensionIs(extension, "opus") || extensionIs(extension, "ogg"))
        out = picture_container::ogg;
    else if (extensionIs(extension, "m4a") || extensionIs(extension, "mp4"))
        out = picture_container::mp4;
    else
        return false;
    return true;
}

// Compares by kind and not by number, so types 1 and 2 both match icon. A type without a kind,
// such as 0, matches nothing, and replacing a kind leaves such a picture in place.
bool same_kind(int type, const GUID& kind) {
    GUID existing;
    return album_art_kind_of_picture_type(type, existing) && existing == kind;
}

TagLib::ByteVector bytes_of(const tlyn::memBlock::ptr& data) {
    return TagLib::ByteVector(static_cast<const char*>(data->data()), unsigned(data->size()));
}

// Returns a raw pointer that the caller must hand to addPicture, which takes ownership. Used for
// FLAC blocks and for Ogg comments, which share the picture class.
TagLib::FLAC::Picture* new_flac_picture(const GUID& kind, const tlyn::memBlock::ptr& data) {
    auto* picture = new TagLib::FLAC::Picture();
    picture->setType(TagLib::FLAC::Picture::Type(picture_type_of_kind(kind)));
    picture->setMimeType(mime_of_picture(data));
    picture->setData(bytes_of(data));
    return picture;
}

// The changes of one edit: every kind either replaced by a picture or
// removed (null), after all pictures went when removeAll is set.
struct picture_changes {
    // A kind that is not in the map stays as it is in the file, a null block means remove it, and
    // any other block replaces it.
    std::map<GUID, tlyn::memBlock::ptr, guidLess> kinds;
    bool removeAll = false;
};

// Applies the changes in the order picture_changes demands: first the removal of all, then each
// kind. The old pictures of a kind go before the new one is added, since the loop would otherwise
// remove the new one too.
void commit_flac(taglib_stream& stream, const picture_changes& changes) {
    TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!flac.isValid()) throw fs::exception_io_data();
    if (changes.removeAll) flac.removePictures();
    for (const auto& [kind, data] : changes.kinds) {
        // pictureList returns a list by value, so removing pictures from the file does not disturb
        // this loop. The flag true also deletes the picture.
        for (TagLib::FLAC::Picture* picture : flac.pictureList())
            if (same_kind(int(picture->type()), kind)) flac.removePicture(picture, true);
        if (data.is_valid()) flac.addPicture(new_flac_picture(kind, data));
    }
    // TagLib reports a failed save by its return value, which is turned into an exception here so
    // that the pending changes are kept.
    if (!flac.save()) throw fs::exception_io();
}

void commit_mp3(taglib_stream& stream, const picture_changes& changes) {
    TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!mpeg.isValid()) throw fs::exception_io_data();
    // The argument true creates an ID3v2 tag when the file has none, so a first picture can be
    // added.
    TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
    // A copy of the list, because removeFrame changes the tag's own list while the loop runs.
    const TagLib::ID3v2::FrameList existing = tag->frameListMap()["APIC"];
    for (TagLib::ID3v2::Frame* frame : existing) {
        // A frame that is not a parsed picture gives null here. It has no type to compare, so it
        // goes only when all pictures are removed.
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        bool drop = changes.removeAll;
        for (const auto& change : changes.kinds)
            if (apic && same_kind(int(apic->type()), change.first)) drop = true;
        if (drop) tag->removeFrame(frame, true);
    }
    for (const auto& [kind, data] : changes.kinds) {
        // A null block needs nothing more: the loop above has already dropped the frames of that
        // kind.
        if (data.is_empty()) continue;
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame();
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::Type(picture_type_of_kind(kind)));
        apic->setMimeType(mime_of_picture(data));
        apic->setPicture(bytes_of(data));
        // The tag takes ownership of the frame.
        tag->addFrame(apic);
    }
    // Only the ID3v2 tag is written; an ID3v1 or APE tag stays as it is.
    if (!mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate))
        throw fs::exception_io();
}

// Shared by Opus and Vorbis, whose pictures live in the same kind of comment block. It changes
// only the comment in memory; the caller saves.
void edit_comment(TagLib::Ogg::XiphComment& comment, const picture_changes& changes) {
    if (changes.removeAll) comment.removeAllPictures();
    for (const auto& [kind, data] : changes.kinds) {
        for (TagLib::FLAC::Picture* picture : comment.pictureList())
            if (same_kind(int(picture->type()), kind)) comment.removePicture(picture, true);
        if (data.is_valid()) comment.addPicture(new_flac_picture(kind, data));
    }
}

void commit_ogg(taglib_stream& stream, const picture_changes& changes) {
    {
        // The extension does not tell the codec, so Opus is tried first and Vorbis after it. The
        // block ends the Opus object's life before the same stream is used again.
        TagLib::Ogg::Opus::File opus(&stream, false);
        if (opus.isValid()) {
            edit_comment(*opus.tag(), changes);
            if (!opus.save()) throw fs::exception_io();
            return;
        }
    }
    // The failed Opus attempt has moved the stream, and Vorbis has to parse from the start.
    stream.seek(0);
    TagLib::Ogg::Vorbis::File vorbis(&stream, false);
    if (!vorbis.isValid()) throw fs::exception_io_data();
    edit_comment(*vorbis.tag(), changes);
    if (!vorbis.save()) throw fs::exception_io();
}

// WebP and unrecognised data both end up as Unknown, since only PNG, GIF and JPEG are mapped.
TagLib::MP4::CoverArt::Format mp4_format_of(const tlyn::memBlock::ptr& data) {
    const std::string mime = mime_of_picture(data);
    if (mime == "image/png") return TagLib::MP4::CoverArt::PNG;
    if (mime == "image/gif") return TagLib::MP4::CoverArt::GIF;
    if (mime == "image/jpeg") return TagLib::MP4::CoverArt::JPEG;
    return TagLib::MP4::CoverArt::Unknown;
}

// Looks up only the front cover among the changes, which suffices because picture_editor::set
// refuses other kinds for MP4.
void commit_mp4(taglib_stream& stream, const picture_changes& changes) {
    TagLib::MP4::File mp4(&stream, false);
    if (!mp4.isValid()) throw fs::exception_io_data();
    TagLib::MP4::Tag* tag = mp4.tag();
    if (!tag) throw fs::exception_io_data();
    if (changes.removeAll) tag->removeItem("covr");
    auto front = changes.kinds.find(album_art_ids::cover_front);
    if (front != changes.kinds.end()) {
        if (front->second.is_empty()) {
            // All covers of the file sit in the one "covr" item and all count as front covers, so
            // removing the front cover removes the whole item. Setting one likewise replaces the
            // whole list with a single cover.
            tag->removeItem("covr");
        } else {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(mp4_format_of(front->second), bytes_of(front->second)));
            tag->setItem("covr", covers);
        }
    }
    if (!mp4.save()) throw fs::exception_io();
}

// The pictures of one file and the changes waiting for commit.
class picture_editor : public album_art_editor_instance_v2 {
public:
    picture_editor(std::string path, picture_container container,
                   service_ptr_t<album_art_extractor_instance> current)
        : m_path(std::move(path)), m_container(container), m_current(std::move(current)) {}

    // Shows the state a commit would produce: a pending change of the kind comes first, then a
    // pending removal of all, and only then what the file held when it was opened.
    tlyn::memBlock::ptr query(const GUID& what, fs::abort_callback& abort) override {
        auto it = m_changes.kinds.find(what);
        if (it != m_changes.kinds.end()) {
            if (it->second.is_empty()) throw exception_album_art_not_found();
            return it->second;
        }
        if (m_changes.removeAll) throw exception_album_art_not_found();
        return m_current->query(what, abort);
    }
    // MP4 files hold front covers only: any other kind is refused.
    void set(const GUID& what, const tlyn::memBlock::ptr& data, fs::abort_callback&) override {
        if (m_container == picture_container::mp4 && what != album_art_ids::cover_front)
            throw exception_album_art_unsupported_format();
        // Nothing is written before commit, and a later set of the same kind replaces this one. A
        // null block stored here would act as a removal.
        m_changes.kinds[what] = data;
    }
    void remove(const GUID& what) override {
        fs::abort_callback_dummy never;
        // Only a picture that is there can be removed.
        query(what, never);
        // The null entry must stay in the map. Erasing the key would mean no change, and the
        // picture would stay in the file.
        m_changes.kinds[what] = tlyn::memBlock::ptr();
    }
    // Earlier pending changes are dropped as well. A set made after this call is kept and written
    // once the old pictures are gone, so the order of the calls matters.
    void remove_all() override {
        m_changes.removeAll = true;
        m_changes.kinds.clear();
    }
    // Opens the file anew by its path, for writing, and applies all pending changes through the
    // function of its container.
    void commit(fs::abort_callback& abort) override {
        // Declared before the file and the stream, so it is destroyed last and the lock outlives
        // both.
        fs::file_lock::ptr lock =
            fs::file_lock_manager::get()->acquire(m_path.c_str(), fs::file_lock_manager::lock_write, abort);
        fs::file_ptr file;
        fs::filesystem::g_open(file, m_path.c_str(), fs::open_mode_write_existing, abort);
        taglib_stream stream(file, abort);
        switch (m_container) {
        case picture_container::flac:
            commit_flac(stream, m_changes);
            break;
        case picture_container::mp3:
            commit_mp3(stream, m_changes);
            break;
        case picture_container::ogg:
            commit_ogg(stream, m_changes);
            break;
        case picture_container::mp4:
            commit_mp4(stream, m_changes);
            break;
        }
        // Reached only when nothing threw. After a failure the changes are still pending and
        // commit can be called again.
        m_changes = picture_changes();
    }

private:
    std::string m_path;
    picture_container m_container;
    service_ptr_t<album_art_extractor_instance> m_current;
    picture_changes m_changes;
};

} // namespace

// Reading and editing both use this mapping, so a picture is replaced under the same kind it was
// read as. On false, kind is left untouched, and callers must not use it.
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

// Copies the embedded pictures into an object that answers queries by kind. A file without
// pictures still opens, and each query then throws exception_album_art_not_found.
service_ptr_t<album_art_extractor_instance>
album_art_reader_service::open(fs::file_ptr hint, const char* path, fs::abort_callback& abort) {
    fs::file_ptr file = hint;
    if (file.is_empty()) fs::filesystem::g_open(file, path, fs::open_mode_read, abort);
    taglib_stream stream(file, abort);
    service_ptr_t<embedded_pictures> pictures = new service_impl_t<embedded_pictures>();
    // The extension comes from path even when a hint is given, so path must name the real file.
    // Anything not matched below is parsed as MP4; a newly accepted extension of another format
    // needs its own branch.
    const zcl::stringLite extension = fs::filesystem::g_get_extension(path);
    if (extensionIs(extension.c_str(), "flac")) {
        TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!flac.isValid()) throw fs::exception_io_data();
        for (TagLib::FLAC::Picture* picture : flac.pictureList())
            pictures->add(int(picture->type()), picture->data());
    } else if (extensionIs(extension.c_str(), "mp3")) {
        TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!mpeg.isValid()) throw fs::exception_io_data();
        // The argument false does not create a tag, so the result is null for a file without
        // ID3v2.
        if (TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(false)) {
            for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"])
                if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                    pictures->add(int(apic->type()), apic->picture());
        }
    } else if (extensionIs(extension.c_str(), "opus") || extensionIs(extension.c_str(), "ogg")) {
        // Picture comments of Opus, else of Vorbis.
        TagLib::Ogg::XiphComment* comment = nullptr;
        // Held through the base class so that one variable can own either codec's file. comment
        // points into that object, which therefore has to live until the pictures are added.
        std::unique_ptr<TagLib::File> ogg = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
        if (ogg->isValid()) {
            comment = static_cast<TagLib::Ogg::Opus::File*>(ogg.get())->tag();
        } else {
            stream.seek(0);
            ogg = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
            if (!ogg->isValid()) throw fs::exception_io_data();
            comment = static_cast<TagLib::Ogg::Vorbis::File*>(ogg.get())->tag();
        }
        if (comment)
            for (TagLib::FLAC::Picture* picture : comment->pictureList())
                pictures->add(int(picture->type()), picture->data());
    } else {
        // MP4 cover atoms carry no picture type: they are front covers.
        TagLib::MP4::File mp4(&stream, false);
        if (!mp4.isValid()) throw fs::exception_io_data();
        // An MP4 may hold several covers. All are added as type 3, so only the first is kept.
        if (TagLib::MP4::Tag* tag = mp4.tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt& cover : tag->item("covr").toCoverArtList())
                pictures->add(3, cover.data());
    }
    return pictures;
}

service_ptr_t<album_art_editor_instance> album_art_writer_service::open(fs::file_ptr hint, const char* path,
                                                                        fs::abort_callback& abort) {
    picture_container container;
    // Checked before the reader runs, because the reader would take any other extension for MP4.
    if (!container_of(fs::filesystem::g_get_extension(path).c_str(), container))
        throw exception_album_art_unsupported_format();
    service_impl_single_t<album_art_reader_service> reader;
    // The current pictures are read now, so a damaged file fails at open and not only at commit.
    // The editor uses them to answer queries for kinds that were not changed.
    service_ptr_t<album_art_extractor_instance> current = reader.open(hint, path, abort);
    return new service_impl_t<picture_editor>(path, container, current);
}

} // namespace input_std
