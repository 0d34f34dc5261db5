// The audio output devices of the sound system, each known by a GUID that
// stays the same across runs, re-plugging and renaming: the pseudo-device of
// the system default first, then every shared-mode output device.
//
// The devices come from a backend. The program's own is libsoundio: one
// connection at a time, in libsoundio's own backend order unless the
// environment variable TAMBERLYNE_SOUNDIO_BACKEND names one ("pulseaudio",
// "alsa", "jack" or "dummy"), made again when the backend is lost and, when
// only the dummy backend would connect, when a real one appears. Every
// libsoundio call that touches devices runs on the layer's own thread, which
// waits for the sound system's events so that device changes are noticed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"

struct SoundIoDevice;

namespace tlyn {

// A device as listed: all-zero GUID and empty id for the pseudo-device.
struct audio_device_entry {
    GUID guid{};
    std::string name; // UTF-8, may be empty
    std::string id;
};

// A device found for a GUID. device is the backend's own object (null for
// backends without one); it may be kept on any thread.
struct audio_endpoint {
    GUID guid{};
    std::string name;
    std::string id;
    std::shared_ptr<SoundIoDevice> device;
};

// Where devices come from.
class audio_device_backend {
public:
    struct device {
        std::string id;
        std::string name;
        bool raw = false; // left for exclusive mode
        std::shared_ptr<SoundIoDevice> handle;
    };
    struct snapshot {
        std::string backend_name;
        std::vector<device> outputs; // in the backend's order
        int default_output = -1;     // index into outputs; -1 for none
    };

    virtual ~audio_device_backend() = default;
    // Connects when not yet connected, then reads the output devices. Throws
    // exception_com when the backend cannot connect or a call fails. Any
    // thread; may block while the backend answers.
    virtual snapshot output_devices() = 0;
};

// The program's libsoundio backend (created on first use, kept for the
// process).
audio_device_backend& soundio_device_backend();

// Runs fn on the layer's thread after every change of the sound system's
// device list, until the returned handle is released.
std::shared_ptr<void> soundio_subscribe_device_changes(std::function<void()> fn);

// How often the sound system's backend went away since the process started;
// device-change listeners are called after each time.
uint64_t soundio_backend_disconnects();

// A stream of that connection failed, the way its streams fail when the
// backend goes away: the layer's thread reads what libsoundio has to tell
// and, when that is no lost backend, asks the backend for a connection of
// its own. A backend that refuses it is lost: counted, and the listeners
// told, as when libsoundio tells. Returns when the check is done. Never from
// the layer's thread or libsoundio's callbacks.
void soundio_check_backend(uint64_t connection);

// How often the layer connected to a backend; a connection made after a
// disconnect ends what libsoundio held of the one before.
uint64_t soundio_connections();

// Whether the device is one of the connection now: a device listed before
// the connection was replaced may outlive its context. The layer's thread
// only.
bool soundio_device_is_current(const SoundIoDevice* device);

// Notes a stream opened (1) or destroyed (-1) on the connection; a replaced
// connection's context goes with its last stream. The layer's thread only.
void soundio_count_stream(uint64_t connection, int delta);

// Runs fn on the layer's thread, where libsoundio's device and stream calls
// belong, and waits for it; its exception is rethrown here. Never call from
// the layer's thread (a device-change listener).
void soundio_run_on_layer_thread(const std::function<void()>& fn);

// The name-based GUID of a device of a backend.
GUID audio_device_guid(const std::string& backend_name, const std::string& device_id);

// The pseudo-device, then every shared-mode output device. Throws
// exception_com (nothing listed) when the backend fails.
std::vector<audio_device_entry> audio_device_list(audio_device_backend& backend);
std::vector<audio_device_entry> audio_device_list();

// The device of the GUID: for the all-zero GUID the backend's default output
// device at the time of the call. Throws exception_output_device_not_found
// when there is no such device, exception_com when the backend fails.
audio_endpoint audio_device_find(const GUID& guid, audio_device_backend& backend);
audio_endpoint audio_device_find(const GUID& guid);

// The devices a program can hold for itself (libsoundio's raw devices),
// each under its name-based GUID, after the pseudo-device that stands for
// the first of them; empty when there is none. Throws as audio_device_list.
std::vector<audio_device_entry> audio_device_list_raw(audio_device_backend& backend);
// The raw device of the GUID; for the all-zero GUID the first raw device.
// Throws as audio_device_find.
audio_endpoint audio_device_find_raw(const GUID& guid, audio_device_backend& backend);

} // namespace tlyn
