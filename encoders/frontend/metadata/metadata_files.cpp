// Chapter, tag and artwork files.
#include "encoders/frontend/metadata/metadata_files.h"

#include "encoders/frontend/metadata/chapter_file.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/metadata/text_file.h"
#include "encoders/sinks/tags/artwork_resize.h"
#include "encoders/sinks/tags/itunes_metadata.h"

#include <memory>
#include <stdexcept>

namespace {

// A read-only view of a whole file, released when it goes.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) : m_view(mapFileToMemory(path, &m_size)) {}
    ~MappedFile() { unmapFileFromMemory(m_view, m_size); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* data() const { return static_cast<const char*>(m_view); }
    uint64_t size() const { return m_size; }

private:
    // Declared before m_view because members are initialised in declaration order: m_size gets its
    // 0 first, then mapFileToMemory stores the real size in it. In the other order the 0 would
    // overwrite that size.
    uint64_t m_size = 0;
    const void* m_view;
};

std::string loadArtwork(const std::string& path, uint32_t maxSize) {
    MappedFile file(path);
    // Copied out, because the view is released when this function returns.
    std::string image(file.data(), file.size());
    if (imageDataType(image) == 0) throw std::runtime_error("Unknown artwork image type");
    // image already holds the file's bytes, so a picture that needs no shrinking comes back
    // unchanged.
    if (maxSize != 0) resizeArtwork(file.data(), file.size(), maxSize, image);
    return image;
}

} // namespace

void loadMetadataFiles(Options& opts) {
    int codePage = static_cast<int>(opts.text_codepage);
    if (opts.chapter_path) {
        try {
            opts.chapter_entries = loadChapterFile(opts.chapter_path, codePage);
        } catch (const std::exception& e) {
            // Drops chapters that an earlier call may have left in opts.
            opts.chapter_entries.clear();
            logMessage("WARNING: %s\n", e.what());
        }
    }
    // std::map keeps the codes in ascending unsigned order.
    for (const auto& [code, path] : opts.tag_files) {
        try {
            // The right side of an assignment is evaluated first (C++17), so when loadTextFile
            // throws, no empty entry appears for code and a value set by a switch stays.
            opts.tags[code] = loadTextFile(path, codePage);
        } catch (const std::exception& e) {
            logMessage("WARNING: %s\n", e.what());
        }
    }
    for (const auto& path : opts.artwork_paths) {
        try {
            opts.artwork_images.push_back(loadArtwork(path, opts.artwork_size));
        } catch (const std::exception& e) {
            logMessage("WARNING: %s\n", e.what());
        }
    }
}
