// The tag sanitizer's job and its external cover writer.
#include "player/tools/sanitizer/sanitizer_job.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/zcl/utf8.h"
#include "player/tools/sanitizer/retag.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/image.h"

namespace tag_sanitizer {

namespace {

using tamberlyne_io::abort_callback;

// "tagging.preserveFileTime".
constexpr GUID preserve_file_time_guid = {
    0x6FC92FC1, 0xA326, 0x4FE0, {0xBA, 0x60, 0x61, 0x4A, 0xEA, 0xD0, 0x20, 0xB4}};
constexpr double file_time_open_seconds = 0.5;

bool preserve_file_time() {
    // Off when the setting cannot be found.
    service_ptr_t<advconfig_checkbox_item> entry;
    return advconfig_find_by_guid(preserve_file_time_guid, entry) && entry->get_state();
}

std::string lower(const std::string& text) { return zcl::string_lower(text.c_str()).c_str(); }

std::string extension_of(const std::string& name) {
    // "Folder.JPG" gives "jpg"; a name without a dot, or with the dot at its end, gives an empty
    // string.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}

// The folder of a file: the text before its last "/".
std::string folder_of(const char* path) {
    const std::string p = path;
    // "/music/a.flac" gives "/music", and "/a.flac" gives an empty string, which write_cover turns
    // into "/".
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) throw std::runtime_error("Invalid path");
    return p.substr(0, slash);
}

bool is_png(const void* data, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    return size >= 2 && b[0] == 0x89 && b[1] == 'P';
}
bool is_webp(const void* data, std::size_t size) {
    const auto* b = static_cast<const char*>(data);
    // The second mark fills bytes 8 to 11, so at least 12 bytes are needed; bytes 4 to 7 hold a
    // length and are not compared.
    return size > 11 && std::equal(b, b + 4, "RIFF") && std::equal(b + 8, b + 12, "WEBP");
}
bool is_jpeg(const void* data, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    return size >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}

void write_file(const std::string& path, const void* data, std::size_t size, abort_callback& abort) {
    tamberlyne_io::file_ptr f;
    tamberlyne_io::filesystem::g_open(f, path.c_str(), tamberlyne_io::open_mode_write_new, abort);
    f->write(data, size, abort);
}

// The front cover of the file; none when it has none or it cannot be read.
// Cancelling goes through.
tlyn::memBlock::ptr front_cover(const char* path, abort_callback& abort) {
    tlyn::memBlock::ptr out;
    try {
        auto extractor = album_art_extractor_open(path, nullptr, abort);
        if (extractor.is_valid()) album_art_query_nothrow(*extractor, album_art_ids::cover_front, abort, out);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        // Drops whatever was fetched before the failure, so the caller sees either a whole picture
        // or none.
        out.release();
    }
    return out;
}

struct file_times {
    tamberlyne_io::filetimes_t times;
    bool captured = false;
};

file_times capture_times(const char* path, abort_callback& abort) {
    file_times out;
    // Keeping the times is optional: a failure other than cancelling leaves captured false, and
    // restore_times then does nothing.
    try {
        tamberlyne_io::file_ptr f;
        tamberlyne_io::filesystem::g_open_timed(f, path, tamberlyne_io::open_mode_read, file_time_open_seconds,
                                                abort);
        out.captured = tamberlyne_io::file::g_io_control(f.get_ptr(), tamberlyne_io::guid_file_control_get_times,
                                                         &out.times, sizeof out.times, abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        out.captured = false;
    }
    return out;
}

void restore_times(const char* path, file_times& times, abort_callback& abort) {
    if (!times.captured) return;
    try {
        tamberlyne_io::file_ptr f;
        tamberlyne_io::filesystem::g_open_timed(f, path, tamberlyne_io::open_mode_write_existing,
                                                file_time_open_seconds, abort);
        tamberlyne_io::file::g_io_control(f.get_ptr(), tamberlyne_io::guid_file_control_set_times, &times.times,
                                          sizeof times.times, abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        // The file is cleaned; only its times could not be kept.
    }
}

// Released by the caller before the file is written again.
service_ptr_t<input_info_reader> info_reader(const char* path, abort_callback& abort) {
    service_ptr_t<input_info_reader> reader;
    input_entry::g_open_for_info_read(reader, nullptr, path, abort);
    return reader;
}

void check_abort(abort_callback& abort) {
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
}

} // namespace

external_cover_writer::external_cover_writer(const std::string& names) {
    std::size_t start = 0;
    // The last piece sets start to one past the length, which ends the loop; an empty text gives
    // one empty piece, which is skipped.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        // The set holds lower-case names for comparing, while the three names to write keep their
        // spelling. "cover.jpg;Folder.PNG;x.jpg" gives m_jpeg "cover.jpg" and m_png "Folder.PNG";
        // "x.jpg" only counts when looking for existing covers.
        m_names.insert(lower(name));
        const std::string ext = extension_of(name);
        if ((ext == "jpg" || ext == "jpeg") && m_jpeg.empty()) m_jpeg = name;
        if (ext == "png" && m_png.empty()) m_png = name;
        if (ext == "webp" && m_webp.empty()) m_webp = name;
    }
}

bool external_cover_writer::folder_has_cover(const char* path, abort_callback& abort) {
    const std::string folder = folder_of(path);
    const auto found = m_folders.find(folder);
    // One listing per folder is enough for the whole job, because write_cover updates the entry
    // when it adds a picture.
    if (found != m_folders.end()) return found->second;
    m_folders[folder] = false;
    try {
        tamberlyne_io::filesystem::ptr fs;
        if (!tamberlyne_io::filesystem_for_path(fs, folder.c_str()))
            throw tamberlyne_io::exception_io_no_handler_for_path();
        bool has = false;
        tamberlyne_io::filesystem::g_list(
            fs.get_ptr(), folder.c_str(),
            [&](const char* item, const tamberlyne_io::t_filestats2&) {
                const std::string name = tamberlyne_io::filesystem::g_get_file_name(fs.get_ptr(), item).c_str();
                if (m_names.count(lower(name))) has = true;
            },
            tamberlyne_io::listMode_files | tamberlyne_io::listMode_hidden, abort);
        m_folders[folder] = has;
        return has;
    } catch (...) {
        // The entry made before the listing says "no cover", which is not known after a failure.
        // Without the erase, the next file of the folder would take it as the answer.
        m_folders.erase(folder);
        throw;
    }
}

void external_cover_writer::write_cover(const tlyn::memBlock::ptr& picture, const char* path,
                                        abort_callback& abort) {
    std::string folder = folder_of(path);
    if (folder.empty() || folder.back() != '/') folder += '/';
    const void* data = picture->data();
    const std::size_t size = picture->size();
    // A PNG or WebP picture keeps its format only when the list has a name for it. Otherwise it
    // goes to the JPEG branch, where it is decoded and encoded again.
    if (is_png(data, size) && !m_png.empty()) {
        write_file(folder + m_png, data, size, abort);
    } else if (is_webp(data, size) && !m_webp.empty()) {
        write_file(folder + m_webp, data, size, abort);
    } else {
        // Reached also by a PNG or WebP picture without a name of its own, so a list without a
        // JPEG name can end the job here.
        if (m_jpeg.empty())
            throw std::runtime_error("Please specify the JPEG file name to save the cover as (such as folder.jpg)");
        const std::string target = folder + m_jpeg;
        if (is_jpeg(data, size)) {
            write_file(target, data, size, abort);
        } else {
            tlyn::image::ptr decoded = tlyn::imageFactory::get()->loadFromData(picture, nullptr);
            decoded->saveAsJPEG(target.c_str(), 0.9f);
        }
    }
    // Later files of this folder now skip their cover, so an album of ten tracks writes one
    // picture. The key is computed again because folder has gained a "/" by now, while the map is
    // keyed without it.
    m_folders[folder_of(path)] = true;
}

std::vector<std::string> sanitizer_paths(const metadb_handle_list_t& tracks) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < tracks.get_count(); ++i) paths.emplace_back(tracks[i]->get_location().get_path());
    // unique drops only neighbours that are equal, so the sort has to come first. A file with
    // twelve tracks in the selection appears twelve times and is cleaned once.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

void sanitize_files(const std::vector<std::string>& paths, std::shared_ptr<const sanitizer_options> options,
                    threaded_process_status* status, abort_callback& abort) {
    const keep_filter filter(options);
    external_cover_writer covers(options->external_cover_names);
    const bool preserve = preserve_file_time();
    // The track database's hooks: each file's info before and after its
    // cleanup, so that the database shows the cleaned tags and the edit
    // callbacks see both.
    service_ptr_t<metadb_hint_list_v4> hints;
    service_query_forced(hints, metadb_io::get()->create_hint_list());
    // The files handled so far reach the track database even when a later
    // one ends the job.
    struct commit_hints {
        // Declared after hints, so it is destroyed first and the list is still there. It also runs
        // while an exception is leaving the loop, when a second one escaping from the destructor
        // would end the program; hence the catch.
        service_ptr_t<metadb_hint_list_v4>& hints;
        ~commit_hints() {
            try {
                hints->on_done();
            } catch (const std::exception&) {
                // The files are cleaned; the database reads them again later.
            }
        }
    } commit{hints};
    const std::size_t n = paths.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char* path = paths[i].c_str();
        check_abort(abort);
        if (status) {
            // The share of files already finished, on a scale of 5000: four files report 0, 1250,
            // 2500 and 3750.
            status->report_progress(static_cast<uint32_t>(i * 5000 / n));
            status->show_item_path(path);
        }
        file_times times;
        // Taken before anything is written to the file and put back after the last write, the
        // picture editor's commit.
        if (preserve) times = capture_times(path, abort);
        // The reader is a temporary that is gone at the end of this statement, so it does not hold
        // the file open when retag_file writes to it.
        hints->before_edit(path, info_reader(path, abort).get_ptr(), abort);

        tlyn::memBlock::ptr kept;
        // The picture has to be read now, since the retagging may remove it from the file. Keeping
        // it inside wins over moving it out: with both options on, no external cover is written.
        if (options->keep_front_cover_only) {
            kept = front_cover(path, abort);
        } else if (options->move_front_cover && !covers.folder_has_cover(path, abort)) {
            if (tlyn::memBlock::ptr cover = front_cover(path, abort); cover.is_valid())
                covers.write_cover(cover, path, abort);
        }

        check_abort(abort);
        bool allStripped = false;
        // A file rewritten in place comes back with its writer still open; it is released before
        // the picture editor opens the same file.
        retag_file(path, filter, allStripped, abort).release();
        check_abort(abort);

        // A stripped file without a kept cover needs no editor. A stripped file with one just gets
        // the cover back. A file that was not stripped still has its pictures, so they are all
        // removed before the kept cover is set.
        if (kept.is_valid() || !allStripped) {
            auto editor = album_art_editor_open(path, nullptr, abort);
            if (!allStripped) album_art_remove_all(*editor, abort);
            if (kept.is_valid()) editor->set(album_art_ids::cover_front, kept, abort);
            editor->commit(abort);
        }
        if (preserve) restore_times(path, times, abort);

        // Comes last, so that the database gets the info of the file in its final state, with
        // pictures and times settled.
        hints->after_edit(path, info_reader(path, abort).get_ptr(), abort);
    }
}

void sanitizer_job::run(threaded_process_status& status, abort_callback& abort) {
    // Errors and cancelling are not caught here and reach the caller, after the files already
    // finished have been reported to the track database.
    sanitize_files(sanitizer_paths(m_tracks), m_options, &status, abort);
}

} // namespace tag_sanitizer
