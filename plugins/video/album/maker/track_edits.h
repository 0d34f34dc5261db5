// The album maker's corrections of a medium's tracks: a title, a length, a
// start (which moves the tracks after it and the length of the one before),
// each kept within the item, and the time editor's session whose cancel
// puts the value it started with back. Main thread.
#pragma once

#include <string>

#include "plugins/video/feeds/messages/release_db.pb.h"

namespace zu::album {

struct TimeRange {
    int min = 0;
    int max = 0;
};

// 1 .. the next track's start (the item's end for the last) minus this
// start.
TimeRange LengthRange(const release_db::Medium& medium, int index, int item_length);
// The previous start plus 1 (0 for the first) .. the item length minus 1.
TimeRange StartRange(const release_db::Medium& medium, int index, int item_length);

// The values are held to their ranges. A new start moves this and every
// later track by the change, and the previous track's length with it, never
// below 1 s.
void SetTrackLength(release_db::Medium& medium, int index, int value, int item_length);
void SetTrackStart(release_db::Medium& medium, int index, int value, int item_length);
// Trimmed; a blank title or the same one changes nothing (false).
bool SetTrackTitle(release_db::Medium& medium, int index, const std::string& text);

// One open time editor on a track's length or start: every step applies at
// once; Cancel (Escape, Tab) applies the starting value again, Commit (Enter,
// focus lost) keeps the current one.
class TimeEditSession {
public:
    enum class Field { length, start };
    TimeEditSession(release_db::Medium& medium, int index, Field field, int item_length);
    TimeRange range() const;
    int value() const;
    void Step(int value);
    void Cancel();
    void Commit() {}

private:
    release_db::Medium& m_medium;
    const int m_index;
    const Field m_field;
    const int m_itemLength;
    const int m_original;
};

} // namespace zu::album
