// What the gain tests share: media made by the command-line tools at test
// time in a temporary folder, a file object over a real file on disc, and a
// decoder entry that claims paths by extension.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "player/tools/gain/aac_scaler.h"
#include "player/tools/gain/mpeg_audio_scaler.h"
#include "player/tools/gain/scale_engine.h"
#include "plugins/ffmpeg-decoder/aac_scale_editors.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/ffmpeg-decoder/mpeg_scale_editor.h"
#include "sdk/filesystem/file.h"
#include "sdk/input/input.h"
#include "sdk/service/exceptions.h"

namespace gain_test {

// One folder per test program, removed when the program ends (the text is
// never destroyed, so the exit handler can still read it).
inline std::string temp_folder() {
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam_gain_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        auto* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return made;
    }();
    return *folder;
}

// Runs a command line made only of the tests' own fixed words and the
// temporary folder's paths; true on exit code 0.
inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output and error.
inline std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

inline std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<float> decode_f32(const std::string& path) {
    const std::string raw = path + ".f32";
    if (!run("ffmpeg -y -v error -i '" + path + "' -c:a pcm_f32le -f f32le '" + raw + "'")) return {};
    const auto bytes = read_all(raw);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    std::filesystem::remove(raw);
    return samples;
}

// A file object over a file on disc, read and written at its own position.
class disc_file : public tamberlyne_io::file {
public:
    explicit disc_file(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        if (m_fd < 0) throw tamberlyne_io::exception_io_not_found();
    }
    ~disc_file() { ::close(m_fd); }
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        const ssize_t got = ::pread(m_fd, buffer, bytes, static_cast<off_t>(m_position));
        if (got < 0) throw tamberlyne_io::exception_io();
        m_position += static_cast<uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        if (::pwrite(m_fd, buffer, bytes, static_cast<off_t>(m_position)) != static_cast<ssize_t>(bytes))
            throw tamberlyne_io::exception_io();
        m_position += bytes;
        ++writes;
    }
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback&) override {
        return static_cast<uint64_t>(::lseek(m_fd, 0, SEEK_END));
    }
    tamberlyne_io::t_filesize get_position(tamberlyne_io::abort_callback&) override { return m_position; }
    void resize(tamberlyne_io::t_filesize size, tamberlyne_io::abort_callback&) override {
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) throw tamberlyne_io::exception_io();
    }
    void seek(tamberlyne_io::t_filesize position, tamberlyne_io::abort_callback&) override {
        m_position = position;
    }
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base&) override { return false; }
    void reopen(tamberlyne_io::abort_callback&) override { m_position = 0; }
    bool is_remote() override { return false; }
    int writes = 0;

private:
    int m_fd;
    uint64_t m_position = 0;
};

// A decoder entry with a GUID that claims paths with one extension.
class claiming_entry : public input_entry_v2 {
public:
    claiming_entry(const GUID& guid, std::string extension)
        : m_guid(guid), m_extension(std::move(extension)) {}
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override { return m_extension == extension; }
    void open_for_decoding(service_ptr_t<input_decoder>&, file_ptr, const char*, abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_for_info_read(service_ptr_t<input_info_reader>&, file_ptr, const char*,
                            abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*,
                             abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "claiming entry"; }
    GUID get_preferences_guid() override { return zcl::guid_null; }
    bool is_low_merit() override { return false; }

private:
    GUID m_guid;
    std::string m_extension;
};

// Reads and writes ReplayGain tags: ID3v2 TXXX frames of MP3 files and
// comments of Ogg Opus files.
inline const char* mutagen_script = R"(
import sys, mutagen
from mutagen.id3 import ID3, TXXX
path, op = sys.argv[1], sys.argv[2]
names = ['REPLAYGAIN_TRACK_GAIN', 'REPLAYGAIN_TRACK_PEAK', 'REPLAYGAIN_ALBUM_GAIN', 'REPLAYGAIN_ALBUM_PEAK']
mp3 = path.endswith('.mp3')
if op == 'get':
    if mp3:
        try:
            tags = ID3(path)
        except mutagen.id3.ID3NoHeaderError:
            sys.exit(0)
        for n in names:
            f = tags.getall('TXXX:' + n)
            if f: print(n + '=' + str(f[0].text[0]))
    else:
        f = mutagen.File(path)
        for n in names:
            if n in f: print(n + '=' + f[n][0])
else:
    values = dict(a.split('=', 1) for a in sys.argv[3:])
    if mp3:
        try:
            tags = ID3(path)
        except mutagen.id3.ID3NoHeaderError:
            tags = ID3()
        for n in names:
            tags.delall('TXXX:' + n)
            if n in values: tags.add(TXXX(encoding=3, desc=n, text=[values[n]]))
        tags.save(path)
    else:
        f = mutagen.File(path)
        for n in names:
            if n in f: del f[n]
            if n in values: f[n] = [values[n]]
        f.save()
)";

inline std::string mutagen_script_path() {
    const std::string path = temp_folder() + "/rg.py";
    if (!std::filesystem::exists(path)) {
        std::ofstream(path) << mutagen_script;
    }
    return path;
}

inline std::map<std::string, std::string> getTags(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string text = capture("/usr/bin/python3 '" + mutagen_script_path() + "' '" + path + "' get");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

inline void setTags(const std::string& path, const std::map<std::string, std::string>& tags) {
    std::string command = "/usr/bin/python3 '" + mutagen_script_path() + "' '" + path + "' set";
    for (const auto& [name, value] : tags)
        command += " '" + name + "=" + value + "'";
    ASSERT_TRUE(run(command));
}

// The engine's services for files with the given extensions: the ffmpeg
// plug-in's registered editor under entries that claim them, and the MPEG
// audio scalers (and the AAC ones when with_aac). The program registers the
// same editor, so a test program that uses this finds it registered too.
inline lossless_gain::scale_services editor_services(std::initializer_list<const char*> extensions,
                                                     bool with_aac) {
    lossless_gain::scale_services s;
    for (const char* extension : extensions)
        s.inputs.push_back(
            new service_impl_t<claiming_entry>(ffmpeg_decoder::ffmpeg_input_entry::guid, extension));
    s.editors.push_back(new service_impl_t<ffmpeg_decoder::ffmpeg_scale_editor>());
    s.factories.push_back(lossless_gain::mpeg_audio_scaler_factory());
    if (with_aac) s.factories.push_back(lossless_gain::aac_scaler_factory());
    return s;
}

// For plain MP3 files.
inline lossless_gain::scale_services mpeg_services() {
    return editor_services({"mp3"}, false);
}

} // namespace gain_test
