/*
 * Picks a resampler among the installed DSP entries, builds chains that change rate and channel
 * layout, and runs such a chain inside a DSP that follows its input. Both get_resampler and
 * build_chain rely on choose(), which tries the user's preferred names before falling back to
 * priority. The service's chain methods reach build_chain without a source layout, whereas the DSP
 * passes the layout of the chunk at hand. The DSP must keep its last seen format and its inner
 * chain in step, since the chain is built for that one format. The target travels to it as a
 * 12-byte preset, decoded when the entry instantiates the DSP.
 */
#include "player/playback/dsp/auto_resampler.h"

#include "platform/shared/text.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace auto_resampler {

// Names from the setting and names of installed entries both pass through here, so the comparison
// in choose() ignores case and trailing spaces.
std::string normalise_name(const std::string& name) {
    std::string out = uStringLower(name.c_str(), name.size());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> preference_list(const std::string& setting) {
    std::vector<std::string> names;
    if (setting.empty()) return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = setting.find(';', start);
        // On the last piece end is npos, and substr with npos takes the rest. For "A;;B " the
        // pieces are "a", an empty one that is dropped, and "b".
        const std::string name = normalise_name(setting.substr(start, end == std::string::npos ? end : end - start));
        if (!name.empty()) names.push_back(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

preset_values parse_preset(const dsp_preset& preset) {
    preset_values values;
    // Data of another size gives all zeros, and build_chain reads a zero rate or mask as "keep
    // what comes in".
    if (preset.get_data_size() != 12) return values;
    const auto* p = static_cast<const uint8_t*>(preset.get_data());
    auto u32 = [&](int at) {
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    };
    values.rate = u32(0);
    values.mask = u32(4);
    const uint32_t bits = u32(8);
    // The float travels as its bit pattern; memcpy moves the bits without converting the number.
    std::memcpy(&values.quality, &bits, 4);
    return values;
}

// The inverse of parse_preset: three 32-bit words in the order rate, mask, quality.
dsp_preset make_preset(const preset_values& values) {
    uint32_t words[3] = {values.rate, values.mask, 0};
    std::memcpy(&words[2], &values.quality, 4);
    uint8_t data[12];
    // Lowest byte first, whatever the machine's byte order: a rate of 44100 (0xAC44) is stored as
    // 44 AC 00 00.
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) data[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return dsp_preset(auto_resampler_dsp_guid, data, sizeof data);
}

} // namespace auto_resampler

namespace {

std::string preference_setting() {
    service_ptr_t<tlyn::configStore> store;
    // Without a config store the preference list is empty, and the choice rests on priority alone.
    if (!std_api_try_get(store)) return {};
    return store->getConfigStringText("core.resamplerPreference", "");
}

// Writes "Auto-resampling using: <text>" unless the same text was the last one.
void log_status(const std::string& text) {
    // The exchange stores the new hash and returns the old one in a single step, so two threads
    // logging the same new text at once print it once. The texts A, B, A still give three lines,
    // because just the latest is remembered.
    static std::atomic<std::size_t> last{0};
    const std::size_t hash = std::hash<std::string>{}(text);
    if (last.exchange(hash) != hash) console_broadcast(("Auto-resampling using: " + text).c_str());
}

std::vector<service_ptr_t<resampler_entry>> installed_resamplers() {
    std::vector<service_ptr_t<resampler_entry>> out;
    service_enum_t<dsp_entry> entries;
    service_ptr_t<dsp_entry> entry;
    while (entries.next(entry)) {
        service_ptr_t<resampler_entry> resampler;
        // Plain DSPs are passed over here: an entry counts as a resampler when it answers the
        // query for that interface.
        if (entry->service_query_t(resampler)) out.push_back(resampler);
    }
    return out;
}

// Finds a resampler for the conversion; a destination of 0 skips the support check and accepts any
// entry. The outer loop runs over the wanted names, so the order of the preference decides and not
// the order of installation. When nothing fits, out is left as it was.
bool choose(service_ptr_t<resampler_entry>& out, unsigned source, unsigned destination) {
    const auto entries = installed_resamplers();
    for (const std::string& wanted : auto_resampler::preference_list(preference_setting())) {
        for (const auto& entry : entries) {
            zcl::stringLite name;
            entry->get_name(name);
            if (auto_resampler::normalise_name(name.c_str()) == wanted &&
                (destination == 0 || entry->is_conversion_supported(source, destination))) {
                out = entry;
                return true;
            }
        }
    }
    // No preferred name fitted. The found flag lets an entry with a priority of zero or below win
    // when it is the first candidate, and the strict comparison keeps the earlier entry on a tie.
    bool found = false;
    float best = 0;
    for (const auto& entry : entries) {
        if (destination != 0 && !entry->is_conversion_supported(source, destination)) continue;
        const float priority = entry->get_priority();
        if (!found || priority > best) {
            out = entry;
            best = priority;
            found = true;
        }
    }
    return found;
}

std::string name_of(dsp_entry& entry) {
    zcl::stringLite name;
    entry.get_name(name);
    return name.c_str();
}

} // namespace

bool auto_resampler_service_impl::get_resampler(service_ptr_t<resampler_entry>& out, unsigned source,
                                                unsigned destination) {
    // In choose() a destination of 0 would mean "any resampler", so it is refused here first.
    if (destination == 0 || !choose(out, source, destination)) return false;
    log_status(name_of(*out));
    return true;
}

void auto_resampler_service_impl::make_chain(dsp_chain_config& out, unsigned source, unsigned destination,
                                             float quality) {
    make_chain_ex(out, source, destination, quality, 0);
}

void auto_resampler::build_chain(dsp_chain_config& out, unsigned source, unsigned destination, float quality,
                                 uint32_t source_mask, uint32_t destination_mask) {
    // Collected apart from out, so that a failed conversion throws before the caller's chain is
    // touched, and so that the mixer's place can be settled later.
    dsp_chain_config_impl resamplers;
    std::string names;
    // An entry may refuse to make a preset for this rate; then nothing is added and its name stays
    // out of the log.
    auto add = [&](resampler_entry& entry, unsigned to) {
        dsp_preset preset;
        if (!entry.create_preset(preset, to, quality)) return false;
        resamplers.add_item(preset);
        names += (names.empty() ? "" : ", ") + name_of(entry);
        return true;
    };
    if (destination != 0 && destination != source) {
        // With an unknown source rate, the first choice is taken without a support check. An entry
        // that does claim the conversion from 0 is added as well, unless it is the same one, so
        // the chain can hold two resamplers with the same target.
        if (source == 0) {
            service_ptr_t<resampler_entry> any, to_destination;
            const bool have_any = choose(any, 0, 0) && add(*any, destination);
            if (choose(to_destination, 0, destination) &&
                (!have_any || to_destination->get_guid() != any->get_guid()))
                add(*to_destination, destination);
        } else {
            service_ptr_t<resampler_entry> entry;
            if (choose(entry, source, destination)) add(*entry, destination);
        }
        if (resamplers.get_count() == 0)
            throw std::runtime_error("No resampler accepts the conversion from " + std::to_string(source) +
                                     " Hz to " + std::to_string(destination) + " Hz");
    }
    dsp_preset mixer;
    const bool have_mixer = destination_mask != 0;
    if (have_mixer) {
        uint8_t data[4];
        for (int b = 0; b < 4; ++b) data[b] = static_cast<uint8_t>(destination_mask >> (8 * b));
        mixer = dsp_preset(channel_mixer_dsp_guid, data, sizeof data);
    }
    if (resamplers.get_count() > 0) log_status(names);
    out.remove_all();
    // The channel count is the number of bits set in the mask. From 0x3F to 0x3 is 6 to 2, so the
    // mixer goes first and the resampler has two channels to process instead of six; from 2 to 6
    // the resampler goes first for the same reason.
    const int in_channels = source_mask != 0 ? std::popcount(source_mask) : 2;
    const int out_channels = destination_mask != 0 ? std::popcount(destination_mask) : 2;
    auto append_resamplers = [&] {
        for (std::size_t i = 0; i < resamplers.get_count(); ++i) out.add_item(resamplers.get_item(i));
    };
    if (out_channels < in_channels) {
        if (have_mixer) out.add_item(mixer);
        append_resamplers();
    } else {
        append_resamplers();
        if (have_mixer) out.add_item(mixer);
    }
}

void auto_resampler_service_impl::make_chain_ex(dsp_chain_config& out, unsigned source, unsigned destination,
                                                float quality, uint32_t destination_mask) {
    auto_resampler::build_chain(out, source, destination, quality, 0, destination_mask);
}

auto_resampler_dsp::format auto_resampler_dsp::format_of(const audio_chunk& chunk) {
    return {chunk.get_sample_rate(), chunk.get_channels(), chunk.get_channel_config()};
}

void auto_resampler_dsp::run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) {
    run_abortable(list, track, flags, tamberlyne_io::g_abort_dummy);
}

void auto_resampler_dsp::run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                                       tamberlyne_io::abort_callback& abort) {
    // The end-of-track flag is held back from the inner chain; the other flags pass through.
    const uint32_t inner_flags = flags & ~uint32_t(dsp::END_OF_TRACK);
    bool uniform = true;
    // An empty list counts as uniform, so its flags still reach the inner chain. The first real
    // chunk differs from the zeroed m_input and so leads to the first chain being built.
    for (std::size_t i = 0; i < list->get_count() && uniform; ++i)
        uniform = format_of(*list->get_item(i)) == m_input;
    if (uniform) {
        m_latency = m_inner->run(list, track, inner_flags, abort);
        return;
    }
    // In segments of one format; a new format drains the old chain first.
    dsp_chunk_list_impl results;
    std::size_t next = 0;
    const std::size_t count = list->get_count();
    for (;;) {
        dsp_chunk_list_impl segment;
        bool change = false;
        while (next < count) {
            const audio_chunk& chunk = *list->get_item(next);
            if (!(format_of(chunk) == m_input)) {
                change = true;
                break;
            }
            segment.add_chunk(chunk);
            ++next;
        }
        if (segment.get_count() > 0 || change) {
            // With m_input at format A and chunks A A B, the first pass runs both A chunks with
            // FLUSH and the second runs B on a new chain with the caller's flags. Those flags wait
            // for the last segment, as they concern the end of the whole list.
            uint32_t run_flags = change ? uint32_t(dsp::FLUSH) : 0;
            if (next >= count) run_flags |= inner_flags;
            m_latency = m_inner->run(&segment, track, run_flags, abort);
            for (std::size_t i = 0; i < segment.get_count(); ++i) results.add_chunk(*segment.get_item(i));
        }
        // After a change m_input equals the format of the chunk at next, so the following pass
        // takes at least that chunk and the loop moves on.
        if (!change) break;
        m_input = format_of(*list->get_item(next));
        dsp_chain_config_impl chain;
        auto_resampler::build_chain(chain, m_input.rate, m_target.rate, m_target.quality, m_input.mask,
                                    m_target.mask);
        m_inner = std::make_unique<dsp_manager>();
        m_inner->set_config(chain);
    }
    // The input is read from list until the last segment is done, so it is replaced just here.
    list->remove_all();
    for (std::size_t i = 0; i < results.get_count(); ++i) list->add_chunk(*results.get_item(i));
}

// The inner chain and m_input stay, so audio of the same format can go on without a rebuild.
void auto_resampler_dsp::flush() {
    m_inner->flush();
    m_latency = 0;
}

bool auto_resampler_entry::instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) {
    // A preset that belongs to another DSP is turned down and out stays untouched.
    if (preset.get_owner() != auto_resampler_dsp_guid) return false;
    out = new service_impl_t<auto_resampler_dsp>(auto_resampler::parse_preset(preset));
    return true;
}

namespace {
service_factory_single_t<auto_resampler_service_impl, auto_resampler_service> g_auto_resampler_service;
service_factory_single_t<auto_resampler_entry, dsp_entry_hidden> g_auto_resampler_entry;
} // namespace
