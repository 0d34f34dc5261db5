// The main window's status bar: the playing track formatted with the stored
// status-bar pattern, refreshed by playback events, or the text a component
// put in its place until it is reverted. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "sdk/playback/play_callback.h"
#include "sdk/titleformat/titleformat.h"

namespace ui_std {

class status_area : private play_callback_impl_base {
public:
    // Makes the status bar control as a child of parent.
    explicit status_area(ui::HWND parent);
    ~status_area();
    status_area(const status_area&) = delete;
    status_area& operator=(const status_area&) = delete;

    ui::HWND handle() const { return m_bar; }
    // The control's height at its font.
    int height() const;

    // Shows text in place of the now-playing text until revert.
    void override_text(const std::string& text);
    void revert();
    // What the bar shows now, as the pattern or the override gave it; the
    // pattern's separator parts it into the bar's parts.
    std::string text() const;
    // Formats the playing track again (empty while stopped).
    void refresh();

private:
    void on_playback_new_track(const metadb_handle_ptr&) override { refresh(); }
    void on_playback_stop(int) override { refresh(); }
    void on_playback_seek(double) override { refresh(); }
    void on_playback_pause(bool) override { refresh(); }
    void on_playback_edited(const metadb_handle_ptr&) override { refresh(); }
    void on_playback_dynamic_info(const file_info&) override { refresh(); }
    void on_playback_dynamic_info_track(const file_info&) override { refresh(); }
    void on_playback_time(double) override { refresh(); }

    void show();

    ui::HWND m_bar = nullptr;
    std::optional<std::string> m_override;
    std::string m_now_playing;
};

} // namespace ui_std
