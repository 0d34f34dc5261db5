// The bridge object: start-up on the session bus, the four operations of the
// core, the bus thread's loop, and the orderly exit from the bus.
#include "media-controls/APIImpl.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "platform/system/bus_library.h"

namespace KV::UVC {

using platform::bus_library;

namespace {

// The picture must fit a 32-bit size, as the desktop's controls take it.
constexpr uint64_t largest_picture = UINT32_MAX;

} // namespace

APIImpl::APIImpl(callback_t* callbacks) {
    m_target.state = &m_state;
    m_target.callbacks = callbacks;
}

bool APIImpl::attach() {
    // Without a session bus there is nothing to attach to, and libsystemd is
    // not opened for it.
    if (!platform::session_bus_named() || !bus_library().library.loaded()) return false;
    m_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake_fd < 0) return false;
    if (bus_library().sd_bus_open_user(&m_bus) < 0) return false;
    if (bus_library().sd_event_new(&m_event) < 0) return false;
    if (bus_library().sd_bus_attach_event(m_bus, m_event, SD_EVENT_PRIORITY_NORMAL) < 0) return false;
    // Ahead of the bus's messages, so that a closing bridge answers no
    // more buttons than it must.
    if (bus_library().sd_event_add_io(m_event, &m_wake_source, m_wake_fd, EPOLLIN, on_wake, this) < 0 ||
        bus_library().sd_event_source_set_priority(m_wake_source, SD_EVENT_PRIORITY_IMPORTANT) < 0)
        return false;
    if (add_mpris_objects(m_bus, &m_target, &m_root_slot, &m_player_slot) < 0) return false;
    if (!take_name()) return false;
    try {
        m_thread = std::thread([this] { bus_library().sd_event_loop(m_event); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The plain name when it is free; a second player takes one with its
// process number.
bool APIImpl::take_name() {
    if (bus_library().sd_bus_request_name(m_bus, mpris_name, 0) >= 0) {
        m_name = mpris_name;
        return true;
    }
    const std::string instance = mpris_instance_prefix + std::to_string(::getpid());
    if (bus_library().sd_bus_request_name(m_bus, instance.c_str(), 0) < 0) return false;
    m_name = instance;
    return true;
}

void APIImpl::setStopped() {
    if (m_state.set_status(playback_status::stopped)) wake();
}

void APIImpl::setPaused(bool paused) {
    if (m_state.set_status(paused ? playback_status::paused : playback_status::playing)) wake();
}

void APIImpl::setMetadata(const metadata_t* metadata) {
    if (metadata == nullptr) return;
    try {
        // Every record replaces the picture: without one the track shows none.
        std::string art_url;
        if (metadata->pictureData != nullptr && metadata->pictureSize != 0 &&
            metadata->pictureSize <= largest_picture)
            art_url = m_art.write(metadata->pictureData, static_cast<std::size_t>(metadata->pictureSize));
        m_state.apply(*metadata, art_url);
        // The old file goes once nobody is shown its URL any more.
        if (art_url.empty())
            m_art.clear();
        else
            m_art.discard_previous();
        wake();
    } catch (const std::bad_alloc&) {
        // Out of memory for the texts: the controls keep the earlier track.
    }
}

void APIImpl::wake() {
    const uint64_t one = 1;
    // A full counter still wakes the thread, so a failed write loses nothing.
    ssize_t written = ::write(m_wake_fd, &one, sizeof one);
    (void)written;
}

int APIImpl::on_wake(sd_event_source*, int fd, uint32_t, void* userdata) {
    APIImpl& self = *static_cast<APIImpl*>(userdata);
    uint64_t count = 0;
    ssize_t got = ::read(fd, &count, sizeof count);
    (void)got;
    const state_changes changes = self.m_state.take_changes();
    emit_player_changes(self.m_bus, changes);
    if (changes.closing) self.leave_bus();
    return 0;
}

// Bus thread. The objects go first, so that a call arriving from now on is
// answered with an error instead of a button; then the name; the loop ends
// once the bus confirms (or the connection is gone).
void APIImpl::leave_bus() {
    bus_library().sd_event_source_set_enabled(m_wake_source, SD_EVENT_OFF);
    m_root_slot = bus_library().sd_bus_slot_unref(m_root_slot);
    m_player_slot = bus_library().sd_bus_slot_unref(m_player_slot);
    if (bus_library().sd_bus_release_name_async(m_bus, nullptr, m_name.c_str(), on_name_released, this) < 0)
        bus_library().sd_event_exit(m_event, 0);
}

int APIImpl::on_name_released(sd_bus_message*, void* userdata, sd_bus_error*) {
    bus_library().sd_event_exit(static_cast<APIImpl*>(userdata)->m_event, 0);
    return 0;
}

APIImpl::~APIImpl() {
    if (m_thread.joinable()) {
        m_state.close();
        wake();
        m_thread.join();
    }
    // The bus objects were all made after the wake-up descriptor: without
    // it there is nothing to give back, and no library to ask.
    if (m_wake_fd >= 0) {
        m_root_slot = bus_library().sd_bus_slot_unref(m_root_slot);
        m_player_slot = bus_library().sd_bus_slot_unref(m_player_slot);
        m_wake_source = bus_library().sd_event_source_unref(m_wake_source);
        if (m_bus != nullptr) {
            // Sends what is still queued (the last answers) before the connection closes.
            bus_library().sd_bus_detach_event(m_bus);
            m_bus = bus_library().sd_bus_flush_close_unref(m_bus);
        }
        m_event = bus_library().sd_event_unref(m_event);
        ::close(m_wake_fd);
    }
    m_art.clear();
}

} // namespace KV::UVC
