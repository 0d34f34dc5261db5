// The location option of the video search: a center and a radius, their
// parsing with its messages, the shared history of named locations and the
// "Location" column. Main thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/search/option_menu.h"

namespace ssc_deridod {

// A center or radius that does not parse; center() tells which field.
class location_error : public std::runtime_error {
public:
    location_error(const std::string& message, bool center) : std::runtime_error(message), m_center(center) {}
    bool center() const { return m_center; }

private:
    bool m_center;
};

// "(latitude,longitude)" with the numbers as typed; throws location_error.
std::string ParseCenter(const std::string& text);
// The number and unit as typed, without space; throws location_error.
std::string ParseRadius(const std::string& text);

bool SameLocation(const Location& a, const Location& b);
bool DefaultLocation(const Location& location);
// The name of the first history entry equal to location when it has one,
// else center, "+" and radius.
std::string LocationText(const Location& location, const LocationHistory& history);
// After the dialog's OK: entries with an equal location take its title;
// otherwise it goes first and the history keeps at most 10 entries.
void AddLocation(LocationHistory& history, const NamedLocation& entered);

// Drops the entries whose center or radius does not read (the others stay
// as stored); true when something was dropped. Run on the shared history
// once per process, when the first location group is made.
bool DropUnreadableLocations(LocationHistory& history);

// The "Location" group on a video search's location field. Works on a copy
// of the shared history, taken when made and stored back when released.
class LocationGroup {
public:
    explicit LocationGroup(Video& message);
    ~LocationGroup();
    LocationGroup(const LocationGroup&) = delete;
    LocationGroup& operator=(const LocationGroup&) = delete;

    void AddColumn(ss::OptionMenu& menu, uint32_t& next_id, bool inline_lists) const;
    bool Command(ui::HWND parent, int& offset);
    void Describe(std::string& text, bool plain) const;

private:
    Video& m_message;
    LocationHistory m_history;
};

// The location dialog's part without windows: parses what was typed into
// entered; throws location_error for the first field that fails.
void AcceptLocation(const std::string& center, const std::string& radius, const std::string& title,
                    NamedLocation& entered);

} // namespace ssc_deridod
