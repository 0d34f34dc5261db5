// The track info record: length, ReplayGain values, metadata fields (a name
// and a list of text values each) and technical info fields (a name and one
// value each). Decoders fill it, the track database stores it, title
// formatting reads it and tag writers write it back.
//
// All texts are UTF-8. Field names compare ignoring ASCII letter case only
// (a-z equal A-Z; no other folding) and keep their case as stored. Field
// indices are size_t; "not found" is field_not_found (all ones). A length
// argument of text_zero_terminated means the text ends at its NUL; any other
// length uses at most that many bytes, a NUL ending the text earlier.
//
// A record is a plain value owned by one thread at a time; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/zcl/stringLite.h"

namespace zcl {
class bit_array;
}

inline constexpr std::size_t field_not_found = SIZE_MAX;
inline constexpr std::size_t text_zero_terminated = SIZE_MAX;

// ReplayGain values of a track. A gain is set when it differs from
// gain_unset, a peak when it differs from peak_unset.
struct replaygain_record {
    static constexpr float gain_unset = -1000.0f;
    static constexpr float peak_unset = -1.0f;

    float album_gain = gain_unset; // dB
    float track_gain = gain_unset; // dB
    float album_peak = peak_unset; // linear sample peak, 1.0 = full scale
    float track_peak = peak_unset;

    static bool is_gain_set(float gain) { return gain != gain_unset; }
    static bool is_peak_set(float peak) { return peak != peak_unset; }
    bool is_album_gain_set() const { return is_gain_set(album_gain); }
    bool is_track_gain_set() const { return is_gain_set(track_gain); }
    bool is_album_peak_set() const { return is_peak_set(album_peak); }
    bool is_track_peak_set() const { return is_peak_set(track_peak); }

    bool operator==(const replaygain_record&) const = default;
};

// Text forms of ReplayGain values. Each writes a NUL-terminated text into a
// buffer of 16 bytes and returns whether a value was written (an unset value
// gives an empty text and false). The gain form has two decimals, "+" before
// positive and "-" before negative values, no sign for zero, then " dB"
// ("+3.05 dB"); the sign follows the unrounded value, so -0.001 reads
// "-0.00 dB". The peak form has six decimals. Values too long for the buffer
// are cut off. They run with round-to-nearest and restore the caller's
// rounding mode afterwards. Any thread.
bool replaygain_format_gain(float gain, char (&out)[16]);
bool replaygain_format_peak(float peak, char (&out)[16]);
// A set peak of at least 2^-24 as 20 * log10(peak), formatted like a gain.
bool replaygain_format_peak_db(float peak, char (&out)[16]);
// gain_unset for a null or empty text, else the text read as a decimal number.
float replaygain_parse_gain(const char* text);
// How many of the four values are set (0 to 4).
unsigned replaygain_count_set(const replaygain_record& info);
// base with every value that is set in overrides replaced by that value.
replaygain_record replaygain_merge(const replaygain_record& base, const replaygain_record& overrides);

// How playback applies ReplayGain.
struct replaygain_mode_settings {
    enum : uint32_t { source_none = 0, source_track = 1, source_album = 2 };
    enum : uint32_t {
        processing_none = 0,
        processing_apply_gain = 1,
        processing_apply_gain_and_prevent_clipping = 2,
        processing_prevent_clipping = 3,
    };

    uint32_t source_mode = source_none;
    uint32_t processing_mode = processing_none;
    float preamp_without_rg = 0; // dB, for tracks without ReplayGain information
    float preamp_with_rg = 0;    // dB, for tracks with it

    // The linear factor by which the samples of a track with these values are
    // multiplied.
    double scale_for(const replaygain_record& info) const;
};

// The interface. Implementations are compiled apart and called through the
// positions of these operations, so their order is fixed. Not a service: no
// reference counting, owned by value (file_info_impl), never deleted through
// this type.
class file_info {
public:
    // Position 0: length in seconds.
    virtual double get_duration() const = 0;
    // Position 1.
    virtual void set_duration(double seconds) = 0;
    // Position 2.
    virtual void store_replaygain(const replaygain_record& info) = 0;
    // Position 3.
    virtual replaygain_record load_replaygain() const = 0;

    // Position 4.
    virtual std::size_t count_meta_fields() const = 0;
    // Position 5: the name as stored. index must be below count_meta_fields().
    virtual const char* meta_field_name_at(std::size_t index) const = 0;
    // Position 6.
    virtual std::size_t count_meta_values(std::size_t index) const = 0;
    // Position 7.
    virtual const char* meta_value_at(std::size_t index, std::size_t value_index) const = 0;
    // Position 8: the first field whose name matches, or field_not_found.
    virtual std::size_t find_meta_field(const char* name, std::size_t name_length) const;
    // Position 9: removes the field when present and appends a new one with
    // this one value, so the field moves to the end. Returns its index.
    virtual std::size_t replace_meta_field(const char* name, std::size_t name_length, const char* value,
                                           std::size_t value_length);
    // Position 10: position is clamped to the number of values; later values
    // move up by one.
    virtual void insert_meta_value(std::size_t index, std::size_t position, const char* value,
                                   std::size_t value_length) = 0;
    // Position 11: removes the fields whose bit is set; the others keep their order.
    virtual void remove_meta_fields(const zcl::bit_array& mask) = 0;
    // Position 12: the field at new position k is the one that was at
    // order[k]; order must be a permutation of 0 .. count_meta_fields() - 1.
    virtual void reorder_meta_fields(const std::size_t* order) = 0;
    // Position 13: removes the marked values of one field, keeping the order of
    // the rest; a field left without values is removed. Returns the number of
    // values left.
    virtual std::size_t remove_meta_values(std::size_t index, const zcl::bit_array& mask) = 0;
    // Position 14.
    virtual void change_meta_value(std::size_t index, std::size_t value_index, const char* value,
                                   std::size_t value_length) = 0;

    // Position 15.
    virtual std::size_t count_info_fields() const = 0;
    // Position 16.
    virtual const char* info_field_name_at(std::size_t index) const = 0;
    // Position 17.
    virtual const char* info_value_at(std::size_t index) const = 0;
    // Position 18: as replace_meta_field, for info fields.
    virtual std::size_t replace_info_field(const char* name, std::size_t name_length, const char* value,
                                           std::size_t value_length);
    // Position 19.
    virtual void remove_info_fields(const zcl::bit_array& mask) = 0;
    // Position 20.
    virtual std::size_t find_info_field(const char* name, std::size_t name_length) const;

    // Position 21: everything (fields, length, ReplayGain). Copying a record
    // onto itself does nothing.
    virtual void copy_from(const file_info& source);
    // Position 22: all meta fields, replacing this record's.
    virtual void copy_meta_fields_from(const file_info& source);
    // Position 23: all info fields, replacing this record's.
    virtual void copy_info_fields_from(const file_info& source);
    // Position 24: appends a field without looking for one of the same name.
    // Returns its index.
    virtual std::size_t append_meta_field(const char* name, std::size_t name_length, const char* value,
                                          std::size_t value_length) = 0;
    // Position 25.
    virtual std::size_t append_info_field(const char* name, std::size_t name_length, const char* value,
                                          std::size_t value_length) = 0;

    // ---- Conveniences built on the positions ----

    std::size_t find_meta_field(const char* name) const {
        return find_meta_field(name, text_zero_terminated);
    }
    std::size_t find_info_field(const char* name) const {
        return find_info_field(name, text_zero_terminated);
    }
    std::size_t replace_meta_field(const char* name, const char* value) {
        return replace_meta_field(name, text_zero_terminated, value, text_zero_terminated);
    }
    std::size_t replace_info_field(const char* name, const char* value) {
        return replace_info_field(name, text_zero_terminated, value, text_zero_terminated);
    }
    std::size_t append_meta_field(const char* name, const char* value) {
        return append_meta_field(name, text_zero_terminated, value, text_zero_terminated);
    }
    std::size_t append_info_field(const char* name, const char* value) {
        return append_info_field(name, text_zero_terminated, value, text_zero_terminated);
    }
    // The value text, or "" when the field is missing or has fewer values.
    const char* meta_value_by_name(const char* name, std::size_t value_index = 0) const;
    // Adds a value at the end of the field's list.
    void append_meta_value(std::size_t index, const char* value,
                           std::size_t value_length = text_zero_terminated);
    // Sets the info field to the number in decimal.
    void set_info_number(const char* name, int64_t value);
    // Replaces out with the field's values joined by ", ".
    void join_meta_values(std::size_t index, zcl::string_base& out) const;
    // Whether both fields hold the same values, byte for byte, in order.
    bool meta_values_equal(std::size_t index, const file_info& other, std::size_t other_index) const;
    // No fields, length 0, ReplayGain unset.
    void clear_all();
    // Replaces out with "codec_long", else "codec" followed by separator and
    // "codec_profile" when that exists. False when there is no codec field.
    bool codec_text(zcl::string_base& out, const char* separator) const;
    // "WAVEFORMATEXTENSIBLE_CHANNEL_MASK" read as "0x" and hexadecimal digits;
    // 0 when missing, malformed or beyond 32 bits.
    uint32_t channel_mask_from_info() const;
    // Not empty, and every byte between 32 and 126 other than '%', '<' and '>'.
    static bool is_valid_field_name(const char* name);
    // Brings every meta value that holds a combining mark into Unicode
    // normalisation form C. Returns whether anything changed.
    bool normalize_meta_values_nfc();

    // The two steps by which a reader joins the tags of two places of a file
    // (sdk/input/tag_processor.cpp). take: destination's metadata becomes source's,
    // its unset ReplayGain values are filled from source, and source's
    // "tagtype" and "Apple SoundCheck..." info fields replace its own.
    // merge: unset ReplayGain values filled, "tagtype" joined with "|",
    // missing "Apple SoundCheck..." fields added; metadata untouched.
    static void take_tag_fields(file_info& destination, const file_info& source);
    static void merge_tag_fields(file_info& destination, const file_info& source);

    file_info& operator=(const file_info& source) {
        copy_from(source);
        return *this;
    }

protected:
    file_info() = default;
    file_info(const file_info&) = default;
    ~file_info() = default;
};

// The standard record. The first ten meta fields live inside the object, so a
// typically tagged track needs no allocation beyond its strings.
class file_info_impl final : public file_info {
public:
    file_info_impl();
    file_info_impl(const file_info& source);
    file_info_impl(const file_info_impl& source);
    ~file_info_impl();
    file_info_impl& operator=(const file_info& source) {
        copy_from(source);
        return *this;
    }
    file_info_impl& operator=(const file_info_impl& source) {
        copy_from(source);
        return *this;
    }

    double get_duration() const override { return m_length; }
    void set_duration(double seconds) override { m_length = seconds; }
    void store_replaygain(const replaygain_record& info) override { m_replaygain = info; }
    replaygain_record load_replaygain() const override { return m_replaygain; }

    std::size_t count_meta_fields() const override;
    const char* meta_field_name_at(std::size_t index) const override;
    std::size_t count_meta_values(std::size_t index) const override;
    const char* meta_value_at(std::size_t index, std::size_t value_index) const override;
    void insert_meta_value(std::size_t index, std::size_t position, const char* value,
                           std::size_t value_length) override;
    void remove_meta_fields(const zcl::bit_array& mask) override;
    void reorder_meta_fields(const std::size_t* order) override;
    std::size_t remove_meta_values(std::size_t index, const zcl::bit_array& mask) override;
    void change_meta_value(std::size_t index, std::size_t value_index, const char* value,
                           std::size_t value_length) override;

    std::size_t count_info_fields() const override { return m_info.size(); }
    const char* info_field_name_at(std::size_t index) const override { return m_info[index].name.c_str(); }
    const char* info_value_at(std::size_t index) const override { return m_info[index].value.c_str(); }
    void remove_info_fields(const zcl::bit_array& mask) override;

    void copy_meta_fields_from(const file_info& source) override;
    void copy_info_fields_from(const file_info& source) override;
    std::size_t append_meta_field(const char* name, std::size_t name_length, const char* value,
                                  std::size_t value_length) override;
    std::size_t append_info_field(const char* name, std::size_t name_length, const char* value,
                                  std::size_t value_length) override;

    using file_info::append_info_field;
    using file_info::append_meta_field;

private:
    struct meta_entry {
        zcl::stringLite name;
        zcl::stringLite first_value;
        std::vector<zcl::stringLite> more_values; // empty for the usual single value
    };
    struct info_entry {
        zcl::stringLite name;
        zcl::stringLite value;
    };
    static constexpr std::size_t inline_meta_count = 10;

    meta_entry& meta_at(std::size_t index);
    const meta_entry& meta_at(std::size_t index) const;
    // Keeps the first count fields, releasing the others.
    void truncate_meta(std::size_t count);
    void set_meta_count(std::size_t count);

    meta_entry m_meta_inline[inline_meta_count];
    std::size_t m_meta_inline_count = 0;
    std::vector<meta_entry> m_meta_overflow; // fields 10 and up
    std::vector<info_entry> m_info;
    double m_length = 0;
    replaygain_record m_replaygain;
};
