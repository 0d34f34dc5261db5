/*
 * Builds info records: an info is copied or filled inside a heap object, one static object serves
 * as the empty record, and a stored blob is laid out behind its record in a single allocation. The
 * content is finished before the pointer is handed out, because the records carry no lock.
 */
#include "player/metadb/metadb_info_record.h"

#include <new>

namespace {

class built_record : public metadb_info_container_v2 {
public:
    built_record(const file_info& info, const tamberlyne_io::t_filestats2& stats)
        : m_stats(stats), m_legacy(stats.as_legacy()) {
        m_info.copy_from(info);
    }
    built_record(const std::function<void(file_info&)>& fill, const tamberlyne_io::t_filestats2& stats)
        : m_stats(stats), m_legacy(stats.as_legacy()) {
        fill(m_info);
    }
    const file_info& info() override { return m_info; }
    const tamberlyne_io::t_filestats& stats() override { return m_legacy; }
    bool isInfoPartial() override { return false; }
    tamberlyne_io::t_filestats2 stats2() override { return m_stats; }

private:
    file_info_impl m_info;
    const tamberlyne_io::t_filestats2 m_stats;
    // Kept beside the full statistics because stats() answers with a reference, which needs an
    // object that lives as long as the record.
    const tamberlyne_io::t_filestats m_legacy;
};

class empty_record : public metadb_info_container_v2 {
public:
    const file_info& info() override { return m_info; }
    const tamberlyne_io::t_filestats& stats() override { return m_legacy; }
    bool isInfoPartial() override { return false; }
    tamberlyne_io::t_filestats2 stats2() override { return {}; }

private:
    file_info_impl m_info;
    tamberlyne_io::t_filestats m_legacy;
};

} // namespace

metadb_info_container::ptr metadb_info_record_create(const file_info& info,
                                                     const tamberlyne_io::t_filestats2& stats) {
    return metadb_info_container::ptr(new service_impl_t<built_record>(info, stats));
}

metadb_info_container::ptr metadb_info_record_create(const file_info& info,
                                                     const tamberlyne_io::t_filestats& stats) {
    return metadb_info_record_create(info, tamberlyne_io::t_filestats2::from_legacy(stats));
}

metadb_info_container::ptr metadb_info_record_fill(const std::function<void(file_info&)>& fill,
                                                   const tamberlyne_io::t_filestats2& stats) {
    return metadb_info_container::ptr(new service_impl_t<built_record>(fill, stats));
}

metadb_info_container::ptr metadb_info_record_empty() {
    static service_impl_single_t<empty_record> instance;
    return metadb_info_container::ptr(&instance);
}

service_ptr_t<metadb_info_record_stored>
metadb_info_record_stored::make(const void* blob, const file_info_readonly::measured& walked,
                                const tamberlyne_io::t_filestats2& stats) {
    using object = service_impl_t<metadb_info_record_stored>;
    // The name pointers start right at sizeof(object), so that size must keep them aligned. With
    // 8-byte pointers, a 200-byte object, 3 names and 50 bytes of text take 200 + 74 bytes:
    // pointers at 200, text at 224.
    static_assert(sizeof(object) % alignof(const char*) == 0);
    const std::size_t extra = blob ? walked.storage_bytes() : 0;
    void* const block = metadb_info_record_stored::operator new(sizeof(object) + extra);
    object* record;
    try {
        // The global placement form is spelled out because the class's own operator new hides it.
        // Until the constructor returns nobody owns the block, hence the delete in the handler.
        record = ::new (block) object();
    } catch (...) {
        metadb_info_record_stored::operator delete(block);
        throw;
    }
    // The text is copied, so blob may go away afterwards. The offsets in walked belong to the
    // thread that measured, so this must run there, before it measures another blob.
    if (blob) record->m_info.place(blob, walked, static_cast<char*>(block) + sizeof(object));
    record->set_stats(stats);
    return service_ptr_t<metadb_info_record_stored>(record);
}
