// The info blob: how a track's info is kept in the `info` and `infoBrowse`
// columns of metadb.sqlite, and the read-only info that serves a stored blob
// without taking its strings apart.
//
// Layout (little-endian, no padding): length (double), album gain, track gain,
// album peak, track peak (floats), then the metadata section (per field: the
// name, its values, an empty string; an empty string ends the section) and the
// technical section (name and value pairs; an empty string ends it). Empty
// values are stored as "\x1A" so that no value is an empty string. Names are
// sorted by metadb_info_name_compare so that readers can binary-search them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/file_info_readonly_base.h"

// The name order of the blob: ASCII letters folded to lower case, bytes
// compared as signed 8-bit numbers, so bytes from 0x80 up sort below the end
// of a name. Names are counted texts.
int metadb_info_name_compare(const char* a, std::size_t a_length, const char* b, std::size_t b_length);

// Appends the blob of info to out. Throws std::bad_alloc.
void metadb_info_blob_write(const file_info& info, std::vector<uint8_t>& out);

// A file_info over one stored blob. Every modifying operation is the fatal
// check "TLYN_BugCheck: file_info_readonly::verboten". Immutable once loaded: any number of
// threads may read it.
class file_info_readonly final : public file_info_readonly_base {
public:
    file_info_readonly();
    file_info_readonly(const file_info_readonly&) = delete;
    file_info_readonly& operator=(const file_info_readonly&) = delete;

    // Loads the blob. On a format error the info is reset to the empty state
    // (length 0, ReplayGain unset, no fields) and the answer is false.
    bool load(const void* blob, std::size_t size);
    // Throws tamberlyne_io::exception_io_data on a format error, leaving the
    // info in an unspecified but safe state.
    void load_or_throw(const void* blob, std::size_t size);

    // A blob checked and walked, ready to be placed in storage that its
    // holder provides: where each name starts, and the bytes the storage
    // takes. The offsets are the calling thread's, valid until it measures
    // another blob.
    struct measured {
        std::size_t names = 0;
        std::size_t meta = 0;
        std::size_t text = 0;
        const std::size_t* offsets = nullptr;
        std::size_t storage_bytes() const { return names * sizeof(const char*) + text; }
    };
    // False on a format error.
    static bool measure(const void* blob, std::size_t size, measured& out);
    // Loads the blob that measure walked into storage of its storage_bytes(),
    // aligned for a pointer, which outlives the info and is never freed by it.
    void place(const void* blob, const measured& walked, void* storage);
    void reset();

    double get_duration() const override { return m_length; }
    replaygain_record load_replaygain() const override { return m_replaygain; }

    std::size_t count_meta_fields() const override { return m_metaCount; }
    const char* meta_field_name_at(std::size_t index) const override { return m_block[index]; }
    std::size_t count_meta_values(std::size_t index) const override;
    const char* meta_value_at(std::size_t index, std::size_t value_index) const override;
    std::size_t find_meta_field(const char* name, std::size_t name_length) const override;
    // Hands each value of meta field index to use(text, length), in order,
    // read where it is stored: one pass where count_meta_values and
    // meta_value_at walk the field again for every value. An empty value is
    // handed as "" and 0.
    template <typename F> void for_each_meta_value(std::size_t index, F&& use) const {
        const char* v = m_block[index];
        v += std::strlen(v) + 1;
        while (*v) {
            const std::size_t length = std::strlen(v);
            if (is_empty_value(v))
                use("", std::size_t{0});
            else
                use(v, length);
            v += length + 1;
        }
    }

    std::size_t count_info_fields() const override { return m_nameCount - m_metaCount; }
    const char* info_field_name_at(std::size_t index) const override { return m_block[m_metaCount + index]; }
    const char* info_value_at(std::size_t index) const override;
    std::size_t find_info_field(const char* name, std::size_t name_length) const override;

    void copy_from(const file_info&) override;
    void copy_meta_fields_from(const file_info&) override;
    void copy_info_fields_from(const file_info&) override;

    using file_info::find_info_field;
    using file_info::find_meta_field;

private:
    // The stand-in for an empty value, which the layout cannot hold as an
    // empty string; only the marker alone means empty, a value that merely
    // starts with it is kept.
    static bool is_empty_value(const char* v) { return v[0] == 0x1A && v[1] == 0; }

    void read_header(const void* blob);

    double m_length = 0;
    replaygain_record m_replaygain;
    // The names (the meta fields' first, then the technical fields'), and
    // after them the blob from offset 24 on, into which they point: in
    // m_owned, or in storage given to place.
    const char** m_block = nullptr;
    std::vector<const char*> m_owned;
    std::size_t m_nameCount = 0;
    std::size_t m_metaCount = 0;
};
