// What the readers of a one-track file of the standard component share: the
// one subsong, its info as it was read when the file was opened, and the
// file's size and time. Used by one thread at a time; get_file_stats blocks.
#pragma once

#include "sdk/input/input.h"

namespace input_std {

template <typename Interface> class single_track : public Interface {
public:
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    // Any subsong but 0: exception_io_bad_subsong_index.
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        info.copy_from(m_info);
    }
    t_filestats get_file_stats(abort_callback& abort) override {
        return {m_file->get_size(abort), m_file->get_timestamp(abort)};
    }

protected:
    explicit single_track(tamberlyne_io::file_ptr file) : m_file(std::move(file)) {}

    tamberlyne_io::file_ptr m_file;
    file_info_impl m_info;
};

} // namespace input_std
