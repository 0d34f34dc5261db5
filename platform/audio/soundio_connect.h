// Connecting a libsoundio context without closing standard input, and the
// backend names that TAMBERLYNE_SOUNDIO_BACKEND accepts. Header only, so
// that the player and the encoders share it without linking each other.
//
// libsoundio 2.0's ALSA backend watches /dev/snd; when it cannot, it tears
// itself down by closing a notification pipe it never made, whose two ends
// are still 0: standard input, or whatever file took descriptor 0 in the
// meantime. The same watch is tried here first, and ALSA is not asked to
// connect where it would fail that way; the error is the one it would give.
//
// The library's entry points come from entries: by default the ones the
// program links, or a table of a library opened at run time whose members
// carry the same names.
#pragma once

#include <soundio/soundio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

inline int soundio_alsa_watch_error() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return errno == ENOMEM ? SoundIoErrorNoMem : SoundIoErrorSystemResources;
    const int err =
        ::inotify_add_watch(fd, "/dev/snd", IN_CREATE | IN_CLOSE_WRITE | IN_DELETE) < 0 ? errno : 0;
    ::close(fd);
    switch (err) {
    case 0:
        return SoundIoErrorNone;
    case ENOSPC:
        return SoundIoErrorSystemResources;
    case ENOMEM:
        return SoundIoErrorNoMem;
    default:
        return SoundIoErrorInitAudioBackend;
    }
}

// The entry points of the program's own link.
struct soundio_linked_entries {
    static int soundio_connect_backend(SoundIo* context, SoundIoBackend backend) {
        return ::soundio_connect_backend(context, backend);
    }
    static int soundio_backend_count(SoundIo* context) { return ::soundio_backend_count(context); }
    static SoundIoBackend soundio_get_backend(SoundIo* context, int index) {
        return ::soundio_get_backend(context, index);
    }
};

// soundio_connect_backend, minus the ALSA path that closes descriptor 0.
template <typename Entries = soundio_linked_entries>
int soundio_connect_backend_safely(SoundIo* context, SoundIoBackend backend, const Entries& entries = {}) {
    if (backend == SoundIoBackendAlsa) {
        if (const int err = soundio_alsa_watch_error(); err != SoundIoErrorNone) return err;
    }
    return entries.soundio_connect_backend(context, backend);
}

// soundio_connect: the backends in libsoundio's own order, up to the first
// that connects or fails for another reason than being unavailable.
template <typename Entries = soundio_linked_entries>
int soundio_connect_first_backend(SoundIo* context, const Entries& entries = {}) {
    int err = SoundIoErrorBackendUnavailable;
    for (int i = 0; i < entries.soundio_backend_count(context); ++i) {
        err = soundio_connect_backend_safely(context, entries.soundio_get_backend(context, i), entries);
        if (err != SoundIoErrorInitAudioBackend) break;
    }
    return err;
}

// The backend a TAMBERLYNE_SOUNDIO_BACKEND value names ("pulseaudio",
// "alsa", "jack", "dummy"); false for any other text.
inline bool soundio_backend_from_name(const char* name, SoundIoBackend& out) {
    static constexpr struct {
        const char* name;
        SoundIoBackend backend;
    } names[] = {{"pulseaudio", SoundIoBackendPulseAudio},
                 {"alsa", SoundIoBackendAlsa},
                 {"jack", SoundIoBackendJack},
                 {"dummy", SoundIoBackendDummy}};
    for (const auto& entry : names) {
        if (std::strcmp(entry.name, name) == 0) {
            out = entry.backend;
            return true;
        }
    }
    return false;
}

} // namespace platform
