// The single-track album-art lookup: embedded pictures first, then an image
// file named like the track, then fixed picture names in its folder. A track
// whose reader opens but holds no picture of the kind asked for (a FLAC
// without pictures) is answered from the image files as well.
#include <cstring>
#include <map>
#include <set>

#include "platform/shared/text.h"
#include "player/properties/album_art/album_art_manager_impl.h"
#include "player/properties/album_art/extern_art.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/exceptions.h"

namespace album_art {

namespace fs = tamberlyne_io;

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\|:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The names a folder picture of the type goes by, in order of preference.
std::vector<std::string> folder_art_names(const GUID& type) {
    if (type == album_art_ids::cover_front) return {"folder", "front", "cover"};
    if (type == album_art_ids::cover_back) return {"back"};
    if (type == album_art_ids::disc) return {"medium", "media", "disc", "cd", "dvd"};
    if (type == album_art_ids::artist) return {"artist"};
    return {};
}

// The one picture of an image file named like the track: the front cover.
class sibling_image_reader : public album_art_extractor_instance {
public:
    explicit sibling_image_reader(tlyn::memBlock::ptr picture) : m_picture(std::move(picture)) {}
    tlyn::memBlock::ptr query(const GUID& what, fs::abort_callback&) override {
        if (!(what == album_art_ids::cover_front)) throw exception_album_art_not_found();
        return m_picture;
    }

private:
    tlyn::memBlock::ptr m_picture;
};

// Pictures of one folder under fixed names. Names are compared without
// regard to case, through one listing of the folder, so "CD.jpg" is the
// disc picture on file systems that tell case apart as well.
class folder_art_reader : public album_art_extractor_instance {
public:
    explicit folder_art_reader(std::string folder) : m_folder(std::move(folder)) {}

    tlyn::memBlock::ptr query(const GUID& what, fs::abort_callback& abort) override {
        auto cached = m_found.find(what);
        if (cached != m_found.end()) return cached->second;
        if (m_missing.count(what)) throw exception_album_art_not_found();
        listOnce(abort);
        for (const std::string& name : folder_art_names(what))
            for (const std::string& extension : image_file_extensions()) {
                auto file = m_names.find(name + "." + extension);
                if (file == m_names.end()) continue;
                try {
                    tlyn::memBlock::ptr picture = read_art_file((m_folder + file->second).c_str(), abort);
                    m_found[what] = picture;
                    return picture;
                } catch (const fs::exception_aborted&) {
                    throw;
                } catch (const fs::exception_io&) {
                    // Unreadable or too large: the next name.
                }
            }
        m_missing.insert(what);
        throw exception_album_art_not_found();
    }

private:
    void listOnce(fs::abort_callback& abort) {
        if (m_listed) return;
        m_listed = true;
        try {
            fs::filesystem::ptr owner = fs::filesystem::g_get_interface_checked(m_folder.c_str());
            fs::filesystem::g_list(
                owner.get_ptr(), m_folder.c_str(),
                [&](const char* path, const fs::t_filestats2&) {
                    const char* name = std::strrchr(path, '/');
                    name = name ? name + 1 : path;
                    // The first of names that differ only in case wins.
                    m_names.emplace(uStringLower(name), name);
                },
                fs::listMode_files | fs::listMode_hidden, abort);
        } catch (const fs::exception_aborted&) {
            m_listed = false;
            throw;
        } catch (const fs::exception_io&) {
            // A folder that cannot be listed holds no pictures.
        }
    }

    std::string m_folder;
    bool m_listed = false;
    std::map<std::string, std::string> m_names; // lower-cased name to name
    std::map<GUID, tlyn::memBlock::ptr, guidLess> m_found;
    std::set<GUID, guidLess> m_missing;
};

class album_art_manager_instance_impl : public album_art_manager_instance {
public:
    bool open(const char* pathText, fs::abort_callback& abort) override {
        const std::string path = pathText;
        fs::filesystem::ptr owner = fs::filesystem::g_get_interface(pathText);
        if (owner.is_valid() && owner->is_remote(pathText)) {
            const bool held = m_reader.is_valid();
            m_reader.release();
            return held;
        }
        if (m_reader.is_valid() && !m_folder && path == m_current) return false;
        m_embedded = false;
        m_beside.release();
        try {
            fs::file_lock::ptr lock =
                fs::file_lock_manager::get()->acquire(pathText, fs::file_lock_manager::lock_read, abort);
            m_reader = album_art_extractor_open(pathText, fs::file_ptr(), abort);
            m_folder = false;
            m_current = path;
            m_embedded = true;
            return true;
        } catch (const fs::exception_aborted&) {
            throw;
        } catch (const fs::exception_io&) {
            // No embedded pictures to be had: an image file beside it.
        }
        if (service_ptr_t<album_art_extractor_instance> sibling = sibling_of(path, abort);
            sibling.is_valid()) {
            m_reader = sibling;
            m_folder = false;
            m_current = path;
            return true;
        }
        const std::string folder = folderOf(path);
        if (m_reader.is_valid() && m_folder && m_current == folder) return false;
        m_reader = new service_impl_t<folder_art_reader>(folder);
        m_folder = true;
        m_current = folder;
        return true;
    }

    void close() override {
        m_reader.release();
        m_beside.release();
    }

    tlyn::memBlock::ptr query(const GUID& type, fs::abort_callback& abort) override {
        if (m_reader.is_empty()) throw exception_album_art_not_found();
        tlyn::memBlock::ptr picture;
        try {
            picture = m_reader->query(type, abort);
        } catch (const exception_album_art_not_found&) {
            if (!m_embedded) throw;
        }
        if (picture.is_empty() && m_embedded) picture = beside(abort).query(type, abort);
        if (picture.is_empty()) throw exception_album_art_not_found();
        return picture;
    }

    tlyn::memBlock::ptr query_stub_image(fs::abort_callback& abort) override {
        if (m_stub.is_empty()) m_stub = service_get_checked<album_art_manager_v2>()->open_stub(abort);
        return m_stub->query(album_art_ids::cover_front, abort);
    }

private:
    // The reader of an image file named like the track, or none.
    static service_ptr_t<album_art_extractor_instance> sibling_of(const std::string& path,
                                                                  fs::abort_callback& abort) {
        const std::string folder = folderOf(path);
        std::string stem = path.substr(folder.size());
        const std::size_t dot = stem.rfind('.');
        if (dot != std::string::npos) stem.resize(dot);
        for (const std::string& extension : image_file_extensions()) {
            try {
                tlyn::memBlock::ptr picture = read_art_file((folder + stem + "." + extension).c_str(), abort);
                return new service_impl_t<sibling_image_reader>(picture);
            } catch (const fs::exception_aborted&) {
                throw;
            } catch (const fs::exception_io&) {
                // Not there: the next extension.
            }
        }
        return {};
    }

    // What a track without embedded pictures would have had, made when the
    // embedded reader first lacks a picture: the sibling image, else the
    // folder's pictures.
    album_art_extractor_instance& beside(fs::abort_callback& abort) {
        if (m_beside.is_empty()) {
            m_beside = sibling_of(m_current, abort);
            if (m_beside.is_empty()) m_beside = new service_impl_t<folder_art_reader>(folderOf(m_current));
        }
        return *m_beside;
    }

    bool m_folder = false;
    // The held reader is the track's own, and m_beside stands behind it.
    bool m_embedded = false;
    service_ptr_t<album_art_extractor_instance> m_reader;
    service_ptr_t<album_art_extractor_instance> m_beside;
    service_ptr_t<album_art_extractor_instance_v2> m_stub;
    std::string m_current;
};

class album_art_manager_impl : public album_art_manager {
public:
    service_ptr_t<album_art_manager_instance> instantiate() override {
        return new service_impl_t<album_art_manager_instance_impl>();
    }
};

service_factory_single_t<album_art_manager_impl> g_singleFile;

} // namespace

} // namespace album_art
