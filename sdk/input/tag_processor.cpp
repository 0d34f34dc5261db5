// The tag routines plug-ins compile in: choosing between the extended and the
// plain operations of the tag processors, turning "no tag" into an answer,
// joining the two places of a file into one info record, and moving the
// audio to the front when an ID3v2 tag goes away.
#include "sdk/input/tag_processor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/id3v2_strip.h"

using tamberlyne_io::file_ptr;
using tamberlyne_io::filesystem;
using tamberlyne_io::t_filesize;

namespace {

constexpr const char* tagtype_field = "tagtype";
constexpr const char* soundcheck_prefix = "Apple SoundCheck";

// The service must exist exactly once, which the checked getter enforces, so callers use the
// result without testing it for empty.
service_ptr_t<tag_processor_trailing> trailing_service() {
    return service_get_checked<tag_processor_trailing>();
}
service_ptr_t<tag_processor_id3v2> id3v2_service() {
    return service_get_checked<tag_processor_id3v2>();
}

// Matches by beginning and ignores case, so any longer field name that starts with the prefix
// counts too.
bool is_soundcheck(const char* name) {
    return zcl::utf8_prefix_nocase(name, soundcheck_prefix) != nullptr;
}

// Decides each of the four values on its own, and a value already set in base wins. With base
// holding only a track gain of -6 and from holding track -5 and album -7, the result is track -6,
// album -7.
replaygain_record fill_unset(replaygain_record base, const replaygain_record& from) {
    if (!base.is_album_gain_set()) base.album_gain = from.album_gain;
    if (!base.is_track_gain_set()) base.track_gain = from.track_gain;
    if (!base.is_album_peak_set()) base.album_peak = from.album_peak;
    if (!base.is_track_peak_set()) base.track_peak = from.track_peak;
    return base;
}

// Returns whether there was a tag. The extended service answers that directly; the plain one
// reports a missing tag as exception_io_data, which becomes false here. Other exceptions, such as
// an abort, are not caught and reach the caller.
bool read_id3v2(const file_ptr& file, file_info& info, abort_callback& abort) {
    auto service = id3v2_service();
    service_ptr_t<tag_processor_id3v2_v2> extended;
    if (service->service_query_t(extended)) return extended->read_ex(file, info, abort);
    try {
        service->read(file, info, abort);
        return true;
    } catch (const tamberlyne_io::exception_io_data&) {
        return false;
    }
}

// Returns the offset of the first trailing tag, or -1 for none, whichever service version is
// installed. An offset of 0 is therefore a found tag, and callers must compare with -1 rather than
// test for zero.
int64_t read_trailing(const file_ptr& file, file_info& info, abort_callback& abort) {
    auto service = trailing_service();
    service_ptr_t<tag_processor_trailing_v2> extended;
    if (service->service_query_t(extended)) return extended->read_ex(file, info, abort);
    t_filesize offset = tamberlyne_io::filesize_invalid;
    try {
        service->read(file, info, offset, abort);
    } catch (const tamberlyne_io::exception_io_data&) {
        return -1;
    }
    return static_cast<int64_t>(offset);
}

} // namespace

// Metadata comes from source, while ReplayGain values already set in destination stay. Of the info
// fields, just the tag type and the SoundCheck ones cross over, so the stream properties a decoder
// put into destination are not overwritten by a tag's record.
void file_info::take_tag_fields(file_info& destination, const file_info& source) {
    destination.copy_meta_fields_from(source);
    destination.store_replaygain(fill_unset(destination.load_replaygain(), source.load_replaygain()));
    for (std::size_t i = 0; i < source.count_info_fields(); ++i) {
        const char* name = source.info_field_name_at(i);
        if (zcl::stricmp_ascii_equal(name, tagtype_field) || is_soundcheck(name))
            destination.replace_info_field(name, source.info_value_at(i));
    }
}

// Adds a second tag's record to one that has priority. Metadata is left alone here;
// read_id3v2_trailing copies it separately when the ID3v2 tag was empty.
void file_info::merge_tag_fields(file_info& destination, const file_info& source) {
    destination.store_replaygain(fill_unset(destination.load_replaygain(), source.load_replaygain()));
    const std::size_t source_type = source.find_info_field(tagtype_field);
    if (source_type != field_not_found) {
        const std::size_t own = destination.find_info_field(tagtype_field);
        std::string joined = source.info_value_at(source_type);
        // Destination's types come first: "a" in destination and "b" in source give "a|b".
        if (own != field_not_found) joined = std::string(destination.info_value_at(own)) + "|" + joined;
        destination.replace_info_field(tagtype_field, joined.c_str());
    }
    for (std::size_t i = 0; i < source.count_info_fields(); ++i) {
        const char* name = source.info_field_name_at(i);
        if (!is_soundcheck(name)) continue;
        const std::size_t own = destination.find_info_field(name);
        // An existing but empty value counts as absent, so source may fill it; a non-empty one is
        // kept.
        if (own == field_not_found || *destination.info_value_at(own) == '\0')
            destination.replace_info_field(name, source.info_value_at(i));
    }
}

namespace tag_processor {

void write_multi(tag_write_callback& callback, unsigned mask, const file_ptr& file, const file_info& info,
                 abort_callback& abort) {
    // The mask and the service's flags number the types differently, so the bits must be
    // translated: APEv2 is 4 in the mask but 1 here, ID3v1 is 1 in the mask but 2 here. A mask of
    // 6 gives flag 1, and write then drops an existing ID3v1 tag.
    unsigned trailing_flags = 0;
    if (mask & tag_apev2) trailing_flags |= tag_processor_trailing::flag_apev2;
    if (mask & tag_id3v1) trailing_flags |= tag_processor_trailing::flag_id3v1;
    if (trailing_flags == 0)
        remove_trailing(file, abort);
    else
        trailing_service()->write(file, info, trailing_flags, abort);

    if (mask & tag_id3v2)
        id3v2_service()->write(callback, file, info, abort);
    else
        remove_id3v2(callback, file, abort);
}

void write_flac(const file_ptr& file, const file_info& info, abort_callback& abort) {
    service_get_checked<tag_processor_flac>()->write(file, info, abort);
}

void remove_trailing(const file_ptr& file, abort_callback& abort) {
    trailing_service()->remove(file, abort);
}

bool read_id3v2_trailing(const file_ptr& file, file_info& out, abort_callback& abort) {
    // Both tags are read into records of their own, so out stays untouched until a tag is known to
    // exist, even if a read throws.
    file_info_impl id3, trailing;
    const bool has_id3 = read_id3v2(file, id3, abort);
    // An ID3v2 tag can be present yet empty. It still makes the result true, but it neither
    // suppresses reading a remote file's end nor keeps the trailing metadata out.
    const bool id3_has_fields = id3.count_meta_fields() + id3.count_info_fields() > 0;
    bool has_trailing = false;
    // A remote file's end may be a long way off; a useful ID3v2 tag is enough.
    if (!(has_id3 && id3_has_fields && file->is_remote()))
        has_trailing = read_trailing(file, trailing, abort) != -1;

    if (has_id3) {
        file_info::take_tag_fields(out, id3);
        if (has_trailing) file_info::merge_tag_fields(out, trailing);
        // Runs after the merge because merge_tag_fields carries no metadata. Without a trailing
        // tag the record copied here is a fresh one.
        if (!id3_has_fields) out.copy_meta_fields_from(trailing);
        return true;
    }
    if (has_trailing) {
        file_info::take_tag_fields(out, trailing);
        return true;
    }
    return false;
}

t_filesize remove_id3v2(tag_write_callback& callback, const file_ptr& file, abort_callback& abort) {
    // The caller's temporary file, when it gives one, takes the audio.
    class destination final : public tamberlyne_io::id3v2_destination_provider {
    public:
        explicit destination(tag_write_callback& callback) : m_callback(callback) {}
        bool get_destination(file_ptr& out, abort_callback& abort) override {
            return m_callback.open_temp_file(out, abort);
        }

    private:
        // A reference is enough, since the provider lives no longer than this call.
        tag_write_callback& m_callback;
    } provider(callback);
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    file_ptr target = file;
    t_filesize removed = 0;
    tamberlyne_io::id3v2_strip_leading(provider, target, removed);
    return removed;
}

} // namespace tag_processor

// The position of the name in the table selects the value to set: even slots are gains, odd slots
// are peaks.
bool replaygain_set_from_field(file_info& info, const char* name, const char* value) {
    static const char* const names[4] = {"replaygain_album_gain", "replaygain_album_peak",
                                         "replaygain_track_gain", "replaygain_track_peak"};
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; ++i)
        if (zcl::stricmp_utf8(name, names[i]) == 0) slot = i;
    if (slot < 0) return false;

    // The whole record is loaded, changed in one value and stored back, so the other three values
    // survive.
    replaygain_record record = info.load_replaygain();
    float parsed = static_cast<float>(zcl::text_to_float_bounded(value, 127));
    const bool is_peak = slot == 1 || slot == 3;
    // The negated comparison also catches NaN, which fails every ordering test. A peak of "-0.5"
    // becomes 0, whereas a gain of "-6.5" is kept because gains may be negative.
    if (is_peak && !(parsed >= 0)) parsed = 0;
    switch (slot) {
    case 0:
        record.album_gain = parsed;
        break;
    case 1:
        record.album_peak = parsed;
        break;
    case 2:
        record.track_gain = parsed;
        break;
    default:
        record.track_peak = parsed;
        break;
    }
    info.store_replaygain(record);
    return true;
}

void channel_mask_field_set(file_info& info, uint32_t mask) {
    constexpr const char* field = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";
    // For these masks a field left from an earlier value has to go, or it would contradict the new
    // mask.
    if (mask == 0 || mask == 3 || mask == 4) {
        const std::size_t index = info.find_info_field(field);
        if (index != field_not_found) info.remove_info_fields(zcl::bit_array_one(index));
        return;
    }
    // The longest text is "0x" with eight digits and the terminator, 11 characters. Mask 63 is
    // written as "0x3F".
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", mask);
    info.replace_info_field(field, text);
}
