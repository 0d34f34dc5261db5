/*
 * Supplies the front cover of tracks from a thumbnail address stored with them. Opening a track
 * looks the address up and hands it to an instance, whose query first tries a file cache named
 * after the address and otherwise downloads the picture. A download is stored as it came and, if
 * it can be decoded and encoded, also as a cropped JPEG; the setting for black areas decides which
 * one is returned. Trouble with making the folder or writing to it is logged and does not cost the
 * picture.
 */
#include "plugins/video/album/art/thumbnail_art.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/zcl/digests/sha256.h"
#include "plugins/video/album/art/image_helpers.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/input/item_storage.h"
#include "plugins/video/tasks/item_info.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service_values.h"

namespace zu::art {

using util::log::Logger;
using util::log::Severity;

namespace {

constexpr const char* kOriginal = ".original";
constexpr const char* kClipped = ".clipped";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file; throws std::system_error when it cannot be read.
std::vector<uint8_t> ReadWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after each read, so memory use passes the limit by at most one buffer. A file of
        // exactly the limit is accepted.
        if (bytes.size() > img::kMaxImageBytes) {
            ::close(fd);
            throw std::runtime_error("cached thumbnail too large: " + path);
        }
    }
    ::close(fd);
    return bytes;
}

// Writes the bytes under a fresh name in the target's folder (0600) and
// renames it into place, so that the name holds either nothing or the whole
// content. Throws std::system_error; nothing is left behind then.
void WriteWhole(const std::string& folder, const std::string& path, const void* data, std::size_t size) {
    // The folder must end in a slash, as the name is appended directly. Staying in the target's
    // folder keeps the rename within one file system, where it replaces the name in one step.
    std::string aside = folder + ".thumbnail-XXXXXX";
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), folder);
    const auto* p = static_cast<const uint8_t*>(data);
    std::size_t left = size;
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is reported; trying again could loop
            // forever.
            error = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!error && ::fsync(fd) != 0) error = errno;
    // Close can report a late write error too. An earlier error is kept, as it is the cause.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(aside.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(aside.c_str());
        throw std::system_error(error, std::generic_category(), path);
    }
}

tlyn::memBlock::ptr Block(const void* data, std::size_t size) {
    return tlyn::makeMemBlock(data, size);
}

} // namespace

std::string ThumbnailStem(const std::string& url) {
    std::string stem;
    stem.reserve(url.size());
    for (const char c : url) {
        if (static_cast<unsigned char>(c) < 32 || c == '|' || c == '<' || c == '>')
            stem += '_';
        else if (c == '"')
            stem += "''";
        else if (c == '*')
            stem += 'x';
        else if (c == '/' || c == ':' || c == '\\')
            stem += '-';
        else if (c != '?')
            stem += c;
    }
    return stem;
}

std::string ThumbnailFileName(const std::string& url) {
    // Taken over the whole address and not the stem, so addresses that differ only in replaced
    // characters or beyond the cut keep separate files.
    const std::string digest = zcl::sha256_hex(zcl::sha256_of(url.data(), url.size()));
    // Room for "-", the digest and the longer extension.
    const std::size_t room = NAME_MAX - 1 - digest.size() - std::strlen(kOriginal);
    std::string stem = ThumbnailStem(url);
    if (stem.size() > room) {
        stem.resize(room);
        // A cut inside a UTF-8 sequence would leave a broken character.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        // The loop above removed the continuation bytes and this removes their lead byte. A
        // character that ended exactly at the cut goes as well, which costs only readability.
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    }
    return stem + "-" + digest;
}

// Either test is enough, and both pointers may be null.
bool Extractor::is_our_path(const char* path, const char* extension) {
    if (extension && strcasecmp(extension, "tam_deridod") == 0) return true;
    return path && ItemInfo::IsItemUrlText(path);
}

service_ptr_t<album_art_extractor_instance> Extractor::open(tamberlyne_io::file_ptr hint, const char* path,
                                                            tamberlyne_io::abort_callback& abort) {
    // An empty address makes the instance's query answer "not found", so switching album art off
    // needs no other path.
    if (!settings::album_art_enable.get()) return new service_impl_t<ExtractorInstance>(std::string());
    service_ptr_t<input_info_reader> reader;
    input_entry::g_open_for_info_read(reader, hint, path, abort);
    std::string url;
    service_ptr_t<metadb> tracks;
    if (std_api_try_get(tracks)) {
        const metadb_handle_ptr track = tracks->handle_create(path, 0);
        // No accessor or no stored address leaves the string empty, which ends in the same "not
        // found".
        if (const auto accessor = props::TheStorage().GetAccessor(track))
            url = accessor->Get(sa::Property::thumbnail_url).value_or("");
    }
    return new service_impl_t<ExtractorInstance>(std::move(url));
}

tlyn::memBlock::ptr ExtractorInstance::query(const GUID& what, tamberlyne_io::abort_callback& abort) {
    if (what != album_art_ids::cover_front || m_url.empty()) throw exception_album_art_not_found();
    const bool clip = settings::album_art_remove_black_areas.get();
    const util::abort::Tlyn token(abort);
    // A cache folder that cannot be made costs the cache, not the picture.
    std::string folder, folder_error;
    try {
        folder = cache::GetCacheDirectory(cache::kThumbnails, token);
    } catch (const tamberlyne_io::exception_aborted&) {
        // A cancel goes on to the caller and is not counted as a cache failure.
        throw;
    } catch (const std::exception& e) {
        folder_error = e.what();
    }
    const std::string base = folder.empty() ? std::string() : folder + ThumbnailFileName(m_url);
    // Without a folder these are bare extensions. They are never used as paths then: the lookups
    // test the folder first, and store throws before it writes.
    const std::string original = base + kOriginal, clipped = base + kClipped;
    auto store = [&](const std::string& path, const std::string& bytes) {
        // Throws the reason kept from above, so a missing folder reaches the same warnings as a
        // failed write.
        if (folder.empty()) throw std::runtime_error(folder_error);
        WriteWhole(folder, path, bytes.data(), bytes.size());
    };

    std::string cached;
    // The cropped file counts only while the setting is on. If it does not exist, the original
    // serves even then, without another attempt at cropping.
    if (!folder.empty() && clip && Exists(clipped))
        cached = clipped;
    else if (!folder.empty() && Exists(original))
        cached = original;
    if (!cached.empty()) {
        const std::vector<uint8_t> bytes = ReadWhole(cached);
        return Block(bytes.data(), bytes.size());
    }

    // The address comes from a site's answer: web addresses only.
    auto& factory = data::provider::TheFactory();
    // Kept here as well as in the root, so that the reason can be read after a failed transfer.
    const auto sink = std::make_shared<data::provider::notify::sink::HttpResponse>();
    const auto root = factory.CreateRoot(sink);
    auto provider = factory.Open(m_url, root, nullptr, data::provider::Origin::Remote);
    std::string downloaded;
    try {
        // The same limit as in ReadWhole, so an original that was stored can be read back.
        downloaded = data::provider::wrapper::ReadAll(provider, token, img::kMaxImageBytes);
    } catch (const data::provider::wrapper::error&) {
        // The provider's own reason (a refused certificate, a status) says
        // more than the failed read.
        token.Check();
        // The check before this lets a cancel win over the read error that it may have caused.
        if (const auto reason = sink->Error()) throw data::provider::wrapper::error(*reason);
        throw;
    }
    provider.reset();
    // The last look at the abort token; writing, cropping and encoding then run to their end.
    token.Check();
    try {
        store(original, downloaded);
    } catch (const std::exception& e) {
        Logger(Severity::warning) << "could not cache original thumbnail for '" << m_url << "': " << e.what();
    }
    // Done whatever the setting says, so that both files exist when it is changed later.
    if (const auto cropped = RemoveBlackAreas(downloaded.data(), downloaded.size())) {
        std::string jpeg;
        if (EncodeBitmap("jpeg", jpeg, *cropped)) {
            try {
                store(clipped, jpeg);
            } catch (const std::exception& e) {
                Logger(Severity::warning)
                    << "could not cache clipped thumbnail for '" << m_url << "': " << e.what();
            }
            // Returned from memory, so it does not matter whether the file could be written.
            if (clip) return Block(jpeg.data(), jpeg.size());
        }
    }
    // Reached when cropping is off, and also when the bytes could not be decoded or encoded; the
    // download is then passed on unchanged.
    return Block(downloaded.data(), downloaded.size());
}

namespace {
service_factory_single_t<Extractor> g_thumbnail_art;
}

} // namespace zu::art
