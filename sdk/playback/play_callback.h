// Play callbacks: what everyone who wants to follow playback implements (the
// user interface, the media controls, the playback statistics, plug-ins),
// registered at run time through play_callback_manager or provided as a
// static service (play_callback_static). Every event runs on the main thread.
#pragma once

#include <cstdint>

#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

class file_info;

// The event bits a callback asks for, one per operation of play_callback.
enum : uint32_t {
    play_callback_flag_starting = 0x001,
    play_callback_flag_new_track = 0x002,
    play_callback_flag_stop = 0x004,
    play_callback_flag_seek = 0x008,
    play_callback_flag_pause = 0x010,
    play_callback_flag_edited = 0x020,
    play_callback_flag_dynamic_info = 0x040,
    play_callback_flag_dynamic_info_track = 0x080,
    play_callback_flag_time = 0x100,
    play_callback_flag_volume_change = 0x200,
    play_callback_flag_all = 0x3FF,
};

// The events, in slot order. Each is called on the main thread, only for the
// bits the callback registered with, and must not let an exception escape.
// While one runs, modal operations, registration changes and playback
// commands end the program through the fatal check.
class play_callback {
public:
    // 0. command: playback_control::start_command; paused: the start's flag.
    virtual void on_playback_starting(int command, bool paused) = 0;
    // 1.
    virtual void on_playback_new_track(const metadb_handle_ptr& track) = 0;
    // 2. reason: playback_control::stop_reason.
    virtual void on_playback_stop(int reason) = 0;
    // 3. Seconds from the start of the track.
    virtual void on_playback_seek(double seconds) = 0;
    // 4.
    virtual void on_playback_pause(bool paused) = 0;
    // 5. The track database changed the playing track's information.
    virtual void on_playback_edited(const metadb_handle_ptr& track) = 0;
    // 6. The stream's information (title of the current song on a radio
    // stream), merged over the track's.
    virtual void on_playback_dynamic_info(const file_info& info) = 0;
    // 7. The track's information as the decoder reports it while playing.
    virtual void on_playback_dynamic_info_track(const file_info& info) = 0;
    // 8. Whole seconds from the start of the track.
    virtual void on_playback_time(double seconds) = 0;
    // 9. dB, -100 (silent) to 0.
    virtual void on_volume_change(float db) = 0;

protected:
    ~play_callback() = default;
};

// A callback that is a service: created once, at the first start of playback
// or the first volume change, and kept for the whole run. Its priority is
// the shared one of metadb_get_service_priority; higher hears first.
class play_callback_static : public service_base, public play_callback {
    TAM_SERVICE_INTERFACE(play_callback_static, service_base,
                          {0x8E4EED7A, 0xC6B8, 0x49C7, {0x99, 0xFE, 0x97, 0xE0, 0x4A, 0xAA, 0x63, 0xA8}})
public:
    // Position 3. The play_callback_flag_* bits it wants.
    virtual uint32_t get_flags() = 0;
};

// The registry of run-time callbacks. Main thread only and never from inside
// an event: both end the program through the fatal check.
class play_callback_manager : public service_base {
    TAM_SERVICE_INTERFACE(play_callback_manager, service_base,
                          {0x78BCBFA1, 0xDFB9, 0x487F, {0xAB, 0x16, 0xCD, 0x82, 0xBF, 0x90, 0xCC, 0xF7}})
public:
    using ptr = service_ptr_t<play_callback_manager>;

    // Position 3. Adds the callback (not owned: it must unregister before it
    // goes) with priority 0. With forward_status it hears at once, alone, the
    // volume and, while something plays, the start (command resume, the
    // paused state), the track, the time and the valid dynamic information.
    virtual void register_callback(play_callback* callback, uint32_t flags, bool forward_status) = 0;
    // Position 4. Removes every registration of the callback.
    virtual void unregister_callback(play_callback* callback) = 0;

    static ptr get() { return std_api_get<play_callback_manager>(); }
};

class play_callback_manager_v2 : public play_callback_manager {
    TAM_SERVICE_INTERFACE(play_callback_manager_v2, play_callback_manager,
                          {0x7E59A4E6, 0x810D, 0x433B, {0xB6, 0x09, 0x12, 0xF4, 0xDE, 0x7F, 0x7F, 0x47}})
public:
    // Position 5. Sets the priority of the callback's first registration and
    // sorts every callback by it, highest first. A not-a-number priority, the
    // current one, or a callback not registered changes nothing.
    virtual void set_callback_priority(play_callback* callback, double priority) = 0;
};

// Every event of Base (play_callback or play_callback_static) as doing
// nothing; a derived class overrides those it asked for.
template <typename Base> class play_callback_events_ignored : public Base {
public:
    void on_playback_starting(int, bool) override {}
    void on_playback_new_track(const metadb_handle_ptr&) override {}
    void on_playback_stop(int) override {}
    void on_playback_seek(double) override {}
    void on_playback_pause(bool) override {}
    void on_playback_edited(const metadb_handle_ptr&) override {}
    void on_playback_dynamic_info(const file_info&) override {}
    void on_playback_dynamic_info_track(const file_info&) override {}
    void on_playback_time(double) override {}
    void on_volume_change(float) override {}
};

// A run-time callback that registers itself for its lifetime and ignores the
// events it does not override. Main thread.
class play_callback_impl_base : public play_callback_events_ignored<play_callback> {
public:
    explicit play_callback_impl_base(uint32_t flags = play_callback_flag_all, bool forward_status = false);
    play_callback_impl_base(const play_callback_impl_base&) = delete;
    play_callback_impl_base& operator=(const play_callback_impl_base&) = delete;

protected:
    ~play_callback_impl_base();
};
