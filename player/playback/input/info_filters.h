// The user's active info filters and the wrappers through which they see
// every decoder, info reader, info writer and album-art instance the input
// manager opens.
#pragma once

#include <vector>

#include "player/playback/input/guid_list_setting.h"
#include "sdk/input/info_filter.h"
#include "sdk/input/input.h"

namespace tlyn {

using info_filter_list = std::vector<service_ptr_t<info_filter>>;

// The filter order and the disabled filters. Any thread: each list has its
// own lock, taken only to copy it; the two are never held together.
class info_filter_manager {
public:
    info_filter_manager(guid_list_setting& order, guid_list_setting& disabled);
    info_filter_manager(const info_filter_manager&) = delete;
    info_filter_manager& operator=(const info_filter_manager&) = delete;

    // The filters that run, in order: those of the order list that are
    // installed and not disabled, then every other enabled one by GUID bytes.
    info_filter_list active_filters();

    // instance itself when no filter is active or requested is not one of
    // the wrapped interfaces; otherwise a wrapper answering the interface the
    // instance answers (with a copy of the active list taken now).
    service_ptr wrap(const GUID& requested, const service_ptr& instance, const char* path);

    // A writer that hands the info to the filters that can store it; empty
    // when no active filter can. Its reading side opens an info reader for the
    // path when first used.
    service_ptr_t<input_info_writer> open_stored_info_writer(const char* path, tamberlyne_io::file_ptr file,
                                                             abort_callback& abort);
    // An album-art extractor or editor instance kept by the filters alone;
    // empty when no active filter can store info.
    service_ptr open_stored_art(const GUID& requested, const char* path);

    guid_list_setting& order() noexcept { return m_order; }
    guid_list_setting& disabled() noexcept { return m_disabled; }

private:
    guid_list_setting& m_order;
    guid_list_setting& m_disabled;
};

// Every installed filter keyed by its GUID; of two with one GUID the later in
// registry order wins.
std::vector<std::pair<GUID, service_ptr_t<info_filter>>> enumerate_info_filters();

// The program's filter lists.
info_filter_manager& info_filter_manager_get();

} // namespace tlyn
