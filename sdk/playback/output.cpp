/*
 * Supplies the non-virtual helpers around audio outputs. Most of them query an object for an
 * optional extension interface and use a fixed answer when it is absent, so callers need not know
 * which version an output implements. The rest find an output type by GUID, fill in default flags,
 * build error texts, and tie a plain function to configuration changes through an object whose
 * lifetime is the registration.
 */
#include "sdk/playback/output.h"
#include "sdk/playback/output_exceptions.h"
#include <cstdio>

#include <atomic>
#include <bit>
#include <memory>

#include "sdk/service/exceptions.h"

namespace {

// The registration behind output_manager_v2::addCallback: its callback stays
// with the manager while the object lives. Destroyed on the main thread (the
// manager's registrations are main-thread only), and the callback is muted
// first, so that a notification the manager is still delivering from a copy
// of its list cannot reach the function any more.
class change_registration : public service_base {
public:
    change_registration(output_manager_v2::ptr manager, std::function<void()> fn)
        : m_manager(std::move(manager)) {
        // The lambda captures this shared flag rather than the object itself, so a callback still
        // held by the manager can read it after the registration has been destroyed.
        auto active = m_active;
        m_callback = playback_side_callback::make([active, fn = std::move(fn)] {
            if (active->load()) fn();
        });
        m_manager->addCallback(m_callback);
    }
    ~change_registration() {
        m_active->store(false);
        m_manager->removeCallback(m_callback);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_active = std::make_shared<std::atomic<bool>>(true);
    output_manager_v2::ptr m_manager;
    playback_side_callback::ptr m_callback;
};

} // namespace

output_manager_v2::ptr output_manager_v2::get() {
    service_ptr_t<output_manager> manager = std_api_get<output_manager>();
    ptr v2;
    if (!manager->service_query_t(v2)) throw exception_service_extension_not_found();
    return v2;
}

service_ptr output_manager_v2::addCallback(std::function<void()> fn) {
    // get() runs before the object is built, so a missing manager or interface throws with nothing
    // registered.
    return new service_impl_main_thread_t<change_registration>(get(), std::move(fn));
}

uint32_t output_entry_config_flags(output_entry& entry) {
    uint32_t flags = entry.get_config_flags();
    // Raw flags 0x08 become 0x28 for the no-fading type and 0x48 for any other. If either fading
    // bit is already set, the entry's own choice stands.
    if ((flags & (output_flag_no_fading | output_flag_fader)) == 0)
        flags |= entry.get_guid() == output_entry_guid_no_fading_default ? output_flag_no_fading
                                                                         : output_flag_fader;
    return flags;
}

uint32_t output_entry_default_bit_depth(output_entry& entry, const GUID& device) {
    service_ptr_t<output_entry_v4> v4;
    if (entry.service_query_t(v4)) {
        const uint32_t bits = v4->query_device_property(device, output_device_property_bit_depth, 0, 0, 0);
        // A zero answer means unknown and falls through to the same default as a missing
        // extension.
        if (bits != 0) return bits;
    }
    return 16;
}

bool output_entry_find(const GUID& guid, output_entry::ptr& out) {
    service_enum_t<output_entry> entries;
    output_entry::ptr entry;
    while (entries.next(entry)) {
        if (entry->get_guid() == guid) {
            out = entry;
            return true;
        }
    }
    // Clears whatever the caller passed in, so an earlier entry cannot be mistaken for a match.
    out.release();
    return false;
}

namespace {
// The query's result is not checked because found simply stays null when the interface is absent;
// callers test the pointer.
template <typename T> service_ptr_t<T> extension(output& out) {
    service_ptr_t<T> found;
    out.service_query_t(found);
    return found;
}
} // namespace

platform::event* output_get_trigger_event(output& out) {
    auto v4 = extension<output_v4>(out);
    return v4 ? v4->get_trigger_event() : nullptr;
}

bool output_is_progressing(output& out) {
    auto v4 = extension<output_v4>(out);
    // Answering true makes output_get_latency_pair count the whole latency as progressing for
    // outputs that cannot tell.
    return v4 ? v4->is_progressing() : true;
}

unsigned output_get_forced_sample_rate(output& out) {
    auto v3 = extension<output_v3>(out);
    return v3 ? v3->get_forced_sample_rate() : 0;
}

uint32_t output_get_forced_channel_mask(output& out) {
    auto v5 = extension<output_v5>(out);
    return v5 ? v5->get_forced_channel_mask() : 0;
}

void output_hint_source(output& out, const service_ptr& source) {
    if (auto v7 = extension<output_v7>(out)) v7->hint_source(source);
}

audio_chunk_format output_get_device_format(output& out) {
    audio_chunk_format format;
    format.sample_rate = output_get_forced_sample_rate(out);
    format.channel_mask = output_get_forced_channel_mask(out);
    // Each mask bit stands for one channel: 0x3 gives 2 and 0x3F gives 6. A mask of 0 gives 0
    // channels, meaning that no layout is forced.
    format.channels = static_cast<uint32_t>(std::popcount(format.channel_mask));
    return format;
}

void output_get_latency_pair(output& out, double& latency, double& progressing) {
    // The extension delivers both values in one call; the fallback below asks twice. There a
    // latency of 0.5 gives (0.5, 0.5) while progressing and (0.5, 0) otherwise.
    if (auto v8 = extension<output_v8>(out)) {
        v8->get_latency_pair(latency, progressing);
        return;
    }
    latency = out.get_latency();
    progressing = output_is_progressing(out) ? latency : 0;
}

namespace {
std::string com_error_text(int32_t code) {
    char text[48];
    // The cast prints negative codes as their 32-bit pattern, so -1 reads 0xFFFFFFFF. The text
    // needs 30 bytes with its terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "Audio system error 0x%08X", static_cast<unsigned>(code));
    return text;
}
} // namespace

exception_com::exception_com(int32_t code) : exception_io(com_error_text(code)), m_code(code) {}
// The given message replaces the generated text, so the code is then found only in m_code.
exception_com::exception_com(int32_t code, const char* message) : exception_io(message), m_code(code) {}
