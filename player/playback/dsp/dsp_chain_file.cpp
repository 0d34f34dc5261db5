/*
 * Turns DSP chains into JSON text and back, moves that text to and from files, and reads the older
 * binary records. importDSP and exportDSP add the file access around parseDSP and formatDSP, which
 * work on memory alone. The binary readers take an open stream and consume it in order, the preset
 * list calling the chain reader for each of its entries.
 */
#include "player/playback/dsp/dsp_chain_file.h"

#include <cstring>

#include "foundation/kv/json.h"
#include "foundation/zcl/format.h"
#include "sdk/filesystem/filesystem.h"

namespace tlyn {

namespace {

// Another program (a backup tool, a second instance) may hold the file for a
// moment.
constexpr double sharing_timeout = 0.5;

// A missing member, one of another type and an element that is no object all read as an empty
// string, so parseDSP needs no checks of its own. The reference points into element or to the
// static, so element must outlive it.
const std::string& string_member(const KV::jsonValue& element, const char* name) {
    static const std::string empty;
    if (!element.isObject()) return empty;
    const KV::jsonValue* member = element.find(name);
    return member && member->isString() ? member->string() : empty;
}

} // namespace

dsp_chain_config_impl parseDSP(const char* text) {
    // strncmp stops at the terminator, so a text shorter than three bytes is not read past its
    // end.
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    std::size_t position = 0;
    const KV::jsonValue root = KV::jsonParse(text, position);
    dsp_chain_config_impl chain;
    if (!root.isArray()) return chain;
    for (const KV::jsonValue& element : root.array()) {
        const std::string& name = string_member(element, "name");
        const GUID owner = zcl::text_to_guid(string_member(element, "guid").c_str());
        const zcl::mem_block data = zcl::base64_decode(string_member(element, "data").c_str());
        const dsp_preset preset(owner, data.ptr, data.size);
        // No name: the installed DSP's own name, when there is one.
        chain.add_item(preset, name.empty() ? nullptr : name.c_str());
    }
    return chain;
}

std::string formatDSP(const dsp_chain_config& chain) {
    KV::jsonValue::array_t items;
    for (std::size_t i = 0; i < chain.get_count(); ++i) {
        const dsp_preset& preset = chain.get_item(i);
        KV::jsonValue::object_t item;
        zcl::stringLite data;
        zcl::base64_encode(data, preset.get_data(), preset.get_data_size());
        item.emplace("data", KV::jsonValue(std::string(data.c_str())));
        item.emplace("guid", KV::jsonValue(std::string(zcl::guid_to_text(preset.get_owner()).c_str())));
        const char* name = chain.get_name(i);
        // An unnamed item gets no "name" member, which parseDSP turns back into a null name.
        if (name && *name) item.emplace("name", KV::jsonValue(std::string(name)));
        items.emplace_back(std::move(item));
    }
    return KV::jsonValue(std::move(items)).toText(0);
}

dsp_chain_config_impl importDSP(const char* path, tamberlyne_io::abort_callback& abort) {
    zcl::stringLite text;
    // Opening and reading are retried together, so each attempt starts with a freshly opened file.
    tamberlyne_io::filesystem::g_retry_on_sharing_violation(sharing_timeout, abort, [&] {
        tamberlyne_io::file_ptr file = tamberlyne_io::filesystem::g_open_read(path, abort);
        file->read_till_eof(text, SIZE_MAX, abort);
    });
    return parseDSP(text.c_str());
}

void exportDSP(const char* path, const dsp_chain_config& chain) {
    // The whole text exists before the file is touched, so an error while formatting leaves the
    // old file alone.
    const std::string text = formatDSP(chain);
    tamberlyne_io::filesystem::g_get_interface_checked(path)->rewrite_file(
        path, tamberlyne_io::g_abort_dummy, sharing_timeout, [&](tamberlyne_io::file_ptr file) {
            file->write(text.data(), text.size(), tamberlyne_io::g_abort_dummy);
        });
}

void read_legacy_chain(tamberlyne_io::stream_reader& stream, dsp_chain_config& chain,
                       tamberlyne_io::abort_callback& abort) {
    chain.remove_all();
    // The record is a count, then for each preset a 16-byte GUID, a 32-bit size and that many
    // bytes. One preset with 4 bytes of data takes 4 + 16 + 4 + 4 = 28 bytes.
    const uint32_t count = stream.read_lendian_u32(abort);
    for (uint32_t i = 0; i < count; ++i) {
        GUID owner;
        stream.read_object(&owner, sizeof(owner), abort);
        const uint32_t size = stream.read_lendian_u32(abort);
        // A damaged size must not make us allocate gigabytes.
        if (size > dsp_chain_config::max_preset_size) throw tamberlyne_io::exception_io_data();
        std::vector<uint8_t> data(size);
        if (size) stream.read_object(data.data(), size, abort);
        chain.add_item(dsp_preset(owner, std::move(data)));
    }
}

void read_legacy_preset_list(tamberlyne_io::stream_reader& stream, const legacy_preset_sink& save,
                             tamberlyne_io::abort_callback& abort) {
    const uint32_t count = stream.read_lendian_u32(abort);
    for (uint32_t i = 0; i < count; ++i) {
        const zcl::stringLite name = stream.read_string_u32(abort);
        dsp_chain_config_impl chain;
        // The chain record has no length in front, so it must be read to its end before the next
        // name can be found.
        read_legacy_chain(stream, chain, abort);
        // Saved before the next entry is read, so a damaged entry later on does not cost the
        // earlier ones.
        save(name.c_str(), chain);
    }
}

} // namespace tlyn
