// The tag sanitizer's job: file after file, the embedded pictures dealt with
// (all removed; only the front cover kept; or the front cover saved as a
// picture file beside the audio files and then removed), the fields
// filtered and the file retagged, and the track database told.
//
// Threads: the job runs on the threaded-process worker thread; the cover
// writer belongs to that thread for one job.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/tools/sanitizer/field_filter.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service_values.h"
#include "sdk/threads/threaded_process.h"

namespace tag_sanitizer {

// Saves front covers as picture files beside the audio files, at most once
// per folder, under the configured names (a ";"-separated list).
class external_cover_writer {
public:
    explicit external_cover_writer(const std::string& names);

    // Whether the folder of the file at path holds one of the configured
    // names (compared lower-cased); the folder is listed once per job.
    bool folder_has_cover(const char* path, tamberlyne_io::abort_callback& abort);
    // Writes picture beside the file at path: PNG and WebP data under their
    // names when configured, everything else as JPEG (re-encoded unless it is
    // JPEG data already). Throws std::runtime_error when a JPEG name is
    // needed and none is configured.
    void write_cover(const tlyn::memBlock::ptr& picture, const char* path, tamberlyne_io::abort_callback& abort);

private:
    std::set<std::string> m_names;
    std::string m_jpeg, m_png, m_webp;
    std::map<std::string, bool> m_folders;
};

// The selected tracks' files, sorted, each once.
std::vector<std::string> sanitizer_paths(const metadb_handle_list_t& tracks);

// Cleans the files one after the other; progress and the path go to status
// when given.
void sanitize_files(const std::vector<std::string>& paths, std::shared_ptr<const sanitizer_options> options,
                    threaded_process_status* status, tamberlyne_io::abort_callback& abort);

// The job of the threaded-process service.
class sanitizer_job : public threaded_process_callback {
public:
    sanitizer_job(metadb_handle_list_t tracks, std::shared_ptr<const sanitizer_options> options)
        : m_tracks(std::move(tracks)), m_options(std::move(options)) {}
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override;

private:
    metadb_handle_list_t m_tracks;
    std::shared_ptr<const sanitizer_options> m_options;
};

} // namespace tag_sanitizer
