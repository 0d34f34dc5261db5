// The caption drawing of the graph's subtitle filter: timed UTF-8 cues become
// events of a libass track, and the images libass renders for a picture's
// time are blended onto its 4:2:0 planes. Fonts come through fontconfig.
//
// Threads: owned by the subtitle filter; cues may be added from the filter's
// subtitle input while pictures are drawn on its video thread, so every call
// takes the overlay's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "plugins/video/input/graph/filters/video_frame.h"

struct ass_library;
struct ass_renderer;
struct ass_track;

namespace graph::filters {

// "libass 0.17.1": the release the plug-in was built against.
std::string LibassVersion();

class AssOverlay {
public:
    AssOverlay();
    ~AssOverlay();
    AssOverlay(const AssOverlay&) = delete;
    AssOverlay& operator=(const AssOverlay&) = delete;

    // Starts libass for pictures of that size. False when it cannot start.
    bool Init(int width, int height);
    // Pictures of another size from now on: the cues stay, their layout is
    // scaled to the new size. False before Init.
    bool Resize(int width, int height);
    // A cue shown from start to stop (100 ns); line breaks end lines.
    void AddCue(int64_t start, int64_t stop, const std::string& text);
    // Drops every cue (new subtitles, or a seek that resends them).
    void Clear();
    // Captions hidden draw nothing.
    void SetHidden(bool hidden);
    bool hidden() const;
    // Blends the captions of the frame's start time onto it; true when
    // anything was drawn.
    bool Render(VideoFrame& frame);

private:
    void NewTrack();

    mutable std::mutex m_lock; // guards everything below
    ass_library* m_library = nullptr;
    ass_renderer* m_renderer = nullptr;
    ass_track* m_track = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_hidden = false;
};

} // namespace graph::filters
