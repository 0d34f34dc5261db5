// The common ground of track info records that cannot be changed: every
// editing operation of file_info ends the process through the fatal check,
// with a text naming the refusing record ("TLYN_BugCheck: " and that text).
// The reading operations stay for the record itself to provide.
//
// Adds no operations of its own, so the positions of file_info are unchanged.
// The refusals touch no state; any thread.
#pragma once

#include <cstddef>

#include "sdk/metadb/file_info.h"

class file_info_readonly_base : public file_info {
public:
    [[noreturn]] void set_duration(double) override;
    [[noreturn]] void store_replaygain(const replaygain_record&) override;

    [[noreturn]] std::size_t replace_meta_field(const char*, std::size_t, const char*, std::size_t) override;
    [[noreturn]] void insert_meta_value(std::size_t, std::size_t, const char*, std::size_t) override;
    [[noreturn]] void remove_meta_fields(const zcl::bit_array&) override;
    [[noreturn]] void reorder_meta_fields(const std::size_t*) override;
    [[noreturn]] std::size_t remove_meta_values(std::size_t, const zcl::bit_array&) override;
    [[noreturn]] void change_meta_value(std::size_t, std::size_t, const char*, std::size_t) override;

    [[noreturn]] std::size_t replace_info_field(const char*, std::size_t, const char*, std::size_t) override;
    [[noreturn]] void remove_info_fields(const zcl::bit_array&) override;

    [[noreturn]] std::size_t append_meta_field(const char*, std::size_t, const char*, std::size_t) override;
    [[noreturn]] std::size_t append_info_field(const char*, std::size_t, const char*, std::size_t) override;

    using file_info::append_info_field;
    using file_info::append_meta_field;
    using file_info::replace_info_field;
    using file_info::replace_meta_field;

protected:
    // refusal names the record in the fatal check; it must outlive the
    // record (a literal). constexpr so that a global record is ready before
    // any static initialisation runs.
    explicit constexpr file_info_readonly_base(const char* refusal) noexcept : m_refusal(refusal) {}
    constexpr file_info_readonly_base(const file_info_readonly_base&) noexcept = default;
    file_info_readonly_base& operator=(const file_info_readonly_base&) noexcept = default;
    ~file_info_readonly_base() = default;

    // The fatal check with this record's text; for the further operations a
    // record refuses.
    [[noreturn]] void verboten() const;

private:
    const char* m_refusal;
};
