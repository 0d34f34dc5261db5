// A component for end-to-end checks: one static play callback that hears
// every event and appends one line per event ("on_playback_time 2") to the
// file named by TAMBERLYNE_PLAYBACK_RECORDER. Without that variable it
// writes nothing. With TAMBERLYNE_PLAYBACK_FIELDS set, each time event is
// followed by that title-formatting script applied to the playing track
// ("on_playback_fields T|U" for "%title%|%artist%"). With
// TAMBERLYNE_PLAYBACK_SAMPLES set, every sample heard is appended to that
// file as it is handed on: 64-bit floats, channels interleaved.
//
// With TAMBERLYNE_PLAYBACK_REQUESTS naming a folder, a file "request" put
// there (written elsewhere and renamed in, one request a line) is taken on
// the main thread within 50 ms, removed, and answered in the events file:
//   snapshot NAME TITLE  writes NAME.png in the folder: the client area of
//                        the visible top-level window titled TITLE, as the
//                        program drew it ("on_snapshot NAME WxH", or
//                        "on_snapshot NAME failed: why"). Without a display
//                        the windows keep their pixels for this, from the
//                        start on.
//   seek SECONDS         seeks the player ("on_request_seek SECONDS").
//   fields               the fields script applied to the playing track, or
//                        to the last one played ("on_request_fields T|U").
//   retag FIELD VALUE    sets one tag field of the playing track, or of the
//                        last one played, through the track database's
//                        tag-writing job, as a tag editor's OK does
//                        ("on_request_retag FIELD started", then
//                        "on_request_retag FIELD done" or "... code N").
//   cover NAME           writes NAME in the folder: the front cover of the
//                        playing track, or of the last one played, as the
//                        album-art manager answers it, asked on a thread of
//                        its own ("on_cover NAME BYTES", or "on_cover NAME
//                        failed: why").
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "platform/system/main_loop.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/png.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playback/visualisation.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/album_art_manager.h"

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("TAMBERLYNE_PLAYBACK_RECORDER");
    if (path == nullptr || *path == '\0') return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

class sample_recorder : public playback_stream_capture_callback {
public:
    void on_chunk(const audio_chunk& chunk) override {
        const char* path = std::getenv("TAMBERLYNE_PLAYBACK_SAMPLES");
        if (path == nullptr || *path == '\0') return;
        if (FILE* f = std::fopen(path, "ab")) {
            std::fwrite(chunk.get_data(), sizeof(audio_sample), chunk.get_sample_count() * chunk.get_channels(), f);
            std::fclose(f);
        }
    }
};

sample_recorder g_samples;

void start_samples() {
    const char* path = std::getenv("TAMBERLYNE_PLAYBACK_SAMPLES");
    if (path != nullptr && *path != '\0') playback_stream_capture::get()->add_callback(&g_samples);
}

void stop_samples() {
    const char* path = std::getenv("TAMBERLYNE_PLAYBACK_SAMPLES");
    if (path != nullptr && *path != '\0') playback_stream_capture::get()->remove_callback(&g_samples);
}

service_factory_single_t<initquit_from_functions> g_sample_hooks(start_samples, stop_samples);

const char* requests_folder() {
    const char* dir = std::getenv("TAMBERLYNE_PLAYBACK_REQUESTS");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// Without a display the windows keep no pixels unless asked: asked at the
// start, on the main thread, before the video windows are made.
bool g_pixels_kept = false;

void keep_pixels() {
    auto* headless = dynamic_cast<ui::headless_backend*>(&ui::detail::state().backend());
    if (headless && !headless->shows_pixels()) headless->keep_pixels();
    g_pixels_kept = headless == nullptr || headless->shows_pixels();
}

std::string snapshot(const std::string& name, const std::string& title) {
    ui::detail::thread_state& st = ui::detail::state();
    for (ui::detail::window* top : st.top_levels) {
        if (!(top->style & ui::WS_VISIBLE) || top->text != title) continue;
        const std::shared_ptr<ui::backing_store> store = st.backend().store(top->hwnd);
        if (!store || store->pixels.empty()) return "failed: no pixels";
        ui::RECT client{};
        ui::POINT origin{0, 0};
        ui::GetClientRect(top->hwnd, &client);
        ui::ClientToScreen(top->hwnd, &origin);
        const int left = origin.x - top->rect.left, top_edge = origin.y - top->rect.top;
        ui::backing_store out;
        out.width = client.right;
        out.height = client.bottom;
        if (out.width <= 0 || out.height <= 0 || left < 0 || top_edge < 0 || left + out.width > store->width ||
            top_edge + out.height > store->height)
            return "failed: no client area";
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels.push_back(
                    store->pixels[static_cast<size_t>(top_edge + y) * store->width + (left + x)] | 0xFF000000u);
        const std::string path = std::string(requests_folder()) + "/" + name + ".png";
        if (!ui::detail::write_png(out, (path + ".part").c_str())) return "failed: cannot write " + path;
        std::filesystem::rename(path + ".part", path);
        return std::to_string(out.width) + "x" + std::to_string(out.height);
    }
    return g_pixels_kept ? "failed: no visible window titled " + title : "failed: the windows keep no pixels";
}

// The playing track, or the last one played: the fields request reads it.
metadb_handle_ptr g_last_track;
service_ptr_t<titleformat_object> g_fields;

std::string fields_of(const metadb_handle_ptr& track) {
    const char* script = std::getenv("TAMBERLYNE_PLAYBACK_FIELDS");
    if (track.is_empty() || script == nullptr || *script == '\0') return {};
    if (g_fields.is_empty()) titleformat_compiler::get()->compile(g_fields, script);
    zcl::stringLite fields;
    track->format_title(nullptr, fields, g_fields.get_ptr(), nullptr);
    return fields.c_str();
}

// Puts one value into the field, replacing what it held.
class set_field_filter : public file_info_filter {
public:
    set_field_filter(std::string field, std::string value)
        : m_field(std::move(field)), m_value(std::move(value)) {}
    bool apply_filter(const metadb_handle_ptr&, const tamberlyne_io::t_filestats&, file_info& info) override {
        info.replace_meta_field(m_field.c_str(), m_value.c_str());
        return true;
    }

private:
    std::string m_field, m_value;
};

class retag_done : public completion_notify {
public:
    explicit retag_done(std::string field) : m_field(std::move(field)) {}
    void on_completion(uint32_t code) override {
        record("on_request_retag " + m_field +
               (code == metadb_io::result_done ? " done" : " code " + std::to_string(code)));
    }

private:
    std::string m_field;
};

void retag(const std::string& field, const std::string& value) {
    if (g_last_track.is_empty() || field.empty()) {
        record("on_request_retag " + field + " failed: no track");
        return;
    }
    metadb_handle_list_t tracks;
    tracks.add_item(g_last_track);
    service_ptr_t<file_info_filter> filter = new service_impl_t<set_field_filter>(field, value);
    completion_notify::ptr notify = new service_impl_t<retag_done>(field);
    record("on_request_retag " + field + " started");
    metadb_io::get()->update_info_async(tracks, filter, {}, metadb_io::op_flag_no_ui, notify);
}

void cover(const std::string& name) {
    if (g_last_track.is_empty() || name.empty()) {
        record("on_cover " + name + " failed: no track");
        return;
    }
    const std::string path = std::string(requests_folder()) + "/" + name;
    std::thread([track = g_last_track, name, path] {
        try {
            zcl::list_t<metadb_handle_ptr> items;
            items.add_item(track);
            zcl::list_t<GUID> types;
            types.add_item(album_art_ids::cover_front);
            tamberlyne_io::abort_callback_dummy abort;
            const auto reader = service_get_checked<album_art_manager_v2>()->open(items, types, abort);
            const tlyn::memBlock::ptr picture = reader->query(album_art_ids::cover_front, abort);
            {
                std::ofstream out(path + ".part", std::ios::binary);
                out.write(static_cast<const char*>(picture->data()), std::streamsize(picture->size()));
            }
            std::filesystem::rename(path + ".part", path);
            record("on_cover " + name + " " + std::to_string(picture->size()));
        } catch (const std::exception& e) {
            record("on_cover " + name + " failed: " + e.what());
        }
    }).detach();
}

void answer(const std::string& request) {
    std::istringstream words(request);
    std::string verb;
    words >> verb;
    if (verb == "snapshot") {
        std::string name, title;
        words >> name;
        std::getline(words >> std::ws, title);
        record("on_snapshot " + name + " " + snapshot(name, title));
    } else if (verb == "seek") {
        double seconds = 0;
        words >> seconds;
        playback_control::get()->playback_seek(seconds);
        record("on_request_seek " + number(seconds));
    } else if (verb == "fields") {
        record("on_request_fields " + fields_of(g_last_track));
    } else if (verb == "retag") {
        std::string field, value;
        words >> field;
        std::getline(words >> std::ws, value);
        retag(field, value);
    } else if (verb == "cover") {
        std::string name;
        words >> name;
        cover(name);
    } else if (!verb.empty()) {
        record("on_request_unknown " + request);
    }
}

int g_request_timer = -1;

void take_requests() {
    const std::string file = std::string(requests_folder()) + "/request";
    std::ifstream in(file);
    if (!in) return;
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    in.close();
    std::filesystem::remove(file);
    for (const std::string& request : lines)
        answer(request);
}

void start_requests() {
    if (!requests_folder()) return;
    keep_pixels();
    g_request_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (g_request_timer < 0) return;
    const itimerspec every{{0, 50'000'000}, {0, 50'000'000}};
    ::timerfd_settime(g_request_timer, 0, &every, nullptr);
    platform::message_loop::current()->watch_descriptor(g_request_timer, EPOLLIN, [](uint32_t) {
        uint64_t ticks = 0;
        if (::read(g_request_timer, &ticks, sizeof(ticks)) != sizeof(ticks)) return;
        take_requests();
    });
}

void stop_requests() {
    g_last_track.release();
    g_fields.release();
    if (g_request_timer < 0) return;
    if (platform::message_loop* loop = platform::message_loop::current()) loop->unwatch_descriptor(g_request_timer);
    ::close(g_request_timer);
    g_request_timer = -1;
}

service_factory_single_t<initquit_from_functions> g_request_hooks(start_requests, stop_requests);

class playback_recorder : public play_callback_static {
public:
    uint32_t get_flags() override { return play_callback_flag_all; }
    void on_playback_starting(int command, bool paused) override {
        record("on_playback_starting " + std::to_string(command) + (paused ? " paused" : " playing"));
    }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        record(std::string("on_playback_new_track ") + track->get_location().get_path());
        m_track = track;
        g_last_track = track;
    }
    void on_playback_stop(int reason) override {
        m_track.release();
        m_fields.release();
        record("on_playback_stop " + std::to_string(reason));
    }
    void on_playback_seek(double seconds) override { record("on_playback_seek " + number(seconds)); }
    void on_playback_pause(bool paused) override { record(std::string("on_playback_pause ") + (paused ? "1" : "0")); }
    void on_playback_edited(const metadb_handle_ptr& track) override {
        record(std::string("on_playback_edited ") + track->get_location().get_path());
    }
    void on_playback_dynamic_info(const file_info&) override { record("on_playback_dynamic_info"); }
    void on_playback_dynamic_info_track(const file_info&) override { record("on_playback_dynamic_info_track"); }
    void on_playback_time(double seconds) override {
        record("on_playback_time " + number(seconds));
        const char* script = std::getenv("TAMBERLYNE_PLAYBACK_FIELDS");
        if (m_track.is_empty() || script == nullptr || *script == '\0') return;
        if (m_fields.is_empty()) titleformat_compiler::get()->compile(m_fields, script);
        zcl::stringLite fields;
        m_track->format_title(nullptr, fields, m_fields.get_ptr(), nullptr);
        record(std::string("on_playback_fields ") + fields.c_str());
    }
    void on_volume_change(float db) override { record("on_volume_change " + number(db)); }

private:
    metadb_handle_ptr m_track;
    service_ptr_t<titleformat_object> m_fields;
};

service_factory_single_t<playback_recorder> g_playback_recorder;

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Playback recorder", "1.0", "")
TAM_COMPONENT_ENTRY()
