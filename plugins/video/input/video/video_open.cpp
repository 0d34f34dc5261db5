// The video window's opening: the media choice, the "Source" entries, the
// opening thread and its report, the status, and the graph's clock.
#include "plugins/video/input/video/video_child.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/geometry.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/providers/test_sets.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/input/graph/hresult.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/input/video/display_power.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video/playback.h"
#include "plugins/video/input/video_stats.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/threads/main_thread_calls.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

// These ids belong to m_window's timers. The opening timer runs every 300 ms from StartOpen until
// the report arrives, the reanchor timer every 40 ms while there is a clock, and the resync timer
// is set for 1000 ms by OnGraphEvent.
constexpr ui::UINT_PTR kOpenProgressTimer = 1049;
constexpr ui::UINT_PTR kReanchorTimer = 1046;
constexpr ui::UINT_PTR kResyncTimer = 1047;

// A kind outside the text table gives an empty name instead of reading past its end; the sign is
// tested before the cast to size_t.
std::string PrintedName(provider::Video kind) {
    const auto texts = provider::VideoTexts();
    return kind >= 0 && std::size_t(kind) < texts.size() ? texts[kind] : "";
}

std::string Location(const history::Item& item) {
    return item.media.empty() ? "<none>" : item.info.GetLocation();
}

// The cast keeps a failure code, negative as a signed number, at eight digits: E_FAIL gives
// "[0x80004005]", 12 characters and the terminator in a buffer of 16.
std::string Hex(graph::HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "[0x%08X]", static_cast<uint32_t>(hr));
    return text;
}

bool IsLocal(const history::Item& item) { return item.info.valid() && item.info.BareScheme().first == "file"; }

// The status text of key through the registered zu::video::Stats.
void SetVideoStat(const std::string& key, const std::string& text) {
    // Without a registered Stats service the text is dropped, and so is a key that matches none of
    // the three names.
    service_ptr_t<Stats> stats;
    if (!std_api_try_get(stats)) return;
    if (key == "video_playback_state") stats->SetPlaybackState(text);
    else if (key == "video_file_stats") stats->SetFileStats(text);
    else if (key == "video_popup_status") stats->SetPopupStatus(text);
}

} // namespace

// Position 12.5 with offset -0.25 gives 122500000, in units of 100 ns. The cast truncates towards
// zero, so a negative sum moves up to the next whole unit, not down.
int64_t ReferenceTimeOf(double position, double offset) {
    return static_cast<int64_t>((position + offset) * 10000000.0);
}

namespace {

// The player's pause events for a window.
class PauseEvents final : public play_callback_impl_base {
public:
    // The base class registers the object for the flagged event on construction and unregisters it
    // on destruction, so the lifetime of this object is the subscription.
    explicit PauseEvents(std::function<void(bool)> on_pause)
        : play_callback_impl_base(play_callback_flag_pause), m_on_pause(std::move(on_pause)) {}
    void on_playback_pause(bool paused) override { m_on_pause(paused); }

private:
    std::function<void(bool)> m_on_pause;
};

} // namespace

// The functions capture nothing and look up services, settings and the controller when called, so
// an environment can be built before those exist.
ChildEnvironment ChildEnvironment::Defaults() {
    ChildEnvironment env;
    env.follow_pause = [](std::function<void(bool)> on_pause) -> std::shared_ptr<void> {
        try {
            return std::make_shared<PauseEvents>(std::move(on_pause));
        } catch (const std::exception& e) {
            // A host without the player's services (a test program).
            Logger(Severity::debug) << "video: the player's pause is not followed: " << e.what();
            return nullptr;
        }
    };
    env.playback = []() -> playback_control* {
        // Kept across calls once found. While it is not found each call tries again, so asking too
        // early does not fix the answer at null.
        static service_ptr_t<playback_control> playback;
        if (!playback.is_valid()) std_api_try_get(playback);
        return playback.get_ptr();
    };
    // The controller's, while there is one.
    env.reference_time = [] {
        // The controller pointer is read at each call because it can be null. The fallback 0 then
        // makes StartShowing begin at reference time 0.
        Playback* controller = *GetController();
        return controller ? controller->GetReferenceTime() : int64_t{0};
    };
    // The fallback 0 makes SyncPlayback return without touching the player.
    env.window_count = [] {
        Playback* controller = *GetController();
        return controller ? controller->WindowCount() : 0;
    };
    env.window_removed = [](Child* window) {
        if (Playback* controller = *GetController()) controller->OnWindowRemoved(window);
    };
    env.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) { return MakePlayer(std::move(canvas)); };
    // The setting's value completes the criteria name, and Apply edits the list it is given.
    // ChooseMedia therefore passes a copy, never the item's own list.
    env.select_quality = [](sa::MediaList& media) {
        cr::repo::MgrImpl::GetCriteria("Video Quality." + settings::video_quality.get())->Apply(media);
    };
    env.view_order = [](sa::MediaList& media) { cr::repo::MgrImpl::GetCriteria("view.video")->Apply(media); };
    env.downloaders = [](const sa::Media& media) {
        return provider::OrderVideoDownloaders(media, settings::video_downloader.get());
    };
    env.describe = [](const sa::Media& media, bool full, const std::string& separator) {
        return cr::mdesc::MediaSummary().Describe(media, full, separator);
    };
    env.subtitles_usable = [] { return extbin::IsComBinaryUsable(extbin::kVsfilterId); };
    env.set_stat = &SetVideoStat;
    env.display_power = [](Child* window, bool playing) {
        // The window's address serves as the key that tells one window's request from another's;
        // it is passed as a number.
        TheDisplayPower().Request(playing, reinterpret_cast<uintptr_t>(window));
    };
    return env;
}

// Everything the opening thread needs, so that it never touches the Child. StartOpen allocates it,
// the main thread borrows it while handling code 3, and the thread deletes it once that sent
// message has returned.
struct Child::OpenRequest {
    std::shared_ptr<DsPlayerZu> player;
    std::shared_ptr<DsOpenProgress> progress;
    std::shared_ptr<graph::DsStartCancel> cancel;
    sa::Media media;
    std::string error;
    ui::HWND window = nullptr;
    graph::HRESULT result = 0;
    std::string prefix;
    history::Item item;
    std::function<std::vector<provider::Video>(const sa::Media&)> downloaders;
    std::function<std::string(const sa::Media&, bool, const std::string&)> describe;
    // Shared with m_thread_done, because the flag has to be set after the request itself is
    // deleted.
    std::shared_ptr<std::atomic<bool>> done;
};

// Calls are merged: the item is overwritten each time, but one message is posted until
// OnOpenMessage has taken the item over. Items A, B and C set in quick succession lead to one
// hand-over, of C.
void Child::SetItem(const history::Item& item) {
    m_replaced = item;
    Logger(Severity::debug) << Prefix() << "open-from-replaced: " << Location(m_replaced);
    Logger(Severity::debug) << Prefix() << "open-from-replaced: "
                            << (m_handover_posted ? "skipped (already posted)" : "posting");
    if (!m_handover_posted) {
        m_handover_posted = true;
        ui::PostMessage(m_window, WM_VIDEO_OPEN, 2, 0);
    }
}

std::shared_ptr<DsPlayerZu> Child::GetPlayer() {
    if (m_player) return m_player;
    return std::make_shared<DsPlayerZu>(nullptr, DsPlayerZuParts{});
}

int Child::GraphState() {
    auto player = GetPlayer();
    if (!player->Graph()) return 0;
    auto control = player->Graph().As<graph::IMediaControl>();
    graph::FilterState state = graph::FilterState::stopped;
    // May block the main thread for up to 1000 ms. A graph without the control interface, or one
    // that fails to answer, counts as stopped.
    if (!control || graph::FAILED(control->GetState(1000, &state))) return 0;
    if (state == graph::FilterState::paused) return 1;
    if (state == graph::FilterState::running) return 2;
    return 0;
}

// The graph's state comes first: "Opening..." appears only while there is neither a running nor a
// paused graph. The display is requested for state 2 alone, so pausing gives the request up.
void Child::UpdateStatus() {
    const int state = GraphState();
    const char* text = state == 2 ? "Playing" : state == 1 ? "Paused" : m_opening ? "Opening..." : "Stopped";
    SetStat("video_playback_state", text);
    if (m_env.display_power) m_env.display_power(this, state == 2);
}

void Child::ShowOpenProgress() {
    int64_t total = 0, current = 0;
    // A total of 0 means no percentage can be formed, and the earlier text stays. Multiplying
    // before the integer division keeps the fraction: 5 of 8 gives 62%.
    if (m_progress->QueryProgress(&total, &current) && total > 0)
        SetStat("video_playback_state", "Opening... (" + std::to_string(current * 100 / total) + "%)");
}

std::vector<std::pair<ui::UINT, std::string>> Child::SourceEntries() const { return m_source_texts; }

// Picks m_chosen, rebuilds the "Source" entries and, with autoplay on, asks for the open. The
// criteria run only when m_source_choice is 0, which is why the hand-over clears it first.
void Child::ChooseMedia() {
    m_chosen.reset();
    if (m_source_choice == 0 && !m_item.media.empty()) {
        // A single external medium is taken as it is, so the quality criteria cannot reject it.
        if (m_item.media.size() == 1 && ctx::GetProperty(m_item.media.front()->props, "external") == "true") {
            m_chosen = m_item.media.front();
        } else {
            // The criteria work on copies carrying a provider for the item's URL and properties.
            // Reordering, dropping entries or attaching the provider thus leaves m_item.media
            // unchanged.
            sa::MediaList copy;
            auto provider = sa::MakePropertiesProvider(m_item.info.GetCanonicalUrl(), m_item.properties);
            for (const auto& m : m_item.media) {
                auto c = std::make_shared<sa::Media>(*m);
                c->provider = provider;
                copy.push_back(c);
            }
            if (m_env.select_quality) m_env.select_quality(copy);
            if (copy.empty()) {
                Logger(Severity::error) << "no streams matched quality settings";
            } else {
                // The copy's first stands for the item's own media.
                const auto it = std::find_if(m_item.media.begin(), m_item.media.end(), [&](const auto& m) {
                    // Copies are different objects, so the way back to the item's medium is by
                    // URL. With equal URLs the first in the item's order wins.
                    return ctx::GetStringOr(m->props, "url", "") == ctx::GetStringOr(copy.front()->props, "url", "");
                });
                // Later checks compare pointers, so the item's own object is preferred. The copy
                // is kept only when no medium of the item has its URL.
                m_chosen = it != m_item.media.end() ? *it : copy.front();
            }
        }
    }
    // The "Source" popup, in display order.
    sa::MediaList order = m_item.media;
    if (m_env.view_order) m_env.view_order(order);
    // Keeps the chosen medium selectable when it is a copy or when the display order has dropped
    // it; it then comes last.
    if (m_chosen && std::find(order.begin(), order.end(), m_chosen) == order.end()) order.push_back(m_chosen);
    m_sources.clear();
    m_source_texts.clear();
    std::string stats;
    ui::UINT command = kCmdSourceFirst;
    for (const auto& m : order) {
        // Commands 33301 to 33600 leave room for 300 entries; media beyond that get none.
        if (command > kCmdSourceLast) break;
        const std::string text = m_env.describe ? m_env.describe(*m, false, " | ") : "";
        m_sources.emplace_back(command, m);
        m_source_texts.emplace_back(command, text);
        // Identity, not equal content, marks the chosen entry. Its command becomes
        // m_source_choice, and its full description goes to the file stats.
        if (m == m_chosen) {
            m_source_choice = command;
            stats = m_env.describe ? m_env.describe(*m, true, " | ") : "";
        }
        ++command;
    }
    SetStat("video_file_stats", stats);
    // Posted rather than called, so the open starts from the message loop after the current
    // handler has finished with the item.
    if (m_host->Autoplay()) ui::PostMessage(m_window, WM_VIDEO_OPEN, 1, 0);
}

// Choosing the current source again does nothing while it has a graph, but reopens it after a stop
// or a failed open.
void Child::SelectSource(ui::UINT command) {
    if (command == m_source_choice && GetPlayer()->Graph()) return;
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i].first != command) continue;
        const auto& wanted = m_sources[i].second;
        const auto it = std::find(m_item.media.begin(), m_item.media.end(), wanted);
        // The entry must still belong to the item; the exception is the current choice, which may
        // be a copy from ChooseMedia that is not in the item's list.
        if (it == m_item.media.end() && wanted != m_chosen) return;
        m_chosen = wanted;
        m_source_choice = command;
        std::string text = m_source_texts[i].second;
        // Runs of spaces shrink to one: "a  |   b" becomes "a | b".
        std::string squeezed;
        for (char c : text)
            if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
        SetStat("video_file_stats", squeezed);
        ui::PostMessage(m_window, WM_VIDEO_OPEN, 1, 0);
        return;
    }
}

// The graph is stopped before the player closes it, and the clock is let go only after that, since
// the graph was using it as its sync source. The closed player object stays in m_player.
void Child::ReleasePicture() {
    if (m_player) {
        if (auto control = m_player->Graph() ? m_player->Graph().As<graph::IMediaControl>() : nullptr) control->Stop();
        m_player->Close();
    }
    if (m_window) ui::KillTimer(m_window, kReanchorTimer);
    m_clock.Reset();
    if (m_canvas_window) ui::ShowWindow(m_canvas_window, ui::SW_HIDE);
}

// False means an open is still running: it has only been asked to abort, nothing is torn down yet,
// and the end comes later as code 3. True means the picture is gone and the placeholder is back.
bool Child::StopVideo() {
    if (m_thread.joinable()) {
        m_progress->Abort();
        m_cancel->Abort();
        return false;
    }
    SetPlaceholder(true);
    ReleasePicture();
    m_host->VideoStateChanged();
    UpdateStatus();
    return true;
}

// Code 1 opens m_chosen, code 2 takes over m_replaced and chooses anew, and code 3 is the opening
// thread's report with its request in lparam. Codes 1 and 2 must wait until no thread is running.
void Child::OnOpenMessage(ui::WPARAM code, ui::LPARAM lparam) {
    if (code == 3) {
        auto* request = reinterpret_cast<OpenRequest*>(lparam);
        // A failed player is closed here on the main thread. It still becomes m_player below, but
        // without a graph.
        if (graph::FAILED(request->result)) request->player->Close();
        // The thread is blocked in SendMessage until this handler returns, so joining it here
        // would deadlock. Detaching also makes joinable() false, which is the test for a running
        // open throughout this class.
        if (m_thread.joinable()) m_thread.detach();
        // The next open gets its own pair, so an abort aimed at this one cannot reach it.
        m_progress = std::make_shared<DsOpenProgress>();
        m_cancel = std::make_shared<graph::DsStartCancel>();
        auto self = std::weak_ptr<graph::DsGraphListener>(shared_from_this());
        GetPlayer()->RemoveListener(self);
        // The listener moves from the old player to the new one around this swap. The old player
        // leaves in the request and is released when the thread deletes that.
        std::swap(m_player, request->player);
        if (m_player) m_player->AddListener(self);
        ui::KillTimer(m_window, kOpenProgressTimer);
        m_opening = false;
        // A waiting close takes precedence over showing the result. With the thread detached,
        // WM_CLOSE now finds no open running.
        if (m_close_pending) {
            ui::PostMessage(m_window, ui::WM_CLOSE, 0, 0);
            return;
        }
        if (!m_player || !m_player->Graph()) {
            // With a request pending, this open was aborted on purpose, so its failure is not
            // logged as a warning.
            if (!request->error.empty() && m_pending == 0) Logger(Severity::warning) << Prefix() << request->error;
            UpdateStatus();
            return;
        }
        StartShowing();
        if (IsFullScreen()) ui::SetFocus(m_window);
        return;
    }
    if (code != 1 && code != 2) return;
    if (m_thread.joinable()) {
        if (m_pending == 0) {
            // Example: an open runs and code 1 arrives, so m_pending is 1 and the open is aborted.
            // Code 2 then raises it to 2, and when the reposted code 1 comes round it is dropped,
            // since the hand-over leads to its own choice.
            m_pending = static_cast<int>(code);
            m_progress->Abort();
            m_cancel->Abort();
        } else if (m_pending == 1 && code == 2) {
            // The hand-over chooses the media afresh: it replaces the open.
            m_pending = 2;
        } else if (m_pending == 2 && code == 1) {
            return; // dropped
        }
        if (static_cast<int>(code) != m_pending) return;
        // Waits for the thread a little, then asks again.
        const auto done = m_thread_done;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (done && !*done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Going back to the message loop lets the thread's sent code 3 be handled, and that is
        // what ends the wait.
        ui::PostMessage(m_window, WM_VIDEO_OPEN, code, lparam);
        return;
    }
    m_pending = 0;
    // No thread is running at this point, so this tears down the old picture completely before a
    // new item or open begins.
    StopVideo();
    if (code == 2) {
        Logger(Severity::debug) << Prefix() << "open-from-replaced: received: " << Location(m_replaced);
        m_item = std::move(m_replaced);
        // A moved-from item has no dependable content, so it is replaced by an empty one. Clearing
        // the flag next lets a later SetItem post again.
        m_replaced = history::Item();
        m_handover_posted = false;
        m_source_choice = 0;
        ChooseMedia();
        return;
    }
    if (!m_chosen) {
        UpdateStatus();
        SetStat("video_file_stats", "");
        return;
    }
    StartOpen();
}

// Needs a non-null m_chosen and no joinable m_thread: assigning to a joinable std::thread ends the
// program. OnOpenMessage checks both before calling.
void Child::StartOpen() {
    m_opening = true;
    UpdateStatus();
    ui::SetTimer(m_window, kOpenProgressTimer, 300);
    m_close_pending = false;
    auto* request = new OpenRequest;
    request->progress = m_progress;
    request->cancel = m_cancel;
    // Media and item are copied by value, so the main thread can choose another source or item
    // while the open runs.
    request->media = *m_chosen;
    request->window = m_window;
    request->prefix = Prefix();
    request->item = m_item;
    request->downloaders = m_env.downloaders;
    request->describe = m_env.describe;
    request->player = m_env.make_player(m_canvas);
    // The player is made here on the main thread and shares m_progress, which ShowOpenProgress
    // reads while the thread works.
    request->player->progress = m_progress;
    // A new flag for each open: an earlier thread that is just finishing sets its own flag, not
    // this one.
    m_thread_done = std::make_shared<std::atomic<bool>>(false);
    request->done = m_thread_done;
    m_thread = std::thread(&Child::OpenVideoThread, request);
    if (IsFullScreen()) ui::SetFocus(m_window);
}

// Tries the downloaders in order until one starts, then reports once, whether that succeeded or
// failed. The report blocks until the main thread has handled it.
void Child::OpenVideoThread(OpenRequest* request) {
    pthread_setname_np(pthread_self(), "zu_open_video");
    const std::string& prefix = request->prefix;
    Logger(Severity::info) << prefix << "opening "
                           << (request->describe ? request->describe(request->media, true, ", ") : "");
    std::vector<provider::Video> order;
    try {
        // An exception leaving a thread function would end the process. Here it is logged and the
        // order cleared, which then counts as finding no downloader.
        if (request->downloaders) order = request->downloaders(request->media);
        std::string names;
        for (auto d : order) names += (names.empty() ? "" : " > ") + PrintedName(d);
        Logger(Severity::debug) << prefix << "downloaders order: " << names;
    } catch (const std::exception& e) {
        Logger(Severity::error) << prefix << "opening: " << e.what();
        order.clear();
    }
    if (order.empty()) {
        request->result = graph::E_FAIL;
        request->error = "Could not find suitable downloader";
    } else {
        const std::string url = ctx::GetStringOr(request->media.props, "url", "");
        const auto colon = url.find(':');
        // Only the scheme goes into this trace line: a URL starting with "https:" gives "
        // (https)", and one without a colon gives nothing.
        const std::string note = colon == std::string::npos ? "" : " (" + url.substr(0, colon) + ")";
        std::vector<std::string> entries;
        const bool local = IsLocal(request->item);
        for (auto d : order) {
            Logger(Severity::verbose) << prefix << "opening" << note << ", downloader: " << PrintedName(d);
            const auto start = std::chrono::steady_clock::now();
            request->player->kind = d;
            request->player->item = request->item;
            const auto given = UrlForDownloader(url, d, local);
            // A URL refused for this item counts as a failure of this downloader alone; the player
            // is not started and the loop goes on.
            request->result = given ? request->player->Start(*given, request->cancel) : graph::E_ACCESSDENIED;
            if (graph::SUCCEEDED(request->result)) {
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                Logger(Severity::verbose) << prefix << "opened in " << ElapsedText(took) << " seconds";
                break;
            }
            // The same player object serves every attempt, so it is emptied and closed before the
            // next kind is set.
            request->player->item = history::Item();
            request->player->Close();
            const std::string entry = PrintedName(d) + ": " + Hex(request->result);
            entries.push_back(entry);
            Logger(Severity::warning) << prefix << "opening, downloader " << entry;
        }
        if (graph::FAILED(request->result)) {
            // The separate codes survive only in the text, with entries such as "name:
            // [0x80070005]" joined by " | ". The result itself becomes plain E_FAIL.
            request->result = graph::E_FAIL;
            std::string joined;
            for (const auto& e : entries) joined += (joined.empty() ? "" : " | ") + e;
            request->error = joined;
        }
    }
    const ui::LRESULT answer = ui::SendMessage(request->window, WM_VIDEO_OPEN, 3, reinterpret_cast<ui::LPARAM>(request));
    if (answer != 1) {
        // The window is gone: its new player is closed on the main thread.
        auto player = std::move(request->player);
        // The lambda holds its own reference, so the player lives until the main thread has closed
        // it, although the request is deleted right away.
        tlyn::postToMainThread([player] { player->Close(); });
    }
    // Copied out first because the request that holds it is about to be deleted. Setting the flag
    // is the thread's last step.
    const auto done = request->done;
    delete request;
    *done = true;
}

// Shows the canvas, then gives the graph a clock, seeks it to the player's position and runs or
// pauses it to match the player.
void Child::StartShowing() {
    long w = 0, h = 0;
    if (m_player && m_player->GetVideoSize(&w, &h)) {
        int rate = 0;
        // A missing URL reads as the same marker on both sides, so it matches another missing one
        // but not an empty one.
        const std::string url = m_chosen ? ctx::GetStringOr(m_chosen->props, "url", "\x01") : "\x01";
        for (const auto& m : m_item.media) {
            if (ctx::GetStringOr(m->props, "url", "\x01") != url) continue;
            const auto* video = sa::FirstStreamOfType(*m, 0);
            if (!video) continue;
            if (const auto fps = ctx::GetDouble(*video, "framerate")) {
                // Rounded to a whole rate: 23.976 shows as 24, so the entry reads "Video:
                // 1920x1080@24". When the rate is 0 the "@" part is left out.
                rate = static_cast<int>(std::lround(std::fabs(*fps)));
                break;
            }
        }
        char size[64];
        if (rate)
            std::snprintf(size, sizeof size, "%ldx%ld@%d", w, h, rate);
        else
            std::snprintf(size, sizeof size, "%ldx%ld", w, h);
        SetEntry(kCmdVideoText, std::string("Video: ") + size);
    }
    if (m_canvas_window) ui::ShowWindow(m_canvas_window, ui::SW_SHOW);
    SetPlaceholder(false);
    m_host->VideoStateChanged();
    if (m_player && m_player->Graph()) {
        const int64_t reference = m_env.reference_time ? m_env.reference_time() : 0;
        m_clock = graph::MakeObject<graph::GraphReferenceClock>(reference);
        ui::SetTimer(m_window, kReanchorTimer, 40);
        // The clock has to be in place before the graph runs, because the start time given to Run
        // is a time on this clock.
        if (auto media = m_player->Graph().As<graph::IMediaFilter>()) media->SetSyncSource(m_clock.Get());
        // Stream time 0 of the seeked graph is position t: its presentation
        // starts at the clock's time now, however long the first picture
        // takes to come. The two are read together: whatever runs between
        // them would make every picture that much late.
        const int64_t t = m_env.reference_time ? m_env.reference_time() : 0;
        const int64_t at = m_clock->clock().GetTime();
        TraceReference(t);
        Logger(Severity::debug) << Prefix() << "seek at start: " << static_cast<double>(t) / 10000000.0;
        // Set before the seek and the start, so that a pause event they cause already finds it.
        m_sync_after_pause = true;
        if (m_player->CanSeek()) m_player->SeekTo(t);
        playback_control* playback = Playback();
        // Without a playback control the player counts as not paused, and the video runs.
        const bool paused = playback && playback->is_paused();
        auto media = m_player->Graph().As<graph::IMediaFilter>();
        // A picture stamped 2 seconds into the stream is due when the clock reads at + 20000000. A
        // paused player leaves the graph paused instead.
        if (!paused && media)
            media->Run(at);
        else
            m_player->SetPaused(paused);
    }
    UpdateStatus();
}

// Moves the picture to the player; the clock is not changed. SyncPlayback works the other way, by
// making the player seek.
void Child::SyncVideo() {
    Logger(Severity::debug) << Prefix() << "synchronize video";
    if (m_player && m_player->CanSeek() && m_env.reference_time) m_player->SeekTo(m_env.reference_time());
}

void Child::SyncPlayback() {
    if (!m_env.window_count || m_env.window_count() <= 0) return;
    playback_control* playback = Playback();
    if (!playback) return;
    Logger(Severity::debug) << "video: synchronize playback";
    // A seek to where the player already is: the position stays, but the player goes through its
    // seek again.
    playback->playback_seek(playback->playback_get_position());
}

// No clock means no picture is being shown, so there is nothing to move. The clock is moved before
// the graph, so the seeked graph meets the new time. Setting a timer id again restarts that timer
// instead of adding a second one.
void Child::OnPlayerSeek(int64_t reference) {
    if (!m_clock) return;
    m_clock->clock().Seek(reference);
    ui::SetTimer(m_window, kReanchorTimer, 40);
    if (m_player && m_player->CanSeek()) m_player->SeekTo(reference);
}

void Child::OnPlaybackPause(bool paused) {
    if (!m_window) return;
    if (m_player && m_player->Graph()) {
        if (paused) {
            // Only a running graph is paused; one that is stopped or already paused is left as it
            // is.
            if (GraphState() == 2) m_player->SetPaused(true);
        } else {
            // The clock resumes from the player's current position before the graph does, so
            // pictures are not timed against the moment of the pause.
            if (m_clock && m_env.reference_time) m_clock->clock().Resume(m_env.reference_time());
            m_player->SetPaused(false);
        }
    }
    UpdateStatus();
}

// Acts once for each StartShowing: the first pause event uses up the flag, even when the player is
// paused and no resync timer is set.
void Child::OnGraphEvent(long code, graph::LONG_PTR, graph::LONG_PTR) {
    if (code != graph::EC_PAUSED || !m_sync_after_pause) return;
    m_sync_after_pause = false;
    playback_control* playback = Playback();
    if (!(playback && playback->is_paused())) ui::SetTimer(m_window, kResyncTimer, 1000);
}

} // namespace zu::video
