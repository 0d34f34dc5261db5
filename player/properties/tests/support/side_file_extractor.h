// An album-art reader for tracks of a test format, ".trk": the pictures
// embedded in "<track>" are the side files "<track>.front", "<track>.back"
// and "<track>.other" (for side_other, a kind nobody else knows). It counts
// the tracks it opened. Header only.
#pragma once

#include <string>

#include "player/properties/tests/support/imaging_env.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/ui/album_art.h"

namespace imaging_test {

inline constexpr GUID side_other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

inline std::string nativeOf(const char* path) {
    const char* p = path;
    tamberlyne_io::filesystem::strip_file_scheme(p);
    return p;
}

// Reads a ".trk" track's pictures from the side files beside it.
class side_file_extractor : public album_art_extractor {
public:
    bool is_our_path(const char*, const char* extension) override { return std::string(extension) == "trk"; }
    service_ptr_t<album_art_extractor_instance> open(tamberlyne_io::file_ptr, const char* path,
                                                     tamberlyne_io::abort_callback&) override {
        ++opened;
        return new service_impl_t<instance>(nativeOf(path));
    }
    int opened = 0;

private:
    class instance : public album_art_extractor_instance {
    public:
        explicit instance(std::string path) : m_path(std::move(path)) {}
        tlyn::memBlock::ptr query(const GUID& what, tamberlyne_io::abort_callback&) override {
            const char* suffix = what == album_art_ids::cover_front  ? ".front"
                                 : what == album_art_ids::cover_back ? ".back"
                                 : what == side_other                ? ".other"
                                                                     : ".none";
            const std::vector<uint8_t> bytes = imaging_test::readFile(m_path + suffix);
            if (bytes.empty()) throw exception_album_art_not_found();
            return tlyn::makeMemBlock(bytes.data(), bytes.size());
        }

    private:
        std::string m_path;
    };
};

} // namespace imaging_test
