/*
 * Corrects track times and titles directly in the caller's medium. The time setters hold a value
 * to a range worked out from the neighbouring tracks and the item's length, then write it; the
 * ranges are taken from the present offsets, so one change alters what the neighbours may take
 * next. TimeEditSession goes through the same setters for its steps and its cancel, and remembers
 * just the value it began with. Indexes count from 0, and one outside the medium changes nothing.
 */
#include "plugins/video/album/maker/track_edits.h"

#include <algorithm>

namespace zu::album {

namespace {

bool Valid(const release_db::Medium& medium, int index) {
    return index >= 0 && index < medium.tracks_size();
}

} // namespace

TimeRange LengthRange(const release_db::Medium& medium, int index, int item_length) {
    if (!Valid(medium, index)) return {};
    const int start = medium.tracks(index).offset();
    const int end = index + 1 < medium.tracks_size() ? medium.tracks(index + 1).offset() : item_length;
    // The upper end is at least 1 even if the next track starts at or before this one. std::clamp
    // needs min <= max, and a start of 700 in a 700 s item gives 1..1.
    return {1, std::max(1, end - start)};
}

TimeRange StartRange(const release_db::Medium& medium, int index, int item_length) {
    if (!Valid(medium, index)) return {};
    const int min = index > 0 ? medium.tracks(index - 1).offset() + 1 : 0;
    // Held up to min for the same reason: after a previous start of 699 in a 700 s item, min is
    // 700 and the range is 700..700, not 700..699.
    return {min, std::max(min, item_length - 1)};
}

void SetTrackLength(release_db::Medium& medium, int index, int value, int item_length) {
    if (!Valid(medium, index)) return;
    const TimeRange r = LengthRange(medium, index, item_length);
    medium.mutable_tracks(index)->set_length(std::clamp(value, r.min, r.max));
}

void SetTrackStart(release_db::Medium& medium, int index, int value, int item_length) {
    if (!Valid(medium, index)) return;
    const TimeRange r = StartRange(medium, index, item_length);
    // The change is measured after clamping, so the later tracks move by what this track really
    // moved and not by what was asked for.
    const int delta = std::clamp(value, r.min, r.max) - medium.tracks(index).offset();
    if (delta == 0) return;
    for (int i = index; i < medium.tracks_size(); ++i)
        medium.mutable_tracks(i)->set_offset(medium.tracks(i).offset() + delta);
    if (index > 0) {
        // The length changes by delta instead of being set to the gap, so a pause between the
        // tracks keeps its size. A track at 150 lasting 140 leaves 10 s before a start at 300;
        // with the start at 310 it lasts 150 and the pause is still 10 s.
        auto* previous = medium.mutable_tracks(index - 1);
        previous->set_length(std::max(1, previous->length() + delta));
    }
}

bool SetTrackTitle(release_db::Medium& medium, int index, const std::string& text) {
    if (!Valid(medium, index)) return false;
    const char* blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of nothing but blanks has to leave here, because substr with npos as its start would
    // throw.
    if (first == std::string::npos) return false;
    const std::string title = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (title == medium.tracks(index).title()) return false;
    medium.mutable_tracks(index)->set_title(title);
    return true;
}

// m_original is filled by value(), which reads the medium, index and field, so it must stay
// declared after them. The medium is held by reference and has to outlive the session.
TimeEditSession::TimeEditSession(release_db::Medium& medium, int index, Field field, int item_length)
    : m_medium(medium), m_index(index), m_field(field), m_itemLength(item_length), m_original(value()) {}

TimeRange TimeEditSession::range() const {
    return m_field == Field::length ? LengthRange(m_medium, m_index, m_itemLength)
                                    : StartRange(m_medium, m_index, m_itemLength);
}

int TimeEditSession::value() const {
    if (!Valid(m_medium, m_index)) return 0;
    const auto& track = m_medium.tracks(m_index);
    return m_field == Field::length ? track.length() : track.offset();
}

void TimeEditSession::Step(int value) {
    if (m_field == Field::length)
        SetTrackLength(m_medium, m_index, value, m_itemLength);
    else
        SetTrackStart(m_medium, m_index, value, m_itemLength);
}

// Cancelling is one more step to the starting value, so for a start it moves the later tracks back
// as well.
void TimeEditSession::Cancel() {
    Step(m_original);
}

} // namespace zu::album
