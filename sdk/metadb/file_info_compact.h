// A read-only track info record kept in one memory block: copying a record in
// is one allocation and reading it needs no lock. Names of common fields are
// not stored but point into static tables of well-known names.
//
// A filled record may be read from any number of threads at once; copy_from
// belongs to the owner alone. Every modifying operation of file_info ends the
// process through the fatal check ("file_info_readonly::verboten").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sdk/metadb/file_info_readonly_base.h"

class file_info_const_impl final : public file_info_readonly_base {
public:
    // Records with more metadata fields than this get a sorted name index.
    static constexpr std::size_t index_threshold = 20;

    file_info_const_impl() : file_info_readonly_base(refusal) {}
    file_info_const_impl(const file_info& source) : file_info_readonly_base(refusal) { copy_from(source); }
    file_info_const_impl(const file_info_const_impl& source) : file_info_readonly_base(refusal) {
        copy_from(source);
    }
    file_info_const_impl& operator=(const file_info& source) {
        copy_from(source);
        return *this;
    }
    file_info_const_impl& operator=(const file_info_const_impl& source) {
        copy_from(source);
        return *this;
    }
    ~file_info_const_impl() = default;

    double get_duration() const override { return m_length; }
    replaygain_record load_replaygain() const override { return m_replaygain; }

    std::size_t count_meta_fields() const override { return m_meta_count; }
    const char* meta_field_name_at(std::size_t index) const override;
    std::size_t count_meta_values(std::size_t index) const override;
    const char* meta_value_at(std::size_t index, std::size_t value_index) const override;
    std::size_t find_meta_field(const char* name, std::size_t name_length) const override;

    std::size_t count_info_fields() const override { return m_info_count; }
    const char* info_field_name_at(std::size_t index) const override;
    const char* info_value_at(std::size_t index) const override;

    // Fills the block from source: everything, in one allocation. Throws
    // zcl::exception_overflow for counts beyond 32 bits (the record is then
    // unchanged) and std::bad_alloc.
    void copy_from(const file_info& source) override;

    using file_info::find_meta_field;

    // Introspection for callers that care about the layout.
    bool has_name_index() const { return m_index != nullptr; }
    std::size_t block_size() const { return m_block_size; }

    // The table's own text for an exact (case-sensitive) match, else null.
    static const char* well_known_meta_name(const char* name);
    static const char* well_known_info_name(const char* name);

private:
    static constexpr const char* refusal = "file_info_readonly::verboten";

    struct meta_entry {
        const char* name;
        uint64_t count;
        // The value itself when count is 1, else an array of count values.
        union {
            const char* value;
            const char* const* values;
        };
    };
    struct info_entry {
        const char* name;
        const char* value;
    };

    std::unique_ptr<char[]> m_block;
    std::size_t m_block_size = 0;
    uint32_t m_meta_count = 0;
    uint32_t m_info_count = 0;
    const meta_entry* m_meta = nullptr;
    const info_entry* m_info = nullptr;
    const uint32_t* m_index = nullptr;
    double m_length = 0;
    replaygain_record m_replaygain;
};
