// The destination playlist patterns an integrated search offers: one list
// for the process, kept sorted (shorter first, then byte by byte) and
// stored as a count and length-prefixed texts. Main thread.
#pragma once

#include <string>
#include <vector>

#include "plugins/video/core/cfgex.h"

namespace ss {

class DestinationPlaylists final : public cfgex::base {
public:
    explicit DestinationPlaylists(const GUID& guid) : cfgex::base(nullptr, guid) {}

    const std::vector<std::string>& items() const { return m_items; }
    // Appends text unless an equal entry exists, then sorts; true when added.
    bool add(const std::string& text);
    void clear() { m_items.clear(); }

    bool is_modified() const override { return !m_items.empty(); }
    void reset() override { clear(); }
    // A stream that ends early leaves the list empty; the failure is passed on.
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override;
    void write_payload(tamberlyne_io::stream_writer& stream,
                       tamberlyne_io::abort_callback& abort) const override;
    cfgex::export_value_t export_value() const override { return std::string(); }

private:
    std::vector<std::string> m_items; // main thread only
};

// {6347EFDC-23B1-40D4-AB93-D9C6457563F5}
extern DestinationPlaylists cfg_destination_playlists;

} // namespace ss
