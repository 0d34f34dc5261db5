// The stored forms of where a window was: a top-level window's placement in
// the 44-byte layout of the system it was first stored on, and a window's
// outer size as a configuration variable of its own. Plain data; applying
// them to a window is the window module's (sdk/ui/window_placement.h).
#pragma once

#include <cstdint>
#include <mutex>

#include "plugins/video/core/cfgex.h"

namespace deridod_sdk {

// Little-endian 32-bit fields, in this order.
struct WindowPlacement {
    uint32_t length = 0; // 44 when something was recorded
    uint32_t flags = 0;
    uint32_t show_command = 0;
    int32_t min_x = 0, min_y = 0;
    int32_t max_x = 0, max_y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const WindowPlacement&) const = default;
};
inline constexpr std::size_t kWindowPlacementSize = 44;

// A window's outer width and height in pixels (0 and 0: nothing stored),
// stored as two little-endian int32. Any thread.
struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

class cfg_window_size final : public cfgex::base {
public:
    explicit cfg_window_size(const GUID& guid) : cfgex::base(nullptr, guid) {}

    WindowSize get() const;
    // Fires changed when the value differs.
    void set(const WindowSize& value);

    bool is_modified() const override { return !(get() == WindowSize()); }
    void reset() override { set(WindowSize()); }
    // Throws the stream's errors; a payload shorter than 8 bytes is a data
    // error (the variable then reset by the caller).
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override;
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override;
    cfgex::export_value_t export_value() const override { return std::string(); }

private:
    mutable std::mutex m_lock; // guards m_value
    WindowSize m_value;
};

} // namespace deridod_sdk
