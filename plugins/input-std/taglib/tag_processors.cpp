/*
 * Reads, writes and removes tags in a player file, using TagLib to parse and render while the file
 * itself is reached through the player's file object. ID3v2 sits at the start, so writing it
 * shifts the audio; APEv2 and ID3v1 sit at the end and are cut off and appended anew. Readers
 * collect into a separate record and hand it to the caller's info only once parsing is done, so an
 * exception on the way leaves info as it was. FLAC tags are left to TagLib's own file class, which
 * rewrites them in place through the same stream.
 */
#include "plugins/input-std/tag_processors.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/xiphcomment.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>

#include <cstring>
#include <string>

#include "plugins/input-std/taglib/tag_fields.h"
#include "plugins/input-std/taglib/taglib_stream.h"
#include "sdk/filesystem/id3v2_strip.h"

namespace input_std {

using tamberlyne_io::file_ptr;
using tamberlyne_io::t_filesize;

namespace {

// An ID3v1 tag has this fixed size and ends at the last byte of the file, so its position follows
// from the file size alone.
constexpr unsigned id3v1_size = 128;
constexpr unsigned ape_footer_size = 32;

// Where the trailing tags lie; -1 for a tag that is not there.
struct trailing_layout {
    t_filesize size = 0;
    int64_t id3v1 = -1;
    int64_t ape_start = -1;  // the whole APEv2 tag, header included
    int64_t ape_footer = -1; // its 32-byte footer
    // An APEv2 tag lies before an ID3v1 tag, so its start is where the tags begin when both exist.
    // The result is -1 when there is neither.
    int64_t start() const { return ape_start >= 0 ? ape_start : id3v1; }
};

TagLib::ByteVector read_block(const file_ptr& file, t_filesize position, unsigned n, abort_callback& abort) {
    TagLib::ByteVector block(n, '\0');
    file->seek(position, abort);
    file->read_object(block.data(), n, abort);
    return block;
}

// ID3v1 is looked for first because it decides where an APEv2 tag would end. In a 1000-byte file
// with ID3v1 at 872, the APEv2 footer is expected at 840; if it states a complete size of 200,
// that tag starts at 672.
trailing_layout locate_trailing(const file_ptr& file, abort_callback& abort) {
    trailing_layout layout;
    layout.size = file->get_size_ex(abort);
    if (layout.size >= id3v1_size &&
        read_block(file, layout.size - id3v1_size, 3, abort) == TagLib::ByteVector("TAG", 3))
        layout.id3v1 = static_cast<int64_t>(layout.size - id3v1_size);
    const t_filesize ape_end = layout.id3v1 >= 0 ? t_filesize(layout.id3v1) : layout.size;
    if (ape_end >= ape_footer_size) {
        const TagLib::ByteVector footer_bytes =
            read_block(file, ape_end - ape_footer_size, ape_footer_size, abort);
        if (footer_bytes.startsWith("APETAGEX")) {
            const TagLib::APE::Footer footer(footer_bytes);
            const t_filesize complete = footer.completeTagSize();
            // The size comes from the file and may be anything. Beyond ape_end it would put the
            // start before the beginning of the file, so such a footer counts as no tag.
            if (complete >= ape_footer_size && complete <= ape_end) {
                layout.ape_footer = static_cast<int64_t>(ape_end - ape_footer_size);
                layout.ape_start = static_cast<int64_t>(ape_end - complete);
            }
        }
    }
    return layout;
}

// The size of the ID3v2 tag at the start, header and footer included; 0 when
// there is none.
t_filesize id3v2_size(const file_ptr& file) {
    return tamberlyne_io::id3v2_tag_size_at(file.get_ptr(), 0);
}

// Drops everything from position on and leaves the file positioned at its new end.
void cut_at(const file_ptr& file, t_filesize position, abort_callback& abort) {
    file->resize(position, abort);
    file->seek(position, abort);
}

} // namespace

// ---- ID3v2 ----

bool tag_processor_id3v2_impl::read_ex(const file_ptr& file, file_info& info, abort_callback& abort) {
    // False means there is no tag, and info has not been touched.
    if (id3v2_size(file) == 0) return false;
    // The raw file only points at the stream, and the tag reads through both, so they are declared
    // in this order and outlive it.
    taglib_stream stream(file, abort);
    taglib_raw_file raw(&stream);
    const TagLib::ID3v2::Tag tag(&raw, 0);
    file_info_impl found;
    id3v2_to_info(tag, found);
    // An empty tag names no type, so that a reader sees it as holding nothing.
    if (found.count_meta_fields() > 0 || found.load_replaygain() != replaygain_record{})
        found.replace_info_field("tagtype", "id3v2");
    file_info::take_tag_fields(info, found);
    return true;
}

void tag_processor_id3v2_impl::read(const file_ptr& file, file_info& info, abort_callback& abort) {
    if (!read_ex(file, info, abort)) throw tamberlyne_io::exception_io_data("No ID3v2 tag");
}

void tag_processor_id3v2_impl::write(tag_write_callback& callback, const file_ptr& file,
                                     const file_info& info, abort_callback& abort) {
    TagLib::ID3v2::Tag tag;
    info_to_id3v2(info, tag);
    // With nothing to store, the old tag is removed rather than replaced by one without frames.
    if (tag.isEmpty() && info.load_replaygain() == replaygain_record{}) {
        tag_processor::remove_id3v2(callback, file, abort);
        return;
    }
    const TagLib::ByteVector data = tag.render();
    // The old size is the range to replace at offset 0. With 2048 old bytes and 4096 new ones the
    // audio moves back by 2048; with no old tag the size is 0 and the data is purely inserted.
    const t_filesize old_size = id3v2_size(file);
    taglib_stream stream(file, abort);
    stream.insert(data, 0, static_cast<unsigned long>(old_size));
}

// ---- APEv2 and ID3v1 ----

int64_t tag_processor_trailing_impl::read_ex(const file_ptr& file, file_info& info, abort_callback& abort) {
    // The result is the offset where the trailing tags begin, or -1 with info unchanged when there
    // are none.
    const trailing_layout layout = locate_trailing(file, abort);
    if (layout.start() < 0) return -1;
    taglib_stream stream(file, abort);
    taglib_raw_file raw(&stream);
    file_info_impl found;
    std::string types;
    if (layout.ape_footer >= 0) {
        // TagLib's APEv2 constructor wants the position of the footer, not the start of the tag,
        // which is why the layout keeps both.
        const TagLib::APE::Tag tag(&raw, static_cast<long>(layout.ape_footer));
        ape_to_info(tag, found);
        types = "apev2";
    }
    if (layout.id3v1 >= 0) {
        // ID3v1 holds a cut-down copy; the APEv2 tag, when there, has it all.
        if (layout.ape_footer < 0) {
            const TagLib::ID3v1::Tag tag(&raw, static_cast<long>(layout.id3v1));
            id3v1_to_info(tag, found);
        }
        // A file with both tags reports "apev2|id3v1", even though the fields came from APEv2
        // alone.
        types += types.empty() ? "id3v1" : "|id3v1";
    }
    found.replace_info_field("tagtype", types.c_str());
    file_info::take_tag_fields(info, found);
    return layout.start();
}

void tag_processor_trailing_impl::read(const file_ptr& file, file_info& info, t_filesize& tag_offset,
                                       abort_callback& abort) {
    const int64_t offset = read_ex(file, info, abort);
    // The check precedes the cast, since -1 would become a huge unsigned offset.
    if (offset < 0) throw tamberlyne_io::exception_io_data("No APEv2 or ID3v1 tag");
    tag_offset = static_cast<t_filesize>(offset);
}

void tag_processor_trailing_impl::remove(const file_ptr& file, abort_callback& abort) {
    // Both tags go in one cut, because the start covers whichever comes first.
    const trailing_layout layout = locate_trailing(file, abort);
    if (layout.start() >= 0) cut_at(file, static_cast<t_filesize>(layout.start()), abort);
}

void tag_processor_trailing_impl::write(const file_ptr& file, const file_info& info, unsigned flags,
                                        abort_callback& abort) {
    // Old tags go first whatever the flags say, so a call with neither flag only removes them.
    remove(file, abort);
    const t_filesize end = file->get_size_ex(abort);
    // When nothing was removed, the position is still where the search for tags left it, so the
    // seek to the end is needed before appending.
    file->seek(end, abort);
    if (flags & flag_apev2) {
        TagLib::APE::Tag tag;
        info_to_ape(info, tag);
        const TagLib::ByteVector data = tag.render();
        file->write(data.data(), data.size(), abort);
    }
    // ID3v1 has to come after APEv2: locate_trailing expects it in the last 128 bytes and looks
    // for the APEv2 footer right before it.
    if (flags & flag_id3v1) {
        TagLib::ID3v1::Tag tag;
        info_to_id3v1(info, tag);
        const TagLib::ByteVector data = tag.render();
        file->write(data.data(), data.size(), abort);
    }
}

// ---- FLAC ----

void tag_processor_flac_impl::write(const file_ptr& file, const file_info& info, abort_callback& abort) {
    taglib_stream stream(file, abort);
    // The false skips reading the audio properties, which writing tags does not need.
    TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!flac.isValid()) throw tamberlyne_io::exception_io_data("Not a FLAC file");
    // The true creates a comment block when the file has none, so the pointer can be dereferenced.
    // Nothing reaches the file until save.
    info_to_xiph(info, *flac.xiphComment(true));
    if (!flac.save()) throw tamberlyne_io::exception_io("Could not write the FLAC tags");
}

} // namespace input_std
