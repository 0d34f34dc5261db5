// Streams for the file helper tests: a file over a string whose size may be
// hidden (a network stream), one that never ends, and a fresh temporary
// folder for real files. Header only.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sdk/filesystem/file.h"

namespace fs_test {

// A file over a string. With known_size false it reports no size and cannot
// seek, as a stream does; reads are counted.
class string_file : public tamberlyne_io::file {
public:
    string_file(std::string content, bool known_size) : content(std::move(content)), known_size(known_size) {}

    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        ++reads;
        const std::size_t n = std::min(bytes, content.size() - position);
        std::memcpy(buffer, content.data() + position, n);
        position += n;
        return n;
    }
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        content.replace(position, std::min(bytes, content.size() - position),
                        static_cast<const char*>(buffer), bytes);
        position += bytes;
    }
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback&) override {
        return known_size ? reported_size.value_or(content.size()) : tamberlyne_io::filesize_invalid;
    }
    tamberlyne_io::t_filesize get_position(tamberlyne_io::abort_callback&) override { return position; }
    void resize(tamberlyne_io::t_filesize size, tamberlyne_io::abort_callback&) override {
        content.resize(size);
        position = std::min<std::size_t>(position, size);
    }
    void seek(tamberlyne_io::t_filesize to, tamberlyne_io::abort_callback&) override {
        if (!known_size) throw tamberlyne_io::exception_io_object_not_seekable();
        if (to > content.size()) throw tamberlyne_io::exception_io_seek_out_of_range();
        position = to;
    }
    bool can_seek() override { return known_size; }
    bool get_content_type(zcl::string_base&) override { return false; }
    void reopen(tamberlyne_io::abort_callback&) override {
        ++reopens;
        position = 0;
    }
    bool is_remote() override { return !known_size; }

    std::string content;
    bool known_size;
    std::optional<tamberlyne_io::t_filesize> reported_size; // a size other than the content's
    std::size_t position = 0;
    int reads = 0;
    int reopens = 0;
};

// A stream that never ends, as a radio station does; counts what it gave.
class endless_stream : public string_file {
public:
    endless_stream() : string_file("", false) {}
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        std::memset(buffer, 'x', bytes);
        given += bytes;
        return bytes;
    }
    uint64_t given = 0;
};

inline tamberlyne_io::file_ptr make_string_file(std::string content, bool known_size,
                                                string_file** out = nullptr) {
    auto* f = new service_impl_t<string_file>(std::move(content), known_size);
    if (out) *out = f;
    return tamberlyne_io::file_ptr(f);
}

// A fresh folder under the temporary folder, removed with its content.
class temp_folder {
public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam-fs-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~temp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace fs_test
