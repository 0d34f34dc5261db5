// The pause across a system sleep, and its connection to logind.
#include "player/core/system/suspend_watch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/bus_library.h"
#include "platform/system/main_loop.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/console.h"

namespace tlyn_core {

suspend_watch::suspend_watch(std::unique_ptr<power_request> inhibitor) : m_inhibitor(std::move(inhibitor)) {}

void suspend_watch::on_prepare_for_sleep(bool sleeping) {
    service_ptr_t<playback_control> playback;
    const bool have_playback = std_api_try_get(playback);
    if (sleeping) {
        m_sleeping = true;
        m_paused_by_suspend = false;
        if (have_playback && playback->is_playing() && !playback->is_paused()) {
            playback->pause(true);
            m_paused_by_suspend = true;
        }
        // Only now may the system go to sleep.
        m_inhibitor->set(false);
        return;
    }
    m_sleeping = false;
    if (m_paused_by_suspend && have_playback) playback->pause(false);
    m_paused_by_suspend = false;
    on_playback_changed();
}

void suspend_watch::on_playback_changed() {
    bool hold = false;
    service_ptr_t<playback_control> playback;
    // While the system goes to sleep the lock stays off whatever playback
    // does: taking it again would hold up the sleep.
    if (!m_sleeping && std_api_try_get(playback)) hold = playback->is_playing() && !playback->is_paused();
    m_inhibitor->set(hold);
}

namespace {

// The delay lock, taken on the watch's own connection.
class bus_delay_lock final : public power_request {
public:
    explicit bus_delay_lock(sd_bus* bus) : m_bus(bus) {}
    ~bus_delay_lock() override { release(); }

    void set(bool on) override {
        if (on == (m_fd >= 0)) return;
        if (!on) {
            release();
            return;
        }
        std::string error;
        m_fd = logind_inhibit(m_bus, "delay", "tamberlyne: pausing playback", error);
        if (m_fd < 0) console_broadcast(("Cannot delay system sleep to pause playback: " + error).c_str());
    }

private:
    void release() {
        if (m_fd < 0) return;
        ::close(m_fd);
        m_fd = -1;
    }

    sd_bus* const m_bus;
    int m_fd = -1; // the lock while held
};

// Tells the watch of every start, stop, pause and unpause, from its
// registration on; a playback already running is heard at once.
class playback_follower final : public play_callback_impl_base {
public:
    explicit playback_follower(suspend_watch& watch)
        : play_callback_impl_base(
              play_callback_flag_starting | play_callback_flag_stop | play_callback_flag_pause, true),
          m_watch(watch) {}
    void on_playback_starting(int, bool) override { m_watch.on_playback_changed(); }
    void on_playback_stop(int) override { m_watch.on_playback_changed(); }
    void on_playback_pause(bool) override { m_watch.on_playback_changed(); }

private:
    suspend_watch& m_watch;
};

class bus_suspend_watch final : public suspend_watch {
public:
    explicit bus_suspend_watch(sd_bus* bus)
        : suspend_watch(std::make_unique<bus_delay_lock>(bus)), m_bus(bus) {}

    ~bus_suspend_watch() override {
        m_follower.reset();
        if (m_watched)
            platform::message_loop::current()->unwatch_descriptor(
                platform::bus_library().sd_bus_get_fd(m_bus));
        platform::bus_library().sd_bus_slot_unref(m_match);
        platform::bus_library().sd_bus_flush_close_unref(m_bus);
    }

    // Subscribes to the signal and joins the main loop; false with error set
    // when the bus refuses.
    bool start(std::string& error) {
        const int r = platform::bus_library().sd_bus_match_signal(
            m_bus, &m_match, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", on_signal, this);
        if (r < 0) {
            error = std::strerror(-r);
            return false;
        }
        platform::message_loop::current()->watch_descriptor(platform::bus_library().sd_bus_get_fd(m_bus),
                                                            EPOLLIN, [this](uint32_t) { drain(); });
        m_watched = true;
        service_ptr_t<play_callback_manager> callbacks;
        if (std_api_try_get(callbacks)) m_follower = std::make_unique<playback_follower>(*this);
        // Messages that arrived with the match's reply wait in the queue
        // already; the descriptor would not wake the loop for them.
        drain();
        return true;
    }

private:
    void drain() {
        while (platform::bus_library().sd_bus_process(m_bus, nullptr) > 0) {
        }
    }

    static int on_signal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int sleeping = 0;
        if (platform::bus_library().sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
        static_cast<bus_suspend_watch*>(userdata)->on_prepare_for_sleep(sleeping != 0);
        return 0;
    }

    sd_bus* const m_bus;
    sd_bus_slot* m_match = nullptr;
    bool m_watched = false;
    std::unique_ptr<playback_follower> m_follower; // while play_callback_manager exists
};

} // namespace

std::unique_ptr<suspend_watch> suspend_watch_start() {
    if (!platform::system_bus_named()) {
        // Nothing to watch. A missing library is still what is said first,
        // but it is not kept mapped for a bus that is not there.
        const std::string missing =
            platform::shared_library::probe(platform::bus_library_soname, platform::bus_library_feature);
        console_broadcast(
            ("Playback will not pause for system sleep: " +
             (missing.empty() ? std::string("no system bus (") + std::strerror(ENOENT) + ")" : missing))
                .c_str());
        return nullptr;
    }
    if (!platform::bus_library().library.loaded()) {
        console_broadcast(
            ("Playback will not pause for system sleep: " + platform::bus_library().library.error()).c_str());
        return nullptr;
    }
    sd_bus* bus = nullptr;
    int r = platform::bus_library().sd_bus_open_system(&bus);
    if (r < 0) {
        console_broadcast((std::string("Playback will not pause for system sleep: no system bus (") +
                           std::strerror(-r) + ")")
                              .c_str());
        return nullptr;
    }
    auto watch = std::make_unique<bus_suspend_watch>(bus);
    std::string error;
    if (!watch->start(error)) {
        console_broadcast(("Playback will not pause for system sleep: " + error).c_str());
        return nullptr;
    }
    return watch;
}

} // namespace tlyn_core
