// Device listing and lookup by GUID, and the libsoundio layer under them.
#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/soundio_api.h"

#include <soundio/soundio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/zcl/digests/md5.h"
#include "platform/audio/soundio_connect.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui_control.h"

namespace tlyn {

namespace {

// The namespace of the name-based device GUIDs.
constexpr uint8_t device_namespace[16] = {0x3C, 0x8E, 0x52, 0xA1, 0x6F, 0x0D, 0x4B, 0x27,
                                          0x9E, 0x14, 0xD5, 0x7A, 0x60, 0xC3, 0x2B, 0x98};

constexpr const char* pseudo_device_name = "Primary Sound Driver";

constexpr const char* fallback_notice = "No sound server or sound card was found: the dummy device is the "
                                        "only one left, nothing will be heard until one comes back.";

// While only the dummy device is left the status bar says so, until a real
// one answers; a program without a user interface has the line on standard
// error alone. Any thread: the status text changes on the main thread.
void show_fallback_notice(bool shown) {
    service_ptr_t<ui_control> control;
    service_ptr_t<main_thread_queue> queue;
    if (!std_api_try_get(control) || !std_api_try_get(queue)) return;
    postToMainThread([control, shown] {
        // Main thread only. Never destroyed: no release runs at exit.
        static auto* notice = new service_ptr_t<status_text_override>();
        if (shown) {
            if (notice->is_empty() && !control->override_status_text_create(*notice)) return;
            (*notice)->override_text(fallback_notice);
        } else if (notice->is_valid()) {
            (*notice)->revert_text();
            notice->release();
        }
    });
}

[[noreturn]] void throw_soundio(int err) {
    if (err == SoundIoErrorNoSuchDevice) throw exception_output_device_not_found();
    throw exception_com(err, soundio_library().soundio_strerror(err));
}

// The libsoundio context and the thread that owns every call into it. Made
// once and kept for the life of the process, so that the context outlives
// every device handle given out; so is a context given up for another.
class soundio_layer final : public audio_device_backend {
public:
    soundio_layer() {
        m_context = make_context();
        // Kept for the life of the process, like the layer: the thread waits
        // inside libsoundio.
        std::thread([this] { run(); }).detach();
    }

    snapshot output_devices() override {
        return call([this] {
            connect();
            snapshot out;
            out.backend_name = soundio_library().soundio_backend_name(m_context->current_backend);
            const int count = soundio_library().soundio_output_device_count(m_context);
            if (count < 0) throw_soundio(SoundIoErrorInvalid);
            for (int i = 0; i < count; ++i) {
                SoundIoDevice* d = soundio_library().soundio_get_output_device(m_context, i);
                if (!d) throw_soundio(SoundIoErrorNoMem);
                device entry;
                entry.id = d->id ? d->id : "";
                entry.name = d->name ? d->name : "";
                entry.raw = d->is_raw;
                entry.handle = std::shared_ptr<SoundIoDevice>(d, [this](SoundIoDevice* p) { release(p); });
                out.outputs.push_back(std::move(entry));
            }
            out.default_output = soundio_library().soundio_default_output_device_index(m_context);
            return out;
        });
    }

    std::shared_ptr<void> subscribe(std::function<void()> fn) {
        std::lock_guard<std::recursive_mutex> hold(m_listener_lock);
        const uint64_t key = ++m_next_listener;
        m_listeners[key] = std::move(fn);
        // Ending a subscription waits for a delivery under way, so that no
        // call comes after it.
        return std::shared_ptr<void>(nullptr, [this, key](void*) {
            std::lock_guard<std::recursive_mutex> hold_again(m_listener_lock);
            m_listeners.erase(key);
        });
    }

    uint64_t disconnects() const { return m_disconnects; }
    // libsoundio may never tell of a lost server: its wait reads the news
    // and then waits for a signal, and a signal sent between the two is
    // lost; and a device scan under way when the connection fails puts its
    // own outcome over the failure. A stream's failure is the one sign left.
    void check_backend(uint64_t connection) {
        call([this, connection] {
            if (!m_connected || m_on_fallback || connection != m_connections) return true;
            soundio_library().soundio_flush_events(m_context);
            if (m_lost) return true;
            SoundIo* probe = soundio_library().soundio_create();
            if (!probe) return true;
            probe->app_name = "Tamberlyne";
            const int err =
                platform::soundio_connect_backend_safely(probe, m_context->current_backend, soundio_library());
            soundio_library().soundio_destroy(probe);
            if (err == SoundIoErrorNone) return true; // the device failed, not the backend
            backend_lost();
            return true;
        });
    }
    uint64_t connections() const { return m_connections; }
    // The layer's thread only.
    bool is_current(const SoundIoDevice* device) const { return m_connected && device->soundio == m_context; }
    void count_stream(uint64_t connection, int delta) {
        const int left = m_streams[connection] += delta;
        if (left > 0) return;
        m_streams.erase(connection);
        if (auto it = m_retired.find(connection); it != m_retired.end()) {
            soundio_library().soundio_destroy(it->second); // never the one woken
            m_retired.erase(it);
        }
    }

    void run_here(const std::function<void()>& fn) {
        call([&fn] {
            fn();
            return true;
        });
    }

private:
    // Runs fn on the layer's thread and hands back its result or exception.
    template <typename F> auto call(F fn) -> decltype(fn()) {
        using result_t = decltype(fn());
        struct outcome {
            std::mutex lock;
            std::condition_variable done_cv;
            bool done = false;
            std::optional<result_t> value;
            std::exception_ptr failure;
        };
        // The outcome stays with the caller, who waits for it: the layer
        // keeps no share of the result or of the exception, so both end on
        // the caller's thread.
        outcome result;
        outcome* state = &result;
        post([state, fn = std::move(fn)]() mutable {
            std::optional<result_t> value;
            std::exception_ptr failure;
            try {
                value.emplace(fn());
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(state->lock);
            state->value = std::move(value);
            state->failure = std::move(failure);
            state->done = true;
            state->done_cv.notify_all();
        });
        std::unique_lock<std::mutex> hold(result.lock);
        // libsoundio's wake-up is a condition signal: one sent while the
        // thread is between two waits is lost, so it is sent again.
        while (!result.done_cv.wait_for(hold, std::chrono::milliseconds(10), [&] { return result.done; }))
            wakeup();
        if (result.failure) std::rethrow_exception(result.failure);
        return std::move(*result.value);
    }
    void post(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(std::move(fn));
        }
        wakeup();
    }
    // libsoundio has no wake-up before it is connected.
    void wakeup() {
        {
            std::lock_guard<std::mutex> hold(m_wake_lock);
            if (m_wake_context) soundio_library().soundio_wakeup(m_wake_context);
        }
        m_idle.notify_one();
    }
    // A device handle goes back on the layer's thread: libsoundio's counts
    // are not atomic.
    void release(SoundIoDevice* device) {
        post([device] { soundio_library().soundio_device_unref(device); });
    }

    SoundIo* make_context() {
        SoundIo* context = soundio_library().soundio_create();
        if (!context) throw_soundio(SoundIoErrorNoMem);
        context->app_name = "Tamberlyne";
        context->userdata = this;
        context->on_devices_change = [](SoundIo* c) {
            static_cast<soundio_layer*>(c->userdata)->devices_changed();
        };
        context->on_backend_disconnect = [](SoundIo* c, int) {
            static_cast<soundio_layer*>(c->userdata)->backend_lost();
        };
        return context;
    }

    // Once for a connection, whoever finds it lost first.
    void backend_lost() {
        if (m_lost) return;
        m_lost = true;
        ++m_disconnects;
        // Streams on the lost backend hear of it as a device change.
        devices_changed();
    }

    void connect() {
        if (m_connected && (m_lost || m_real_backend_back)) {
            // Streams close on the context they were made on, with its
            // backend, lost or not (the dummy backend's run threads of their
            // own): a context with streams left is kept until the last one
            // is destroyed, and a new one connects.
            {
                std::lock_guard<std::mutex> hold(m_wake_lock);
                m_wake_context = nullptr;
            }
            if (m_streams.count(m_connections))
                m_retired[m_connections] = m_context;
            else
                soundio_library().soundio_destroy(m_context);
            m_connected = false;
            m_lost = false;
            m_real_backend_back = false;
            m_context = make_context();
        }
        if (m_connected) return;
        int err;
        const char* forced = std::getenv("TAMBERLYNE_SOUNDIO_BACKEND");
        if (forced && *forced) {
            SoundIoBackend backend;
            if (!platform::soundio_backend_from_name(forced, backend)) {
                throw exception_com(
                    SoundIoErrorBackendUnavailable,
                    (std::string("Unknown audio backend in TAMBERLYNE_SOUNDIO_BACKEND: ") + forced).c_str());
            }
            err = platform::soundio_connect_backend_safely(m_context, backend, soundio_library());
        } else {
            err = platform::soundio_connect_first_backend(m_context, soundio_library());
        }
        if (err != SoundIoErrorNone) throw_soundio(err);
        {
            std::lock_guard<std::mutex> hold(m_wake_lock);
            m_wake_context = m_context;
        }
        m_connected = true;
        ++m_connections;
        const bool fallback = !(forced && *forced) && m_context->current_backend == SoundIoBackendDummy;
        if (fallback && !m_on_fallback) {
            std::fprintf(stderr, "%s\n", fallback_notice);
            std::fflush(stderr);
        }
        if (fallback != m_on_fallback) show_fallback_notice(fallback);
        m_on_fallback = fallback;
        m_last_probe = std::chrono::steady_clock::now();
        // The device lists exist only after the first flush.
        soundio_library().soundio_flush_events(m_context);
    }

    // libsoundio tells nothing of a sound server or card that appears
    // while the dummy backend is connected: a context of its own looks for
    // one now and then. When one is there, the dummy device's streams hear
    // of it as of a lost backend, and the next look-up connects to it.
    void probe_real_backend() {
        m_last_probe = std::chrono::steady_clock::now();
        SoundIo* probe = soundio_library().soundio_create();
        if (!probe) return;
        probe->app_name = "Tamberlyne";
        const int err = platform::soundio_connect_first_backend(probe, soundio_library());
        const bool found = err == SoundIoErrorNone && probe->current_backend != SoundIoBackendDummy;
        soundio_library().soundio_destroy(probe);
        if (!found) return;
        m_on_fallback = false;
        show_fallback_notice(false);
        m_real_backend_back = true;
        ++m_disconnects;
        devices_changed();
    }

    // A listener may end its own or another subscription while called.
    void devices_changed() {
        std::lock_guard<std::recursive_mutex> hold(m_listener_lock);
        const auto listeners = m_listeners;
        for (const auto& [key, fn] : listeners)
            if (m_listeners.count(key)) fn();
    }

    void run() {
        for (;;) {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                work.swap(m_queue);
            }
            for (auto& fn : work)
                fn();
            if (m_connected && !m_on_fallback) {
                soundio_library().soundio_wait_events(m_context);
            } else {
                // Nothing to wait for before the first connection but work;
                // on the dummy device, work and the next look for a real one.
                std::unique_lock<std::mutex> hold(m_lock);
                m_idle.wait_for(hold, std::chrono::milliseconds(10), [this] { return !m_queue.empty(); });
                hold.unlock();
                if (m_on_fallback &&
                    std::chrono::steady_clock::now() - m_last_probe >= std::chrono::seconds(1))
                    probe_real_backend();
            }
        }
    }

    SoundIo* m_context = nullptr; // replaced on the layer's thread only
    // The connected context for other threads' wake-ups; none while it is
    // being replaced.
    std::mutex m_wake_lock;
    SoundIo* m_wake_context = nullptr;    // guarded by m_wake_lock
    std::atomic<bool> m_connected{false}; // written by the layer's thread only
    bool m_lost = false;                  // the backend went away; the layer's thread only
    // The layer's thread only: connected to the dummy backend because no
    // other would connect; a real one answered since; the last look for a
    // real one.
    bool m_on_fallback = false;
    bool m_real_backend_back = false;
    std::map<uint64_t, int> m_streams;      // streams open, by connection
    std::map<uint64_t, SoundIo*> m_retired; // replaced contexts with streams left
    std::chrono::steady_clock::time_point m_last_probe;
    std::atomic<uint64_t> m_disconnects{0};
    std::atomic<uint64_t> m_connections{0};
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue; // guarded by m_lock
    std::recursive_mutex m_listener_lock;
    std::map<uint64_t, std::function<void()>> m_listeners; // guarded by m_listener_lock
    uint64_t m_next_listener = 0;                          // guarded by m_listener_lock
};

soundio_layer& layer() {
    static soundio_layer* made = new soundio_layer();
    return *made;
}

} // namespace

audio_device_backend& soundio_device_backend() {
    return layer();
}

std::shared_ptr<void> soundio_subscribe_device_changes(std::function<void()> fn) {
    return layer().subscribe(std::move(fn));
}

uint64_t soundio_backend_disconnects() {
    return layer().disconnects();
}

void soundio_check_backend(uint64_t connection) {
    layer().check_backend(connection);
}

uint64_t soundio_connections() {
    return layer().connections();
}

bool soundio_device_is_current(const SoundIoDevice* device) {
    return layer().is_current(device);
}

void soundio_count_stream(uint64_t connection, int delta) {
    layer().count_stream(connection, delta);
}

void soundio_run_on_layer_thread(const std::function<void()>& fn) {
    layer().run_here(fn);
}

GUID audio_device_guid(const std::string& backend_name, const std::string& device_id) {
    const std::string name = backend_name + ":" + device_id;
    zcl::md5_context ctx;
    zcl::md5_init(ctx);
    zcl::md5_update(ctx, device_namespace, sizeof device_namespace);
    zcl::md5_update(ctx, name.data(), name.size());
    uint8_t hash[16];
    zcl::md5_final(ctx, hash);
    hash[6] = static_cast<uint8_t>((hash[6] & 0x0F) | 0x30); // version 3
    hash[8] = static_cast<uint8_t>((hash[8] & 0x3F) | 0x80); // RFC 4122 variant
    // The UUID's fields are big-endian; a GUID keeps its first three as
    // numbers.
    GUID guid{};
    guid.Data1 = (uint32_t(hash[0]) << 24) | (uint32_t(hash[1]) << 16) | (uint32_t(hash[2]) << 8) | hash[3];
    guid.Data2 = static_cast<uint16_t>((hash[4] << 8) | hash[5]);
    guid.Data3 = static_cast<uint16_t>((hash[6] << 8) | hash[7]);
    std::memcpy(guid.Data4, hash + 8, 8);
    return guid;
}

namespace {

// The devices of one kind (shared or raw), the pseudo-device first; for raw
// devices only when there is one.
std::vector<audio_device_entry> devices_of(audio_device_backend& backend, bool raw) {
    const auto snap = backend.output_devices();
    std::vector<audio_device_entry> out;
    for (const auto& d : snap.outputs) {
        if (d.raw != raw) continue;
        if (out.empty()) out.push_back({GUID{}, pseudo_device_name, ""});
        out.push_back({audio_device_guid(snap.backend_name, d.id), d.name, d.id});
    }
    if (out.empty() && !raw) out.push_back({GUID{}, pseudo_device_name, ""});
    return out;
}

// For the all-zero GUID: the default output device, or the first raw one.
audio_endpoint find_of(const GUID& guid, audio_device_backend& backend, bool raw) {
    const auto snap = backend.output_devices();
    const bool want_default = guid == GUID{};
    for (std::size_t i = 0; i < snap.outputs.size(); ++i) {
        const auto& d = snap.outputs[i];
        const GUID found = audio_device_guid(snap.backend_name, d.id);
        bool match;
        if (raw) {
            match = d.raw && (want_default || found == guid);
        } else {
            match = want_default ? static_cast<int>(i) == snap.default_output : (!d.raw && found == guid);
        }
        if (match) return {found, d.name, d.id, d.handle};
    }
    throw exception_output_device_not_found();
}

} // namespace

std::vector<audio_device_entry> audio_device_list(audio_device_backend& backend) {
    return devices_of(backend, false);
}

std::vector<audio_device_entry> audio_device_list() {
    return audio_device_list(soundio_device_backend());
}

std::vector<audio_device_entry> audio_device_list_raw(audio_device_backend& backend) {
    return devices_of(backend, true);
}

audio_endpoint audio_device_find(const GUID& guid, audio_device_backend& backend) {
    return find_of(guid, backend, false);
}

audio_endpoint audio_device_find_raw(const GUID& guid, audio_device_backend& backend) {
    return find_of(guid, backend, true);
}

audio_endpoint audio_device_find(const GUID& guid) {
    return audio_device_find(guid, soundio_device_backend());
}

} // namespace tlyn
