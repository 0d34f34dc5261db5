/*
 * Keeps an ordered list of DSP presets with their names and converts it to and from a byte form.
 * The base class does copying, storing, comparing and name formatting purely through the virtual
 * item operations, so these work on any implementation; dsp_chain_config_impl supplies those
 * operations over a vector. Names are not part of the byte form, so set_data has them looked up
 * again on insertion.
 */
#include "sdk/playback/dsp_chain_config.h"

#include <algorithm>
#include <cstring>

#include "sdk/service/exceptions.h"

namespace {

zcl::stringLite display_name_of(const dsp_preset& preset) {
    zcl::stringLite name;
    dsp_preset_display_name(preset, name);
    return name;
}

// Lowest byte first whatever the host's byte order: 0x00000102 is written as 02 01 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

class byte_reader {
public:
    byte_reader(const void* data, std::size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    void read(void* out, std::size_t count) {
        // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + count could.
        // With 10 bytes and m_pos at 8, a read of 4 finds 2 left and throws before anything is
        // copied.
        if (m_size - m_pos < count) throw tamberlyne_io::exception_io_data_truncation();
        std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
    }
    uint32_t u32() {
        uint8_t b[4];
        read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace

void dsp_chain_config::copy_from(const dsp_chain_config& other) {
    // Without this check, remove_all would empty the source before it is read.
    if (&other == this) return;
    remove_all();
    for (std::size_t i = 0, n = other.get_count(); i < n; ++i)
        insert_item(other.get_item(i), other.get_name(i), i);
}

// One preset with 5 data bytes takes 4 + 16 + 4 + 5 = 29 bytes; an empty chain takes 4.
std::vector<uint8_t> dsp_chain_config::get_data() const {
    std::vector<uint8_t> out;
    const std::size_t count = get_count();
    put_u32(out, zcl::checked_narrow(count));
    for (std::size_t i = 0; i < count; ++i) {
        const dsp_preset& preset = get_item(i);
        const auto* guid = reinterpret_cast<const uint8_t*>(&preset.get_owner());
        out.insert(out.end(), guid, guid + sizeof(GUID));
        put_u32(out, zcl::checked_narrow(preset.get_data_size()));
        const auto& bytes = preset.bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void dsp_chain_config::set_data(const void* data, std::size_t size) {
    remove_all();
    byte_reader reader(data, size);
    const uint32_t count = reader.u32();
    // The count needs no limit of its own: each item consumes at least 20 bytes, so an inflated
    // count runs into the reader's truncation exception.
    for (uint32_t i = 0; i < count; ++i) {
        GUID owner;
        reader.read(&owner, sizeof owner);
        const uint32_t data_size = reader.u32();
        // Checked before the vector is allocated; a size equal to the limit still passes.
        if (data_size > max_preset_size) throw tamberlyne_io::exception_io_data();
        std::vector<uint8_t> bytes(data_size);
        if (data_size) reader.read(bytes.data(), data_size);
        insert_item(dsp_preset(owner, std::move(bytes)), nullptr, get_count());
    }
}

bool dsp_chain_config::equals(const dsp_chain_config& other) const {
    const std::size_t count = get_count();
    if (count != other.get_count()) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!(get_item(i) == other.get_item(i))) return false;
    return true;
}

void dsp_chain_config::format_names(zcl::string_base& out) const {
    std::string text;
    for (std::size_t i = 0, n = get_count(); i < n; ++i) {
        if (i) text += ", ";
        text += get_name(i);
    }
    out.set_bounded(text.c_str(), text.size());
}

void dsp_chain_config_impl::replace_item(const dsp_preset& preset, std::size_t index) {
    item& target = m_items.at(index);
    // Owners must be compared before the preset is overwritten, or they would always match and the
    // old name would stay.
    if (target.preset.get_owner() != preset.get_owner()) target.name = display_name_of(preset);
    target.preset = preset;
}

void dsp_chain_config_impl::insert_item(const dsp_preset& preset, const char* name, std::size_t index) {
    // The copy is complete before the vector changes, so preset and name may point into this same
    // list. An index past the end appends.
    item added{preset, name ? zcl::stringLite(name) : display_name_of(preset)};
    m_items.insert(m_items.begin() + std::ptrdiff_t(std::min(index, m_items.size())), std::move(added));
}

// Closes the gaps in place and keeps the order. Removing item 1 of four moves 2 to 1 and 3 to 2,
// then cuts the size to 3.
void dsp_chain_config_impl::remove_mask(const zcl::bit_array& mask) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (!mask.get(i)) {
            // Skipped while nothing has been removed yet, which avoids moving an item onto itself.
            if (kept != i) m_items[kept] = std::move(m_items[i]);
            ++kept;
        }
    }
    m_items.resize(kept);
}
