// The three kinds of info record: built from a file_info (a full copy),
// stored (read-only, over a blob read from metadb.sqlite) and the one static
// empty record. All are immutable once made and shared by counted references.
#pragma once

#include <functional>
#include <vector>

#include "player/metadb/metadb_info_blob.h"
#include "sdk/metadb/metadb.h"

// A record holding a full copy of info with the given statistics.
metadb_info_container::ptr metadb_info_record_create(const file_info& info,
                                                     const tamberlyne_io::t_filestats2& stats);
// The same with creation time 0 and attributes 0, not valid.
metadb_info_container::ptr metadb_info_record_create(const file_info& info,
                                                     const tamberlyne_io::t_filestats& stats);

// A record whose info fill writes in place, with the given statistics: the
// same record as metadb_info_record_create of what fill writes, without the
// copy. An exception from fill passes to the caller, and no record is made.
metadb_info_container::ptr metadb_info_record_fill(const std::function<void(file_info&)>& fill,
                                                   const tamberlyne_io::t_filestats2& stats);

// The record that stands for "no info": size -1, time 0, no fields. Counting
// does nothing.
metadb_info_container::ptr metadb_info_record_empty();

// A record read from the store. Filled once by its maker, then only read.
class metadb_info_record_stored : public metadb_info_container_v2 {
public:
    const file_info& info() override { return m_info; }
    const tamberlyne_io::t_filestats& stats() override { return m_legacy; }
    bool isInfoPartial() override { return false; }
    tamberlyne_io::t_filestats2 stats2() override { return m_stats; }

    // A record with the given statistics over blob, which measure walked
    // (null: no blob, the info is empty). The record, its info's names and
    // its text take one allocation.
    static service_ptr_t<metadb_info_record_stored> make(const void* blob,
                                                         const file_info_readonly::measured& walked,
                                                         const tamberlyne_io::t_filestats2& stats);

    // Before the record is shared.
    bool load_blob(const void* blob, std::size_t size) { return m_info.load(blob, size); }
    void set_stats(const tamberlyne_io::t_filestats2& stats) {
        m_stats = stats;
        m_legacy = stats.as_legacy();
    }

    // Records made by make hold storage past the object's end, so every
    // record is taken and given back as a plain block, whatever its size.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }

private:
    file_info_readonly m_info;
    tamberlyne_io::t_filestats2 m_stats;
    tamberlyne_io::t_filestats m_legacy;
};
