// A configuration variable holding a protobuf-lite message, stored as its
// wire form behind a 32-bit length. Keyless: never exported or imported.
// Threads: as every cfgex variable; the message is guarded by its own mutex.
#pragma once

#include <google/protobuf/message_lite.h>
#include <mutex>
#include <stdexcept>
#include <string>

#include "plugins/video/core/cfgex.h"

namespace cfgex {

// Stored messages are small; a length beyond this is damage, refused before
// anything is allocated for it.
inline constexpr uint32_t kMaxMessageSize = 64u << 20;

// The length-prefixed bytes of a record; throws exception_io_data_truncation
// when the record ends first.
std::string read_sized_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort,
                               uint32_t max_size);
void write_sized_payload(tamberlyne_io::stream_writer& stream, const std::string& bytes,
                         tamberlyne_io::abort_callback& abort);

template <typename M> class protobuf_t : public base {
public:
    explicit protobuf_t(const GUID& guid, M def = M()) : base(nullptr, guid), m_value(def), m_default(std::move(def)) {}

    M get() const {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void set(const M& value) {
        bool fire = false;
        {
            std::lock_guard lock(m_lock);
            if (m_value.SerializeAsString() != value.SerializeAsString()) {
                m_value = value;
                fire = true;
            }
        }
        if (fire) changed();
    }
    bool is_modified() const override {
        std::lock_guard lock(m_lock);
        return m_value.SerializeAsString() != m_default.SerializeAsString();
    }
    void reset() override { set(m_default); }
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        uint8_t flag = 0;
        stream.read_object(&flag, 1, abort);
        if (flag == 0) return reset();
        const std::string bytes = read_sized_payload(stream, abort, kMaxMessageSize);
        M message;
        if (!message.ParseFromString(bytes)) throw std::runtime_error("could not parse protomsg");
        set(message);
    }
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override {
        std::string bytes;
        bool modified;
        {
            std::lock_guard lock(m_lock);
            bytes = m_value.SerializeAsString();
            modified = bytes != m_default.SerializeAsString();
        }
        const uint8_t flag = modified ? 1 : 0;
        stream.write(&flag, 1, abort);
        if (modified) write_sized_payload(stream, bytes, abort);
    }
    export_value_t export_value() const override { return std::string(); }

private:
    mutable std::mutex m_lock; // guards m_value
    M m_value;
    const M m_default;
};

} // namespace cfgex
