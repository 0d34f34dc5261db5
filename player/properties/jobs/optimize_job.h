// Optimizing the files' size and removing their tags.
#pragma once

#include "player/properties/state/properties_state.h"

namespace MultiProperties {

// What one optimizing run did.
struct optimizeReport_t {
    uint64_t before = 0, after = 0;
    uint64_t failed = 0, processed = 0;
    std::string log;
    retFromPreload_t result;
};

// Pool thread: optimizes every distinct file of the state's tracks and reads
// the optimized files' infos back. Throws exception_aborted.
void optimizeFiles(const CPropertiesState& state, optimizeReport_t& report, metadb_hint_list* hints,
                   threaded_process_status* status, tamberlyne_io::abort_callback& abort);

// The status text of a finished run.
std::string optimizeStatusText(const optimizeReport_t& report);

// Main thread: starts the optimizing job; nothing without a window.
void optimizeSize(const CPropertiesState::ptr& state);
// Main thread: the Tools command; with unsaved edits asks whether to save
// them first.
void OptimizeSize(const CPropertiesState::ptr& state);
// Main thread: the Tools command; asks first, reloads afterwards.
void RemoveTags(const CPropertiesState::ptr& state);

} // namespace MultiProperties
