// The registered field tools and their info source.
#include "player/properties/tabs/field_tools.h"

namespace MultiProperties {

namespace {

// The static is built on first use, so a registration made during start-up does not depend on the
// order in which source files initialise their globals.
field_tools_t& registered() {
    static field_tools_t tools;
    return tools;
}

class field_info_source : public file_info_filter {
public:
    field_info_source(const fieldList_t& fields, const metadb_handle_list_t& tracks,
                      std::optional<std::vector<replaygain_record>> replayGain)
        : m_filter(fields, tracks, std::move(replayGain), true) {}
    // The file stats play no part; the filter's answer is passed on as it is.
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&, file_info& info) override {
        return m_filter.apply(handle, info);
    }

private:
    field_edit_filter m_filter;
};

} // namespace

// Replaces the whole set: a tool left empty here is gone even if an earlier call supplied it.
void register_field_tools(field_tools_t tools) { registered() = std::move(tools); }

const field_tools_t& field_tools() { return registered(); }

service_ptr_t<file_info_filter> make_field_info_source(const fieldList_t& fields, const metadb_handle_list_t& tracks,
                                                       std::optional<std::vector<replaygain_record>> replayGain) {
    return new service_impl_t<field_info_source>(fields, tracks, std::move(replayGain));
}

} // namespace MultiProperties
