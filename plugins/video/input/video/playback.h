// The video playback controller: the one object that makes the picture
// follow the player. It listens to the player's new-track, stop, seek and
// edited events, works out the media of the playing item (from the analysis
// cache, as a bare "external" media, or by an establishment on a thread of
// its own), hands it to the pop-up and to every panel window, shows or hides
// the pop-up by the user's settings, re-anchors each window's clock on a
// seek, creates and closes the video windows and keeps the status fields.
//
// There is at most one controller per process; it exists only while the LAV
// member's filters can be had.
//
// Threads: everything on the main thread, except the establishment thread
// (its own copy of the item; it reports through the main-thread queue) and
// the event thread, which only runs the 100 ms retry of a re-entered reset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/video/input/video/video_child.h"
#include "plugins/video/tasks/history.h"
#include "sdk/playback/play_callback.h"
#include "sdk/service/abort_callback.h"

namespace zu::video {

// What the controller reaches outside itself. The defaults are the player's
// and the plug-in's; tests give fakes.
struct PlaybackEnvironment {
    // The item record of a track (lenient: not "video.strict").
    std::function<zu::ItemInfo(const metadb_handle_ptr& track, bool lenient)> item_of;
    // The analysis cache: find (fills out, true when found) and establish.
    std::function<bool(const zu::ItemInfo& info, history::Item* out)> find;
    std::function<void(history::Item& item, tamberlyne_io::abort_callback& abort)> establish;
    // Whether an extractor of the site analysis claims the URL.
    std::function<bool(const std::string& url)> extractor_claims;
    // The track's video offset in seconds; nullopt when it has none.
    std::function<std::optional<double>(const metadb_handle_ptr& track)> offset;
    // The player's position in seconds, and the playing track (false: none).
    std::function<double()> position;
    std::function<bool(metadb_handle_ptr& out)> now_playing;
    // Runs fn on the event thread after delay.
    std::function<void(std::function<void()> fn, std::chrono::microseconds delay)> schedule;
    // Opens the pop-up through its host (user: by the user's command).
    std::function<void(bool user)> show_popup;
    // A new video window for the host, created: the pop-up for kind 0 (owned
    // by the host's parent), else a panel window inside the host's parent.
    // Null when it cannot be made.
    std::function<std::shared_ptr<Child>(FrameCallback* host, const history::Item& item)> make_window;
    // zu::video::Stats.
    std::function<void(const std::string& key, const std::string& text)> set_stat;
    // zu::video::DisplayPower: the window's request to keep the display on
    // ends.
    std::function<void(Child* window)> forget_display;
    // The player's popup message.
    std::function<void(const std::string& message, const std::string& title, unsigned icon)> message;

    static PlaybackEnvironment Defaults();
};

class Playback : public play_callback_impl_base {
public:
    // Registers for new track, stop, seek and edited.
    static constexpr uint32_t kCallbackFlags = play_callback_flag_new_track | play_callback_flag_stop |
                                               play_callback_flag_seek | play_callback_flag_edited; // 46
    // The longest wait of CloseWindow for a window's end.
    static constexpr uint32_t kCloseTimeoutMs = 5000;

    explicit Playback(PlaybackEnvironment environment = PlaybackEnvironment::Defaults());
    ~Playback();

    // play_callback
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;
    void on_playback_seek(double seconds) override;
    void on_playback_edited(const metadb_handle_ptr& track) override;

    std::shared_ptr<Child> CreateWindowFor(FrameCallback* host);
    void CloseWindow(const std::shared_ptr<Child>& window);
    void HidePopup(bool by_user);
    void OnWindowRemoved(Child* window);
    // (position + video offset) x 10^7, truncated.
    int64_t GetReferenceTime();
    void ResetPlayItem(const zu::ItemInfo& item, bool from_player);
    void EstablishItem(const zu::ItemInfo& item, bool direct_media);

    // Element 0 is the pop-up (null while none is open), panels follow.
    const std::vector<std::shared_ptr<Child>>& Windows() const { return m_windows; }
    bool PopupOpen() const { return m_windows[0] != nullptr; }
    // The windows that are open, the pop-up counted when it is.
    int WindowCount() const;
    const history::Item& EstablishedItem() const { return m_item; }
    double SeekPosition() const { return m_seek; }
    double VideoOffset() const { return m_offset; }
    // Whether an establishment thread is running.
    bool Establishing() const { return m_abort != nullptr; }
    const PlaybackEnvironment& Environment() const { return m_env; }

private:
    void ClearItem();
    void CancelEstablishment();
    void SetStat(const char* key, const std::string& text);
    void HandTo(const std::shared_ptr<Child>& window);
    bool HasVideoStream() const;
    bool Lenient() const;

    PlaybackEnvironment m_env;
    history::Item m_item;
    std::vector<std::shared_ptr<Child>> m_windows{nullptr};
    double m_seek = 0;
    double m_offset = 0;
    // The running establishment's abort token (null while none runs), and
    // the establishment threads not yet joined: a cancelled one may still
    // be finishing.
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort;
    struct Establisher {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Establisher> m_establishers;
};

// The controller; null while there is none. With a text given and no
// controller, the text receives the reason from the LAV member's check.
Playback* const* GetController(std::string* reason = nullptr);

// Makes the controller at stage 50 (PlaybackInit does; tests call it
// directly): any existing one goes first; none is made when the LAV member
// cannot give its filters. With show "Never" and the pop-up open when the
// player last quit, the pop-up comes back 333 ms later.
void StartController(PlaybackEnvironment environment = PlaybackEnvironment::Defaults());
// Ends the controller (PlaybackFree on quit) and empties the graph cache.
void EndController();

// The ordered main-thread jobs: posted through the main-thread queue, run in
// posting order, never one inside another. A job that throws is logged and
// removed; later ones still run. Any thread.
void PostOrdered(std::function<void()> job);

} // namespace zu::video
