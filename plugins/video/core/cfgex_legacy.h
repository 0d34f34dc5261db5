// The plain configuration variables of the SDK's older kind, kept for the
// options that were stored that way: no flag byte, no default but their
// initial value, no change signal. Their record is the value itself (a
// number as 4 little-endian bytes, a text as its bytes), so stored values of
// older profiles still read. Keyless: never exported, never imported.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "plugins/video/core/cfgex.h"

namespace cfg_var_legacy {

template <typename T> class cfg_int_t final : public cfgex::base {
    static_assert(sizeof(T) == 4);

public:
    cfg_int_t(const GUID& guid, T initial) : cfgex::base(nullptr, guid), m_value(initial), m_initial(initial) {}

    T get() const { return m_value.load(); }
    void set(T value) { m_value.store(value); }
    operator T() const { return get(); }

    bool is_modified() const override { return get() != m_initial; }
    void reset() override { set(m_initial); }
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        set(static_cast<T>(stream.read_lendian_u32(abort)));
    }
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override {
        stream.write_lendian_u32(static_cast<uint32_t>(get()), abort);
    }
    cfgex::export_value_t export_value() const override { return uint32_t(get()); }

private:
    std::atomic<T> m_value;
    const T m_initial;
};

// A flag of the same kind; its record is one byte, 0 or 1.
class cfg_bool final : public cfgex::base {
public:
    cfg_bool(const GUID& guid, bool initial) : cfgex::base(nullptr, guid), m_value(initial), m_initial(initial) {}

    bool get() const { return m_value.load(); }
    void set(bool value) { m_value.store(value); }
    operator bool() const { return get(); }

    bool is_modified() const override { return get() != m_initial; }
    void reset() override { set(m_initial); }
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        uint8_t byte = 0;
        stream.read_object(&byte, 1, abort);
        set(byte != 0);
    }
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override {
        const uint8_t byte = get() ? 1 : 0;
        stream.write(&byte, 1, abort);
    }
    cfgex::export_value_t export_value() const override { return get(); }

private:
    std::atomic<bool> m_value;
    const bool m_initial;
};

class cfg_string final : public cfgex::base {
public:
    cfg_string(const GUID& guid, std::string initial)
        : cfgex::base(nullptr, guid), m_value(initial), m_initial(std::move(initial)) {}

    std::string get() const {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void set(std::string value) {
        std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }

    bool is_modified() const override { return get() != m_initial; }
    void reset() override { set(m_initial); }
    // The whole record is the text.
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        std::string bytes;
        char buffer[256];
        for (;;) {
            const std::size_t got = stream.read(buffer, sizeof buffer, abort);
            bytes.append(buffer, got);
            if (got < sizeof buffer) break;
        }
        set(std::move(bytes));
    }
    void write_payload(tamberlyne_io::stream_writer& stream, tamberlyne_io::abort_callback& abort) const override {
        const std::string value = get();
        stream.write(value.data(), value.size(), abort);
    }
    cfgex::export_value_t export_value() const override { return get(); }

private:
    mutable std::mutex m_lock; // guards m_value
    std::string m_value;
    const std::string m_initial;
};

} // namespace cfg_var_legacy
