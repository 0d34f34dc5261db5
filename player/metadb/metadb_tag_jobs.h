// The tag-writing jobs of the track database's I/O service: the update job,
// which lets a filter edit each track's info and writes the result into the
// file, and the remove-tags job, which strips a file's tags. Both work one
// file at a time under the file's write lock, keep the file's times when
// "tagging.preserveFileTime" is on, and hand what the files hold afterwards
// to the track database as forced hints when they end.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/metadb/metadb_io.h"

namespace metadb2 {

// "tagging.preserveFileTime": keep the times of files whose tags are
// rewritten. Any thread.
bool preserve_file_times();

// A job of the I/O service; result stays UINT32_MAX until the job has
// finished on the main thread, then holds a metadb_io result code, which
// notify (when given) also receives.
class tag_job : public threaded_process_callback {
public:
    uint32_t result = UINT32_MAX;
};

// Not started; run by a threaded_process. Main thread.
service_ptr_t<tag_job> make_update_job(const metadb_handle_list_t& handles,
                                       service_ptr_t<file_info_filter> filter, uint32_t op_flags,
                                       completion_notify::ptr notify);
service_ptr_t<tag_job> make_remove_tags_job(const metadb_handle_list_t& handles, uint32_t op_flags,
                                            completion_notify::ptr notify);

// The filter that writes infos[i] for handles[i]; the counts must match
// (the fatal check otherwise).
service_ptr_t<file_info_filter> make_list_filter(const metadb_handle_list_t& handles,
                                                 const std::vector<const file_info*>& infos);
// The filter that writes back what the track database holds for each track.
service_ptr_t<file_info_filter> make_rewrite_filter();

} // namespace metadb2
