// Finding album art in image files.
#include "player/properties/album_art/extern_art.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/config/advconfig.h"
#include "sdk/service/exceptions.h"

namespace album_art {

namespace fs = tamberlyne_io;

// Turns a candidate path into a loaded picture. find resolves the candidate one wildcard folder at
// a time, calling itself until the last component is left to compare with the image names of a
// folder, and read_art_file loads the match; candidates inside archives go to find_in_archive
// instead. Folder and archive listings are cached in the finder, so reusing one finder over many
// candidates saves repeated listing. Names and patterns become lower-cased code points before
// wildcard_match compares them.
advconfig_integer_range_factory
    cfg_maxSizeMB("Maximum size of external album art, in MB", "albumArt.maxSizeMB",
                  {0xDEA42069, 0x3C7F, 0x417B, {0x9D, 0xBA, 0x35, 0xE2, 0x33, 0x82, 0xF8, 0xE6}},
                  advconfig_branch_album_art, 0, 64, 1, 1000);

// Clamps again on reading, so a stored value outside the range cannot lift the limit or bring it
// to zero. The shift turns MiB into bytes: 64 becomes 67108864.
uint64_t configuredMaxArtFileSize() {
    return uint64_t(std::clamp<int64_t>(cfg_maxSizeMB.get_static_instance().get_value(), 1, 1000)) << 20;
}

namespace {

// One element of a pattern: a code point to compare, or a token.
enum : uint32_t { tokenAnyRun = 0xFFFFFFFFu, tokenOneChar = 0xFFFFFFFEu };

// Above 0xFFFF the code point is returned unchanged, so such characters match in their exact case
// only.
uint32_t folded(uint32_t cp) {
    if (cp < 128) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp <= 0xFFFF) return uCharLower(cp);
    return cp;
}

// Code points, lower-cased; an invalid byte stands for itself.
std::vector<uint32_t> decoded(const char* text, bool tokens) {
    std::vector<uint32_t> out;
    const std::size_t anyLength = std::strlen(anyRun);
    for (const char* p = text; *p;) {
        if (tokens && std::strncmp(p, anyRun, anyLength) == 0) {
            // Runs next to each other match what one run matches.
            if (out.empty() || out.back() != tokenAnyRun) out.push_back(tokenAnyRun);
            p += anyLength;
            continue;
        }
        // Comparing with anyLength is right only because both tokens are five characters long; a
        // token of another length needs its own count.
        if (tokens && std::strncmp(p, oneChar, anyLength) == 0) {
            out.push_back(tokenOneChar);
            p += anyLength;
            continue;
        }
        uint32_t cp = 0;
        std::size_t n = zcl::utf8_decode(p, cp);
        if (n == 0) {
            cp = uint8_t(*p);
            n = 1;
        }
        out.push_back(folded(cp));
        p += n;
    }
    return out;
}

// The colon and the bar count as well, so the file-name part of "C:cover.jpg" is "cover.jpg".
bool isSeparator(char c) {
    return c == '/' || c == ':' || c == '\\' || c == '|';
}

std::string fileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p)) name = p + 1;
    return name;
}

} // namespace

// Entries must be lower-case and without a dot, because has_image_extension lowers the name it is
// given but not these.
const std::vector<std::string>& image_file_extensions() {
    static const std::vector<std::string> extensions = {"jpg", "jpeg", "jpe",  "bmp", "tif",  "tiff",
                                                        "png", "gif",  "webp", "jxl", "heic", "avif"};
    return extensions;
}

// For "art.d/Cover.JPG?x=1" the file part is "Cover.JPG?x=1", the text after its last dot is
// "JPG?x=1", and the cut at the question mark leaves "JPG", which matches "jpg".
bool has_image_extension(const char* name) {
    const std::string file = fileNamePart(name);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = file.substr(dot + 1);
    const std::size_t query = extension.find('?');
    if (query != std::string::npos) extension.resize(query);
    for (const std::string& known : image_file_extensions()) {
        if (known.size() != extension.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < known.size() && same; ++i) {
            char c = extension[i];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            same = c == known[i];
        }
        if (same) return true;
    }
    return false;
}

bool wildcard_match(const char* nameText, const char* patternText) {
    const std::vector<uint32_t> name = decoded(nameText, false);
    const std::vector<uint32_t> pattern = decoded(patternText, true);
    // Greedy matching that remembers only the last any-run: on a mismatch
    // the last run takes one more character. Earlier runs never need to
    // take back what they took, so this stays within name x pattern steps.
    std::size_t n = 0, p = 0;
    std::size_t runAt = std::string::npos, runName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == tokenAnyRun) {
            runAt = p++;
            runName = n;
        } else if (p < pattern.size() && (pattern[p] == tokenOneChar || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (runAt != std::string::npos) {
            // Starts again just after the last run, which now covers one more character. Name
            // "aab" against a run followed by "ab": the first "a" matches, the second fails
            // against "b", the run takes the first "a", and the remaining "ab" then matches.
            p = runAt + 1;
            n = ++runName;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern can match only if it is a run, which may
    // stand for nothing.
    while (p < pattern.size() && pattern[p] == tokenAnyRun)
        ++p;
    return p == pattern.size();
}

tlyn::memBlock::ptr read_art_file(const char* path, fs::abort_callback& abort, uint64_t maxSize) {
    fs::throw_exception_aborted(abort);
    fs::file_lock::ptr lock =
        fs::file_lock_manager::get()->acquire(path, fs::file_lock_manager::lock_read, abort);
    fs::file_ptr file;
    fs::filesystem::g_open_timed(file, path, fs::open_mode_read, 0.5, abort);
    const fs::t_filesize size = file->get_size(abort);
    if (size == fs::filesize_invalid) throw fs::exception_io_no_length();
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly maxSize bytes is accepted.
    if (uint64_t(size) > maxSize) throw fs::exception_io_data();
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty()) file->read_object(bytes.data(), bytes.size(), abort);
    return tlyn::makeMemBlock(std::move(bytes));
}

const extern_art_finder::folder_t& extern_art_finder::listed(const std::string& folder,
                                                             fs::abort_callback& abort) {
    auto it = m_folders.find(folder);
    if (it != m_folders.end()) return it->second;
    folder_t entry;
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface_checked(folder.c_str());
    fs::filesystem::g_list(
        owner.get_ptr(), folder.c_str(),
        [&](const char* path, const fs::t_filestats2& stats) {
            const std::string name = fileNamePart(path);
            if (stats.is_folder())
                entry.folders.push_back(name);
            else if (has_image_extension(name.c_str()))
                entry.images.push_back(name);
        },
        fs::listMode_files | fs::listMode_folders | fs::listMode_hidden, abort);
    // Stored only once the listing has finished; one that throws leaves no partial entry, and the
    // next call lists the folder again.
    return m_folders.emplace(folder, std::move(entry)).first->second;
}

extern_art_t extern_art_finder::find(const std::string& candidate, fs::abort_callback& abort) {
    fs::throw_exception_aborted(abort);
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface_checked(candidate.c_str());
    service_ptr_t<fs::archive> archive;
    if (owner->service_query_t(archive)) return find_in_archive(*archive, candidate, abort);
    // Separators count only up to the first tab, which splits the path around the first wildcard
    // component. "/music/{any run}/cover.jpg" gives folder "/music/", the run as component and
    // "/cover.jpg" as rest. Without a tab the split falls at the last separator and rest is empty.
    const std::size_t firstTab = candidate.find('\t');
    const std::size_t scanEnd = firstTab == std::string::npos ? candidate.size() : firstTab;
    std::size_t lastSeparator = std::string::npos;
    for (std::size_t i = 0; i < scanEnd; ++i)
        if (isSeparator(candidate[i])) lastSeparator = i;
    if (lastSeparator == std::string::npos) throw fs::exception_io_not_found();
    const std::string folder = candidate.substr(0, lastSeparator + 1);
    std::size_t next = lastSeparator + 1;
    while (next < candidate.size() && !isSeparator(candidate[next]))
        ++next;
    const std::string component = candidate.substr(lastSeparator + 1, next - lastSeparator - 1);
    const std::string rest = candidate.substr(next);
    const folder_t& entry = listed(folder, abort);
    if (rest.empty()) {
        // A name without wildcards is also looked up in the listing, so "cover.jpg" finds
        // "Cover.JPG", and the path returned has the spelling of the listing.
        for (const std::string& name : entry.images)
            if (wildcard_match(name.c_str(), component.c_str())) {
                const std::string path = folder + name;
                return {read_art_file(path.c_str(), abort, m_maxSize), path};
            }
        throw fs::exception_io_not_found();
    }
    for (const std::string& name : entry.folders) {
        // The folder's real name replaces the component, and the search goes on one level down. A
        // folder whose name is the component's own text would give the same candidate again, so
        // the comparison prevents endless recursion.
        const std::string deeper = folder + name + rest;
        if (deeper != candidate && wildcard_match(name.c_str(), component.c_str()))
            return find(deeper, abort);
    }
    throw fs::exception_io_not_found();
}

extern_art_t extern_art_finder::find_in_archive(fs::archive& archive, const std::string& candidate,
                                                fs::abort_callback& abort) {
    fs::throw_exception_aborted(abort);
    zcl::stringLite archivePath, member;
    if (!fs::archive_impl::parse_unpack_path(candidate.c_str(), archivePath, member))
        throw fs::exception_io_not_found();
    auto it = m_archives.find(archivePath.c_str());
    if (it == m_archives.end()) {
        std::vector<std::string> images;
        archive.archive_list(
            archivePath.c_str(), fs::file_ptr(),
            [&](const char* path, const fs::t_filestats&, const fs::file_ptr&) {
                if (has_image_extension(path)) images.push_back(path);
                return true;
            },
            false, abort);
        // Reached only when the listing did not throw, so a failed or aborted one is not cached as
        // an archive without images.
        it = m_archives.emplace(archivePath.c_str(), std::move(images)).first;
    }
    for (const std::string& entry : it->second)
        if (wildcard_match(entry.c_str(), candidate.c_str()))
            return {read_art_file(entry.c_str(), abort, m_maxSize), entry};
    throw fs::exception_io_not_found();
}

} // namespace album_art
