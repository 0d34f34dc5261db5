// DSP chain files (".tlyn-dsp"): the active chain and every named preset, as a
// UTF-8 JSON array of {"data", "guid", "name"} objects; and the binary chain
// and preset-list records of older configurations, read once at import.
#pragma once

#include <functional>
#include <string>

#include "sdk/playback/dsp_chain_config.h"
#include "sdk/filesystem/file.h"

namespace tlyn {

// Reads a chain file through the file-system layer, retrying for up to 0.5 s
// while another process holds it. A leading byte-order mark is skipped. A root
// that is not an array gives an empty chain; malformed members give items
// with the null GUID or no data. Open and read errors throw the I/O
// exceptions, JSON syntax errors KV::invalid_input. Any thread.
dsp_chain_config_impl importDSP(const char* path, tamberlyne_io::abort_callback& abort);
// Writes the chain through a safe rewrite ("<path>.new.tmp" replacing the
// target). Errors throw. Any thread; not cancellable.
void exportDSP(const char* path, const dsp_chain_config& chain);

// The text of a chain file and back.
std::string formatDSP(const dsp_chain_config& chain);
dsp_chain_config_impl parseDSP(const char* text);

// A binary chain record: appends to chain (emptied first) the presets read.
// A data size above dsp_chain_config::max_preset_size throws
// exception_io_data, a record that ends early the stream's read error; the
// presets read before stay in chain.
void read_legacy_chain(tamberlyne_io::stream_reader& stream, dsp_chain_config& chain,
                       tamberlyne_io::abort_callback& abort);
// A binary preset-list record: hands each entry to save as soon as it has
// been read. Errors as read_legacy_chain.
using legacy_preset_sink = std::function<void(const char* name, const dsp_chain_config& chain)>;
void read_legacy_preset_list(tamberlyne_io::stream_reader& stream, const legacy_preset_sink& save,
                             tamberlyne_io::abort_callback& abort);

} // namespace tlyn
