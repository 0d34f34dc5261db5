// The XML exchange of statistics records: the writer of "3.0" documents
// (one Entry per key, with the tracks of the key as Item children), the
// reader of "3.0" (records by key, under the own or an earlier mapping) and
// "4.0" documents (records by location), and the background reading of the
// tracks whose info was not loaded when their record was imported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/playcount/stats_op.h"
#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/metadb.h"

namespace playcount::pcdb_export {

// Field selection: the bits of the record's fields.
enum : uint32_t {
    field_count = 1,
    field_first_played = 2,
    field_last_played = 4,
    field_added = 8,
    field_rating = 16,
    field_all = 31,
};
using stats_fields = uint32_t;

// Where a document goes. write throws the system's I/O exceptions.
class export_sink {
public:
    virtual void write(const char* data, std::size_t size) = 0;
    virtual ~export_sink() = default;
};

// The file an export replaces: the text goes to "<path>.tmp" beside it,
// which commit flushes to the disk and renames over path. Dropped without
// commit, the temporary is removed and path keeps what it held. Native
// paths. Throws exception_io (with the system's message) when the temporary
// cannot be made, written or renamed.
class replacing_file final : public export_sink {
public:
    explicit replacing_file(std::string path);
    ~replacing_file() override;
    replacing_file(const replacing_file&) = delete;
    replacing_file& operator=(const replacing_file&) = delete;
    void write(const char* data, std::size_t size) override;
    void commit();
    const std::string& temporary_path() const { return m_temporary; }

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
};

// The RatingFriendly text of a stored rating: stars with at most one
// decimal ("3.5", "-0.5"), -1 for values above 255.
std::string rating_friendly(uint32_t rating);

// Appends one Entry of key to out, with the Item children of tracks; false,
// leaving out as it was, when no selected field had a value to write.
bool writeEntry(std::string& out, uint64_t key, const t_playback_stats& record, stats_fields fields,
                const std::vector<metadb_handle_ptr>& tracks);

// Writes a "3.0" document of the tracks' keys (each key once, in track
// order), or with tracks absent of every stored key, to sink. Main thread
// for the Item children of a full backup; throws what the sink throws.
void writeDocument(export_sink& sink, stats_fields fields, const metadb_handle_list_t* tracks);

// writeDocument into a replacing_file at path (a location or a native path);
// exception_io_no_handler_for_path when the path is no local file. A failure
// leaves an existing file as it was. Main thread.
void writeFile(const char* path, stats_fields fields, const metadb_handle_list_t* tracks);

// A "4.0" track whose info was not loaded: its values, stored once the file
// has been read.
struct pending_track {
    metadb_handle_ptr handle;
    t_playback_stats values;
    stats_fields present = 0;
};

// One import run: the write batch all parsed values go through, the field
// selection, and the tracks left for resolveNoInfo. Main thread.
struct ParseGlobals {
    explicit ParseGlobals(stats_fields selected) : fields(selected) {}
    StatsOp op;
    stats_fields fields;
    std::vector<pending_track> pending;
};

// Parses a whole document and stores what it holds through the context's
// batch, without committing. Throws the XML reader's error, exception_io_data
// for a bad version or mapping, zcl::exception_invalid_params and
// zcl::exception_overflow for bad numbers, std::runtime_error("No active
// index") for a "4.0" document before start-up; values stored before the
// failure stay in the batch. Main thread.
void parseRoot(ParseGlobals& globals, std::string_view document);

// Reads the info of the pending tracks from their files (remote ones and
// unreadable ones are skipped), then on the main thread commits the read
// info and stores the records of the tracks that now have info. Runs as a
// job of the serial queue; an abort of the shut-down token ends it without
// storing anything; nothing escapes.
void resolveNoInfo(std::vector<pending_track> pending);

// Commits the run's batch and hands its pending tracks to resolveNoInfo on
// the serial queue. Main thread.
void finishImport(ParseGlobals& globals);

} // namespace playcount::pcdb_export
