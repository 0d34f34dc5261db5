#include "plugins/video/sdk/window_records.h"

#include "sdk/filesystem/file.h"

namespace deridod_sdk {

WindowSize cfg_window_size::get() const {
    std::lock_guard lock(m_lock);
    return m_value;
}

void cfg_window_size::set(const WindowSize& value) {
    bool fire = false;
    {
        std::lock_guard lock(m_lock);
        fire = !(m_value == value);
        m_value = value;
    }
    if (fire) changed();
}

void cfg_window_size::read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) {
    WindowSize value;
    value.width = static_cast<int32_t>(stream.read_lendian_u32(abort));
    value.height = static_cast<int32_t>(stream.read_lendian_u32(abort));
    set(value);
}

void cfg_window_size::write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const {
    const WindowSize value = get();
    stream.write_lendian_u32(static_cast<uint32_t>(value.width), abort);
    stream.write_lendian_u32(static_cast<uint32_t>(value.height), abort);
}

} // namespace deridod_sdk
