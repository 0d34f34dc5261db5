#include "plugins/video/input/video/playback.h"

#include <deque>
#include <exception>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/input/video_offset.h"
#include "plugins/video/core/event_thread.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/input/graph/reference_clock.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/input/video/display_power.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/input/video_settings.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/component.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/threaded_process.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

Playback* g_controller = nullptr;
bool g_resetting = false;
std::deque<std::function<void()>> g_jobs;

void Debug(const std::string& line) { Logger(Severity::debug) << line; }

void DrainJobs() {
    while (!g_jobs.empty()) {
        try {
            g_jobs.front()();
        } catch (const std::exception& e) {
            Logger(Severity::error) << "video: ordered job failed: " << e.what();
        } catch (...) {
            Logger(Severity::error) << "video: ordered job failed";
        }
        g_jobs.pop_front();
    }
}

// The extension of the URL's last path segment, without its dot; empty for
// none or a bare dot.
std::string Extension(const zu::ItemInfo& info) {
    const auto& path = info.GetUrl().path();
    if (path.empty()) return {};
    const std::string& last = path.back();
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot + 1 >= last.size()) return {};
    return last.substr(dot + 1);
}

bool IsFeedItem(const zu::ItemInfo& info) {
    const std::string bare = info.BareScheme().first;
    return bare == "search" || bare == "playlist" || bare == "channel";
}

} // namespace

void PostOrdered(std::function<void()> job) {
    tlyn::postToMainThread([job = std::move(job)]() mutable {
        g_jobs.push_back(std::move(job));
        if (g_jobs.size() == 1) DrainJobs();
    });
}

PlaybackEnvironment PlaybackEnvironment::Defaults() {
    PlaybackEnvironment env;
    env.item_of = [](const metadb_handle_ptr& track, bool lenient) { return zu::ItemInfo::FromTrack(track, lenient); };
    env.find = [](const zu::ItemInfo& info, history::Item* out) {
        service_ptr_t<history::History> history;
        return std_api_try_get(history) && history->Find(info, out);
    };
    env.establish = [](history::Item& item, tamberlyne_io::abort_callback& abort) {
        std_api_get<history::History>()->Establish(item, false, abort);
    };
    env.extractor_claims = [](const std::string& url) {
        service_ptr_t<sa::SiteAnalysis> analysis;
        return std_api_try_get(analysis) && analysis->IsPageUrl(url);
    };
    env.offset = [](const metadb_handle_ptr& track) -> std::optional<double> {
        service_ptr_t<Offset> offset;
        if (!std_api_try_get(offset)) return std::nullopt;
        return offset->GetOffset(track);
    };
    env.position = [] {
        service_ptr_t<playback_control> playback;
        return std_api_try_get(playback) ? playback->playback_get_position() : 0.0;
    };
    env.now_playing = [](metadb_handle_ptr& out) {
        service_ptr_t<playback_control> playback;
        return std_api_try_get(playback) && playback->is_playing() && playback->get_now_playing(out);
    };
    env.schedule = [](std::function<void()> fn, std::chrono::microseconds delay) {
        event::TheThread().Schedule(std::move(fn), delay);
    };
    env.show_popup = [](bool user) { ShowPopup(user); };
    env.make_window = [](FrameCallback* host, const history::Item& item) -> std::shared_ptr<Child> {
        std::shared_ptr<Child> window;
        if (host->Kind() == 0)
            window = std::make_shared<Popup>(host, item);
        else
            window = std::make_shared<Child>(host, item);
        if (!window->Create(ui::RECT{0, 0, 0, 0})) return nullptr;
        return window;
    };
    env.set_stat = ChildEnvironment::Defaults().set_stat;
    env.forget_display = [](Child* window) { TheDisplayPower().Release(reinterpret_cast<uintptr_t>(window)); };
    env.message = [](const std::string& message, const std::string& title, unsigned icon) {
        popup_message_show(message.c_str(), title.c_str(), icon);
    };
    return env;
}

Playback* const* GetController(std::string* reason) {
    if (!g_controller && reason) {
        std::string why;
        if (!extbin::IsComBinaryUsable(extbin::kLavId, &why)) *reason = why;
    }
    return &g_controller;
}

void StartController(PlaybackEnvironment environment) {
    EndController();
    if (!extbin::IsComBinaryUsable(extbin::kLavId)) return;
    g_controller = new Playback(std::move(environment));
    if (settings::video_popup_show.get() == PopupShow::never && !popup_closed.get()) {
        service_ptr_t<threaded_process> process;
        if (!std_api_try_get(process)) return;
        auto job = threaded_process_callback_lambda::create(
            nullptr, [](threaded_process_status&, tamberlyne_io::abort_callback&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(333));
            },
            [](platform::window_handle, bool) {
                if (g_controller && g_controller->Environment().show_popup) g_controller->Environment().show_popup(true);
            });
        process->run_modeless(job, threaded_process::flag_delayed_show | threaded_process::flag_no_focus,
                              core_api::get_main_window(), "");
    }
}

void EndController() {
    Playback* controller = g_controller;
    g_controller = nullptr;
    delete controller;
}

Playback::Playback(PlaybackEnvironment environment)
    : play_callback_impl_base(kCallbackFlags, false), m_env(std::move(environment)) {
    SetStat("video_popup_status", "hidden");
    SetStat("video_playback_state", "Stopped");
    metadb_handle_ptr track;
    if (m_env.now_playing && m_env.now_playing(track)) {
        zu::ItemInfo info = m_env.item_of(track, Lenient());
        if (info.valid()) {
            m_item.info = info;
            if (m_env.find) m_env.find(info, &m_item);
            m_item.info = info;
        }
    }
}

Playback::~Playback() {
    CancelEstablishment();
    HidePopup(false);
    for (std::size_t i = m_windows.size(); i-- > 1;) {
        if (i < m_windows.size()) CloseWindow(m_windows[i]);
    }
    SetStat("video_playback_state", "Stopped");
    for (auto& e : m_establishers)
        if (e.thread.joinable()) e.thread.join();
}

bool Playback::Lenient() const { return !settings::video_strict.get(); }

void Playback::SetStat(const char* key, const std::string& text) {
    if (m_env.set_stat) m_env.set_stat(key, text);
}

int Playback::WindowCount() const {
    int count = 0;
    for (const auto& w : m_windows)
        if (w) ++count;
    return count;
}

void Playback::ClearItem() {
    m_item.media.clear();
    m_item.properties.clear();
    m_item.info = zu::ItemInfo();
    m_item.directMedia = false;
}

void Playback::CancelEstablishment() {
    if (m_abort) m_abort->abort();
    m_abort.reset();
    // Threads that have ended are joined here; a cancelled one still
    // finishing is joined later.
    std::erase_if(m_establishers, [](Establisher& e) {
        if (!e.done->load()) return false;
        e.thread.join();
        return true;
    });
}

void Playback::HandTo(const std::shared_ptr<Child>& window) {
    if (window) window->SetItem(m_item);
}

bool Playback::HasVideoStream() const {
    for (const auto& media : m_item.media) {
        if (!media) continue;
        for (const auto& stream : media->streams)
            if (ctx::GetMediaType(stream) == 0) return true;
    }
    return false;
}

void Playback::on_playback_new_track(const metadb_handle_ptr& track) {
    PostOrdered([track] {
        Playback* self = g_controller;
        if (!self) return;
        zu::ItemInfo info = self->m_env.item_of(track, self->Lenient());
        self->ResetPlayItem(info, true);
        self->m_offset = 0;
        if (self->m_env.offset) {
            if (auto offset = self->m_env.offset(track)) self->m_offset = *offset;
        }
        self->m_seek = 0;
    });
}

void Playback::on_playback_edited(const metadb_handle_ptr& track) {
    double offset = m_offset;
    if (m_env.offset) {
        if (auto found = m_env.offset(track)) offset = *found;
    }
    zu::ItemInfo info = m_env.item_of(track, Lenient());
    if (zu::ItemInfo::SameKey(info, m_item.info)) {
        m_offset = offset;
        return;
    }
    PostOrdered([info, offset] {
        Playback* self = g_controller;
        if (!self) return;
        self->ResetPlayItem(info, true);
        self->m_offset = offset;
    });
}

void Playback::on_playback_seek(double seconds) {
    PostOrdered([seconds] {
        Playback* self = g_controller;
        if (!self) return;
        self->m_seek = seconds;
        const int64_t reference = ReferenceTimeOf(seconds, self->m_offset);
        // A copy: a window may go while it is told.
        const auto windows = self->m_windows;
        for (const auto& window : windows)
            if (window && window->Clock()) window->OnPlayerSeek(reference);
    });
}

void Playback::on_playback_stop(int reason) {
    PostOrdered([reason] {
        Playback* self = g_controller;
        if (!self) return;
        self->ClearItem();
        self->CancelEstablishment();
        const auto windows = self->m_windows;
        if (reason == playback_control::stop_reason_starting_another) {
            for (const auto& window : windows)
                if (window) window->StopVideo();
            return;
        }
        for (const auto& window : windows) self->HandTo(window);
        if (settings::video_popup_hide.get() != PopupHide::never && self->PopupOpen()) {
            tlyn::postToMainThread([] {
                if (g_controller) g_controller->HidePopup(false);
            });
        }
    });
}

void Playback::ResetPlayItem(const zu::ItemInfo& item, bool from_player) {
    if (g_resetting) {
        if (m_env.schedule) {
            m_env.schedule(
                [item, from_player] {
                    tlyn::postToMainThread([item, from_player] {
                        if (g_controller) g_controller->ResetPlayItem(item, from_player);
                    });
                },
                std::chrono::microseconds(100000));
        }
        return;
    }
    g_resetting = true;
    struct Clear {
        ~Clear() { g_resetting = false; }
    } clear;
    ClearItem();
    m_item.info = item;
    if (m_env.find && m_env.find(item, &m_item)) m_item.info = item;

    if (from_player && item.valid() && m_item.media.empty()) {
        const std::string url = item.GetLocation();
        const bool claimed = m_env.extractor_claims && m_env.extractor_claims(url);
        if (claimed || settings::video_popup_show.get() == PopupShow::always) {
            EstablishItem(item, !claimed);
        } else {
            auto media = std::make_shared<sa::Media>();
            media->props.Set("url", url);
            media->props.Set("external", "true");
            const std::string extension = Extension(item);
            if (!extension.empty()) media->props.Set("format_name", extension);
            m_item.media.push_back(media);
        }
        Debug("video: reset play item: empty item");
        if (PopupOpen()) {
            if (settings::video_popup_hide.get() == PopupHide::never) {
                Debug("video: reset play item: reset item");
                HandTo(m_windows[0]);
            } else {
                Debug("video: reset play item: hide window (user=false)");
                HidePopup(false);
            }
        }
    } else if (m_item.media.empty()) {
        Debug("video: reset play item: empty item");
        if (PopupOpen()) {
            if (settings::video_popup_hide.get() == PopupHide::never) {
                Debug("video: reset play item: reset item");
                HandTo(m_windows[0]);
            } else {
                Debug("video: reset play item: hide window (user=false)");
                HidePopup(false);
            }
        }
    } else {
        Debug("video: reset play item: item is not empty");
        const bool always = settings::video_popup_show.get() == PopupShow::always;
        if (PopupOpen()) {
            if (settings::video_popup_hide.get() == PopupHide::after_first_track && !always) {
                Debug("video: reset play item: hide window (user=false)");
                HidePopup(false);
            } else {
                Debug("video: reset play item: reset item");
                HandTo(m_windows[0]);
            }
        } else if (always && HasVideoStream() && m_env.show_popup) {
            m_env.show_popup(false);
        }
    }
    const auto windows = m_windows;
    for (std::size_t i = 1; i < windows.size(); ++i) HandTo(windows[i]);
}

void Playback::EstablishItem(const zu::ItemInfo& item, bool direct_media) {
    CancelEstablishment();
    if (IsFeedItem(item)) return;
    auto abort = std::make_shared<tamberlyne_io::abort_callback_impl>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_abort = abort;
    history::Item copy;
    copy.info = item;
    copy.directMedia = direct_media;
    auto establish = m_env.establish;
    std::thread thread([copy = std::move(copy), abort, done, establish]() mutable {
        try {
            if (establish) establish(copy, *abort);
        } catch (const std::exception& e) {
            Logger(Severity::debug) << "video: could not establish item: " << e.what();
        } catch (...) {
            Logger(Severity::debug) << "video: could not establish item: ";
        }
        if (abort->is_aborting()) {
            Debug("video: item establishment is aborted");
        } else if (copy.media.empty()) {
            Debug("video: no media in item");
        } else {
            tlyn::postToMainThread([info = copy.info] {
                Playback* self = g_controller;
                if (!self) return;
                if (zu::ItemInfo::SameKey(info, self->m_item.info)) {
                    Debug("video: reset play item to " + info.GetLocation());
                    self->ResetPlayItem(info, false);
                } else {
                    Debug("video: established item is not the one that is played");
                }
            });
        }
        done->store(true);
    });
    m_establishers.push_back({std::move(thread), done});
}

std::shared_ptr<Child> Playback::CreateWindowFor(FrameCallback* host) {
    core_api::ensure_main_thread();
    if (!host || !m_env.make_window) return nullptr;
    if (host->Kind() == 0) {
        if (PopupOpen()) return nullptr;
        auto window = m_env.make_window(host, m_item);
        m_windows[0] = window;
        return window;
    }
    auto window = m_env.make_window(host, m_item);
    if (window) m_windows.push_back(window);
    return window;
}

void Playback::CloseWindow(const std::shared_ptr<Child>& window) {
    core_api::ensure_main_thread();
    if (!window) return;
    const ui::HWND hwnd = window->Window();
    if (hwnd && ui::IsWindow(hwnd)) {
        ui::SendMessage(hwnd, ui::WM_CLOSE, 0, 0);
        // The window ends when its last message is handled; an open that
        // is still cancelling ends it a little later.
        const uint32_t start = graph::TimeGetTime();
        while (ui::IsWindow(hwnd) && graph::TimeGetTime() - start < kCloseTimeoutMs) {
            ui::MSG msg{};
            if (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
                ui::TranslateMessage(&msg);
                ui::DispatchMessage(&msg);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (ui::IsWindow(hwnd)) {
            ui::DestroyWindow(hwnd);
            if (m_env.message)
                m_env.message("Video window close timeout expired. Window was destroyed however video may still "
                              "opening in the background",
                              "Information", 1);
        }
    }
    OnWindowRemoved(window.get());
}

void Playback::HidePopup(bool by_user) {
    core_api::ensure_main_thread();
    if (!m_windows[0]) return;
    CloseWindow(m_windows[0]);
    popup_closed.set(by_user);
}

void Playback::OnWindowRemoved(Child* window) {
    if (!window) return;
    std::shared_ptr<Child> removed;
    if (m_windows[0].get() == window) {
        removed = std::move(m_windows[0]);
        m_windows[0] = nullptr;
        SetStat("video_popup_status", "hidden");
    } else {
        auto it = std::find_if(m_windows.begin() + 1, m_windows.end(),
                               [window](const auto& w) { return w.get() == window; });
        if (it == m_windows.end()) return;
        removed = std::move(*it);
        m_windows.erase(it);
    }
    SetStat("video_playback_state", "Stopped");
    SetStat("video_file_stats", "");
    if (m_env.forget_display) m_env.forget_display(window);
    // The window may be telling this from its own procedure: it is released
    // once that has returned.
    tlyn::postToMainThread([removed = std::move(removed)] {});
}

int64_t Playback::GetReferenceTime() {
    const double position = m_env.position ? m_env.position() : 0.0;
    return ReferenceTimeOf(position, m_offset);
}

namespace {

class PlaybackInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 50) return;
        // The pop-up and the panels reach the controller through these.
        PopupEnvironment& popup = ThePopupEnvironment();
        popup.controller = [](std::string* reason) { return *GetController(reason) != nullptr; };
        popup.create_window_for = [](FrameCallback* host) -> std::shared_ptr<Child> {
            Playback* controller = *GetController();
            return controller ? controller->CreateWindowFor(host) : nullptr;
        };
        if (!popup.set_stat) popup.set_stat = ChildEnvironment::Defaults().set_stat;
        StartController();
    }
};

class PlaybackFree : public initquit {
public:
    void on_quit() override {
        EndController();
        DsPlayerZu::TheCache().Prune(zu::ItemInfo());
    }
};

service_factory_single_t<PlaybackInit> g_playback_init;
service_factory_single_t<PlaybackFree> g_playback_free;

} // namespace

} // namespace zu::video
