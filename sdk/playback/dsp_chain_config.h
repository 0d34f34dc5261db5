// Which DSPs form a chain: an ordered list of presets, each with the name the
// user sees, and the binary form in which the configuration is stored.
//
// Binary form (integers unsigned 32-bit little-endian): the preset count, then
// per preset the owner GUID (16 bytes, memory order), the data size and the
// data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/playback/dsp.h"

// A plain value owned by one thread at a time.
class dsp_chain_config {
public:
    // Data sizes above this are refused when reading: no preset is that large,
    // and a damaged count must not make us allocate gigabytes.
    static constexpr uint32_t max_preset_size = 0x2000000;

    // Position 0.
    virtual std::size_t get_count() const = 0;
    // Position 1.
    virtual const dsp_preset& get_item(std::size_t index) const = 0;
    // Position 2: the new preset; its name changes only when the owner does.
    virtual void replace_item(const dsp_preset& preset, std::size_t index) = 0;
    // Position 3: name null means the display name of the preset's entry.
    virtual void insert_item(const dsp_preset& preset, const char* name, std::size_t index) = 0;
    // Position 4.
    virtual void remove_mask(const zcl::bit_array& mask) = 0;
    // Position 5: the name shown for the item.
    virtual const char* get_name(std::size_t index) const = 0;

    void add_item(const dsp_preset& preset, const char* name = nullptr) {
        insert_item(preset, name, get_count());
    }
    void remove_item(std::size_t index) { remove_mask(zcl::bit_array_one(index)); }
    void remove_all() { remove_mask(zcl::bit_array_true()); }
    void copy_from(const dsp_chain_config& other);

    // The binary form.
    std::vector<uint8_t> get_data() const;
    // Replaces the content with the binary form; each item takes its entry's
    // display name. A data size above max_preset_size throws
    // tamberlyne_io::exception_io_data and data that ends early
    // exception_io_data_truncation; either way the items read so far stay.
    void set_data(const void* data, std::size_t size);

    // Same count and equal presets in order (names do not count).
    bool equals(const dsp_chain_config& other) const;
    // The names joined by ", ".
    void format_names(zcl::string_base& out) const;

protected:
    dsp_chain_config() = default;
    dsp_chain_config(const dsp_chain_config&) = default;
    dsp_chain_config& operator=(const dsp_chain_config&) = default;
    ~dsp_chain_config() = default;
};

class dsp_chain_config_impl final : public dsp_chain_config {
public:
    dsp_chain_config_impl() = default;
    dsp_chain_config_impl(const dsp_chain_config& other) { copy_from(other); }
    dsp_chain_config_impl(const dsp_chain_config_impl& other) = default;
    dsp_chain_config_impl& operator=(const dsp_chain_config_impl& other) = default;
    dsp_chain_config_impl& operator=(const dsp_chain_config& other) {
        copy_from(other);
        return *this;
    }
    ~dsp_chain_config_impl() = default;

    std::size_t get_count() const override { return m_items.size(); }
    const dsp_preset& get_item(std::size_t index) const override { return m_items[index].preset; }
    void replace_item(const dsp_preset& preset, std::size_t index) override;
    void insert_item(const dsp_preset& preset, const char* name, std::size_t index) override;
    void remove_mask(const zcl::bit_array& mask) override;
    const char* get_name(std::size_t index) const override { return m_items[index].name.c_str(); }

private:
    struct item {
        dsp_preset preset;
        zcl::stringLite name;
    };
    std::vector<item> m_items;
};
