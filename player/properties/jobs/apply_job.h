// Writing the dialog's edits into the files: changed fields, ReplayGain
// values and album art, in one tag-update pass.
#pragma once

#include "player/properties/state/properties_state.h"
#include "sdk/metadb/metadb_io.h"

#include <mutex>

namespace MultiProperties {

// The tag-update filter of one write. Its operations run on the update
// task's threads; the file index is built once under its lock.
class file_info_filter_propsv2 : public file_info_filter_v2 {
public:
    file_info_filter_propsv2(CPropertiesState::ptr state, std::shared_ptr<retFromPreload_t> result,
                             bool rewrite);

    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats& stats,
                      file_info& info) override;
    int before_tag_update(const char* path, tamberlyne_io::file_ptr& out,
                          tamberlyne_io::abort_callback& abort) override;
    void after_tag_update(const char* path, input_info_reader* reader,
                          tamberlyne_io::abort_callback& abort) override;
    void after_all_tag_updates(tamberlyne_io::abort_callback& abort) override;
    bool on_update_error(const char* path, const char* message) override;

    // Writes this file's art edits; failures go to on_update_error.
    void processAA(const char* path, tamberlyne_io::abort_callback& abort);
    // The art pass of the write, run before the tag update: processAA for
    // every file the write may touch, when there is art to write. An art
    // editor takes the file's write lock to commit, which the tag update
    // holds while it calls before_tag_update, so the pictures cannot be
    // written from there. Throws exception_aborted.
    void writeArt(tamberlyne_io::abort_callback& abort);

    // The tracks the write may touch: those whose info was read.
    const metadb_handle_list_t& writableTracks() const { return m_writable; }
    bool hasMetadataFilter() const { return m_metadata != nullptr; }

    std::mutex lock; // guards the members below: several files may finish at once
    std::string log;
    std::string lastError;
    uint64_t failures = 0;

private:
    CPropertiesState::ptr m_state;
    std::shared_ptr<retFromPreload_t> m_result;
    bool m_artToWrite;
    std::unique_ptr<field_edit_filter> m_metadata;
    albumArt_t m_artEdits;
    std::set<GUID, guid_less> m_artCleared;
    bool m_rewrite;
    metadb_handle_list_t m_writable;
    std::map<std::string, std::map<uint32_t, std::size_t>> m_fileIndex; // built on first use
    std::shared_ptr<infoList_t> m_newInfos;
};

// Main thread: starts the write; onSuccess runs after a write without
// failures.
void apply(const CPropertiesState::ptr& state, std::function<void()> onSuccess, bool rewrite);

// Main thread: OK with edits. Writes, and closes the window only after a
// write without failures.
void beginApplyClosing(const CPropertiesState::ptr& state);

// Main thread: reports a finished write (code 0 done, 1 aborted, 2 errors).
void applyCompletion(const CPropertiesState::ptr& state, file_info_filter_propsv2& filter,
                     const std::shared_ptr<retFromPreload_t>& result, const std::function<void()>& onSuccess,
                     uint32_t code);

} // namespace MultiProperties
