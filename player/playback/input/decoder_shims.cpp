/*
 * Moves the front of a DSP chain into the decoder itself. split_shim_dsps cuts the chain at the
 * first preset that has no shim, and shim_dsp_replacement then nests the decoder in one shim per
 * replaceable preset. The two share nothing but the installed shims; a hash of the last console
 * line carries over between calls.
 */
#include "player/playback/input/decoder_shims.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "sdk/service/console.h"

namespace tlyn {

namespace {

// Filled on the first call and only read afterwards, so call_once is all the locking the set
// needs.
const std::set<GUID, zcl::guid_less>& shimmable_dsps() {
    static std::once_flag once;
    static std::set<GUID, zcl::guid_less> guids;
    std::call_once(once, [] {
        service_enum_t<decoder_shim> shims;
        service_ptr_t<decoder_shim> shim;
        while (shims.next(shim))
            guids.insert(shim->replaced_dsp());
    });
    return guids;
}

// The hash of the last shim line printed, so that every new track with the
// same chain does not repeat it.
std::atomic<uint32_t> g_last_line_hash{0};

} // namespace

std::pair<dsp_chain_config_impl, dsp_chain_config_impl> split_shim_dsps(const dsp_chain_config& chain) {
    const auto& shimmable = shimmable_dsps();
    std::pair<dsp_chain_config_impl, dsp_chain_config_impl> out;
    // With shims for A and B, the chain A, B, X, A splits into A, B and X, A. The last A stays a
    // DSP, because moving it would run it ahead of X.
    std::size_t i = 0;
    for (; i < chain.get_count() && shimmable.count(chain.get_item(i).get_owner()); ++i)
        out.first.add_item(chain.get_item(i), chain.get_name(i));
    for (; i < chain.get_count(); ++i)
        out.second.add_item(chain.get_item(i), chain.get_name(i));
    return out;
}

service_ptr_t<input_decoder> shim_dsp_replacement(service_ptr_t<input_decoder> decoder, void* context,
                                                  const dsp_chain_config& chain, void* extra) {
    std::map<GUID, service_ptr_t<decoder_shim>, zcl::guid_less> by_dsp;
    service_enum_t<decoder_shim> shims;
    service_ptr_t<decoder_shim> shim;
    while (shims.next(shim))
        by_dsp.emplace(shim->replaced_dsp(), shim);

    std::vector<std::string> names;
    for (std::size_t i = 0; i < chain.get_count(); ++i) {
        const auto found = by_dsp.find(chain.get_item(i).get_owner());
        if (found == by_dsp.end()) continue;
        // Each shim wraps the previous result, so the first preset ends up innermost.
        decoder = found->second->wrap_decoder(decoder, context, chain.get_item(i), extra);
        zcl::stringLite name;
        found->second->get_name(name);
        names.emplace_back(name.c_str());
    }
    if (names.empty()) return decoder;

    std::string line =
        names.size() == 1 ? "Using decoder shim instead of DSP: " : "Using decoder shims instead of DSPs: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) line += ", ";
        line += names[i];
    }
    const uint32_t hash = zcl::crc32_nocase(line.c_str());
    // exchange stores and compares in one step, so two threads with the same line print it once.
    if (g_last_line_hash.exchange(hash) != hash) console_broadcast(line.c_str());
    return decoder;
}

} // namespace tlyn
