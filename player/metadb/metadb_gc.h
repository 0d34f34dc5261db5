// Garbage collection of metadb.sqlite: rows of tracks that nothing has used
// for a long time go, with the index records that point at them, and the file
// is compacted once enough rows have gone. A track is in use while a handle of
// its location exists; a run first takes handles of every library and
// playlist item and holds them until it ends.
//
// Runs a minute after start-up when the interval has passed since the last
// run, or soon after "/garbage-collect", which keeps only what is in use at
// that moment.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/service/commandline_handler.h"

namespace metadb2 {

class writeScope2;

// Rows of tracks not in use are kept at least this long after the last run
// that found them in use: 84 days in 100 ns units.
inline constexpr uint64_t gc_retention_floor = 72576000000000ULL;
// One day in 100 ns units.
inline constexpr uint64_t gc_day = 864000000000ULL;

// Configuration keys (integers of the configuration store).
inline constexpr const char* gc_last_run_key = "metadb.last-gc";
inline constexpr const char* gc_interval_key = "gc.interval-days";
inline constexpr const char* gc_suppress_key = "gc.suppress";
inline constexpr const char* gc_removed_key = "metadb.records-removed";
// A file of this name in the profile folder stops every run.
inline constexpr const char* gc_marker_file = "suppress-garbage-collect";

struct gc_outcome {
    uint64_t removed = 0;
    uint64_t kept = 0;
    bool vacuumed = false;
};

// The collection itself, inside a write scope: marks the rows of tracks in
// use as seen at now, deletes rows last seen before the cut-off (now for a
// forced run, else now minus the retention) and the index records of deleted
// tracks, and asks for VACUUM when previous_removed plus what this run
// removed is above 1000 and above half of what is kept. Rows and indexes
// whose names the program could not have written are skipped with a console
// line. Throws what the database throws.
gc_outcome collect_garbage(writeScope2& scope, bool forced, uint64_t now, uint64_t previous_removed);

// One run on the calling thread (the metadb serializer in the program):
// collects in a write scope, reports on the console and records the run in
// the configuration. Failures end up on the console. Blocks.
void garbage_collection_task(bool forced);

// Decides whether to collect now and queues the run on the metadb
// serializer. Not forced: only when the interval has passed since the last
// run (a new profile only starts the clock) and scheduled runs are not
// suppressed. Nothing at all while the marker file exists. Main thread.
void garbageCollect(bool forced);

// The start-up hook: unless the program started quiet, arms the timer of
// the first run (60 s, or 5 s when "/garbage-collect" came before). Main
// thread.
void gc_on_init();
// The quit hook: cancels the timer. Main thread.
void gc_on_quit();
// "/garbage-collect": before start-up has finished only remembered; after it
// a forced run is posted to the main thread. Main thread.
commandline_handler::result gc_on_token(const char* token);

// Start-up state, for tests.
bool gc_initialised();
bool gc_forced_run_pending();
bool gc_timer_armed();
void gc_reset_for_tests();

// The text of a GUID as a valid metadb_indexes name holds it: 8-4-4-4-12
// hexadecimal digits with dashes, nothing else.
bool is_index_name(const std::string& text);

} // namespace metadb2
