// Location parsing, its history and the "Location" column.
#include "plugins/video/search/kinds/location_option.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/config.h"
#include "plugins/video/search/option_dialogs.h"

namespace ssc_deridod {

namespace {

// Turns typed coordinates and radii into one stored form, keeps a history of named locations, and
// shows and runs the "Location" column. Typed text passes through AcceptLocation, which relies on
// ParseCenter and ParseRadius to throw location_error on bad input. LocationGroup loads the stored
// history when built, works on its own copy and stores that copy when destroyed. Locations are
// compared as text throughout, so the stored form decides what counts as the same place.
constexpr int kMaxLocations = 10;

// Only whether the parsers throw matters here; their results are dropped and the stored text is
// not rewritten.
bool Parses(const Location& location) {
    try {
        ParseCenter(location.coordinates());
        ParseRadius(location.radius());
        return true;
    } catch (const location_error&) {
        return false;
    }
}

// Entries that no longer parse can only come from an edited profile; they
// are dropped once per process, the others kept as stored.
void CleanUpOnce() {
    // The initializer of a local static runs on the first call only, which gives the once per
    // process. The history is stored again only if something was dropped.
    static const bool done = [] {
        auto history = stored::location_history.get();
        if (DropUnreadableLocations(history)) stored::location_history.set(history);
        return true;
    }();
    (void)done;
}

// The title if there is one, else for example "(1,2)+5km".
std::string EntryText(const NamedLocation& entry) {
    if (!entry.title().empty()) return entry.title();
    return entry.location().coordinates() + "+" + entry.location().radius();
}

} // namespace

namespace {

// Read by hand rather than by a backtracking matcher, so that a long text
// costs one pass: optional spaces, then what is asked for.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}
    void Spaces() {
        // strchr also finds the terminating zero of its list, so without the last test a zero
        // character in the text would pass as a space.
        while (m_at < m_text.size() && std::strchr(" \t\n\v\f\r", m_text[m_at]) && m_text[m_at] != '\0')
            ++m_at;
    }
    bool Take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Digits, optionally "." and more digits; a leading "-" when signed.
    std::optional<std::string> Number(bool sign) {
        const size_t start = m_at;
        if (sign) Take('-');
        // On failure the position returns to the start, which also gives back a "-" already taken.
        if (!Digits()) return Fail(start);
        const size_t dot = m_at;
        // A "." without digits after it is left unread: "5.km" yields "5", and the caller then
        // fails on the dot. ".5" fails outright, as a digit must come first.
        if (Take('.') && !Digits()) m_at = dot;
        return m_text.substr(start, m_at - start);
    }
    // One of the units, compared without case; the text as typed.
    std::optional<std::string> Unit() {
        // "mi" has to be tried before "m"; otherwise "3mi" would read as metres with an "i" left
        // over.
        for (const char* unit : {"km", "ft", "mi", "m"}) {
            const size_t length = std::strlen(unit);
            // m_at never passes the end of the text, so this subtraction cannot wrap.
            if (m_text.size() - m_at < length) continue;
            bool same = true;
            for (size_t i = 0; i < length; ++i)
                same = same && std::tolower(static_cast<unsigned char>(m_text[m_at + i])) == unit[i];
            if (same) {
                m_at += length;
                return m_text.substr(m_at - length, length);
            }
        }
        return std::nullopt;
    }
    bool AtEnd() const { return m_at == m_text.size(); }

private:
    bool Digits() {
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        return m_at > start;
    }
    std::optional<std::string> Fail(size_t start) {
        m_at = start;
        return std::nullopt;
    }

    // Held by reference: the text must outlive the reader.
    const std::string& m_text;
    size_t m_at = 0;
};

// The value of a number as typed; one too large to hold is outside every
// range.
double Value(const std::string& digits) {
    double value = 0;
    // from_chars expects "." as the decimal point whatever the locale. Number has already checked
    // the form, so the only error left is a value out of range: "-1" followed by 400 zeros becomes
    // -HUGE_VAL and fails the caller's range test.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc()) return digits[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return value;
}

} // namespace

// Spaces and either parenthesis are optional, and the digits are kept as typed: " 37.5 , -122 "
// becomes "(37.5,-122)".
std::string ParseCenter(const std::string& text) {
    Reader reader(text);
    reader.Spaces();
    reader.Take('(');
    reader.Spaces();
    const auto latitude = reader.Number(true);
    reader.Spaces();
    const bool comma = latitude && reader.Take(',');
    reader.Spaces();
    const auto longitude = comma ? reader.Number(true) : std::nullopt;
    reader.Spaces();
    reader.Take(')');
    reader.Spaces();
    // A longitude is read only after a latitude and a comma, so testing it alone also covers the
    // use of latitude below. AtEnd refuses trailing text.
    if (!longitude || !reader.AtEnd())
        throw location_error(
            "The parameter value should be a string that specifies latitude/longitude coordinates "
            "e.g. (37.42307,-122.08427).",
            true);
    const double lat = Value(*latitude);
    if (!(lat >= -90 && lat <= 90))
        throw location_error("Invalid latitude value " + *latitude + ". Valid range is [-90, 90].", true);
    const double lon = Value(*longitude);
    if (!(lon >= -180 && lon <= 180))
        throw location_error("Invalid longitude value " + *longitude + ". Valid range is [-180, 180].", true);
    return "(" + *latitude + "," + *longitude + ")";
}

// " 1.5 km " becomes "1.5km". A sign is refused, the size of the number is not limited, and the
// unit keeps its typed case.
std::string ParseRadius(const std::string& text) {
    Reader reader(text);
    reader.Spaces();
    const auto number = reader.Number(false);
    reader.Spaces();
    const auto unit = number ? reader.Unit() : std::nullopt;
    reader.Spaces();
    if (!unit || !reader.AtEnd())
        throw location_error(
            "The parameter value must be a floating point number followed by a measurement unit. "
            "Valid measurement units are m, km, ft, and mi. For example, valid parameter values "
            "include 1500m, 5km, 10000ft, and 0.75mi.",
            false);
    return *number + *unit;
}

bool DropUnreadableLocations(LocationHistory& history) {
    LocationHistory kept;
    for (const auto& entry : history.items())
        if (Parses(entry.location())) *kept.add_items() = entry;
    // Entries are only ever left out, so equal counts mean nothing changed and the history stays
    // untouched.
    if (kept.items_size() == history.items_size()) return false;
    history = std::move(kept);
    return true;
}

void AcceptLocation(const std::string& center, const std::string& radius, const std::string& title,
                    NamedLocation& entered) {
    // Both texts are parsed before anything is written, so a throw from either leaves entered as
    // it was.
    const std::string parsed_center = ParseCenter(center);
    const std::string parsed_radius = ParseRadius(radius);
    entered.mutable_location()->set_coordinates(parsed_center);
    entered.mutable_location()->set_radius(parsed_radius);
    entered.set_title(title);
}

// Compares the stored texts, not the values: "5km" and "5.0km" are different locations.
bool SameLocation(const Location& a, const Location& b) {
    return a.coordinates() == b.coordinates() && a.radius() == b.radius();
}

// Unset means both texts are empty; one filled field makes the location count as set.
bool DefaultLocation(const Location& location) {
    return location.coordinates().empty() && location.radius().empty();
}

std::string LocationText(const Location& location, const LocationHistory& history) {
    for (const auto& entry : history.items())
        if (SameLocation(entry.location(), location)) {
            if (!entry.title().empty()) return entry.title();
            // The first match decides; if it has no title, the coordinates and radius are shown.
            break;
        }
    return location.coordinates() + "+" + location.radius();
}

void AddLocation(LocationHistory& history, const NamedLocation& entered) {
    bool known = false;
    for (auto& entry : *history.mutable_items())
        if (SameLocation(entry.location(), entered.location())) {
            // A known location is renamed where it stands and does not move to the front. An empty
            // new title removes the old one.
            entry.set_title(entered.title());
            known = true;
        }
    if (known) return;
    LocationHistory updated;
    *updated.add_items() = entered;
    for (const auto& entry : history.items()) {
        // The new entry goes first and the oldest falls off: with 10 stored, the result is the new
        // one and the first 9.
        if (updated.items_size() == kMaxLocations) break;
        *updated.add_items() = entry;
    }
    history = std::move(updated);
}

LocationGroup::LocationGroup(Video& message) : m_message(message) {
    // Must come before the load; otherwise the copy would still hold the dropped entries and the
    // destructor would store them again.
    CleanUpOnce();
    m_history = stored::location_history.get();
}

LocationGroup::~LocationGroup() {
    // Stored whether or not it changed, so edits made while a group lives belong in m_history;
    // this overwrites the stored history.
    stored::location_history.set(m_history);
}

void LocationGroup::AddColumn(ss::OptionMenu& menu, uint32_t& next_id, bool inline_lists) const {
    const Location& current = m_message.location();
    const bool unset = DefaultLocation(current);
    auto& column = menu.Column(util::Tr(11631, "Location"));
    column.AddItem(next_id++, ss::RadioFlags(unset), util::Tr(11603, "any"));
    if (!unset) column.AddItem(next_id++, ss::kItemRadioMarked, LocationText(current, m_history));
    ss::OptionItems* list = &column;
    if (inline_lists)
        column.AddSeparator();
    else
        list = &column.AddSubmenu("...");
    for (const auto& entry : m_history.items())
        list->AddItem(next_id++, ss::RadioFlags(SameLocation(entry.location(), current)), EntryText(entry));
    // Inline, the column already holds "any" and a separator.
    if (!inline_lists && !list->items().empty()) list->AddSeparator();
    if (inline_lists && m_history.items_size()) list->AddSeparator();
    list->AddItem(next_id++, ss::kItemNormal, util::Tr(11636, "Enter the coordinates"));
    // Takes its number even when disabled, because Command counts two items after the entries in
    // every case.
    list->AddItem(next_id++, m_history.items_size() ? ss::kItemNormal : ss::kItemDisabled,
                  util::Tr(11609, "Reset"));
    if (!inline_lists && unset) column.AddFiller();
}

// Mirrors the numbering of AddColumn. With no location set and 2 entries, 0 is "any", 1 and 2 the
// entries, 3 the dialog and 4 "Reset"; 5 is declined with offset 0. A set location adds one item
// after "any" and shifts the rest by one.
bool LocationGroup::Command(ui::HWND parent, int& offset) {
    int k = offset;
    if (k < 0) return false;
    if (k == 0) {
        m_message.clear_location();
        return true;
    }
    --k;
    if (!DefaultLocation(m_message.location())) {
        if (k == 0) return true;
        --k;
    }
    if (k < m_history.items_size()) {
        *m_message.mutable_location() = m_history.items(k).location();
        return true;
    }
    k -= m_history.items_size();
    if (k == 0) {
        // The dialog edits a copy, filled with the current location and its title from the
        // history, so the message and history change only when it reports success.
        NamedLocation prepared;
        *prepared.mutable_location() = m_message.location();
        for (const auto& entry : m_history.items())
            if (SameLocation(entry.location(), m_message.location())) prepared.set_title(entry.title());
        auto* dialogs = ss::InstalledDialogs();
        if (!dialogs || !ss::ModalDialogMayOpen()) return true;
        if (dialogs->Location(parent, prepared)) {
            *m_message.mutable_location() = prepared.location();
            AddLocation(m_history, prepared);
        }
        return true;
    }
    if (k == 1) {
        // Empties the history only. A location in use stays set, but loses its title and is shown
        // by its coordinates and radius.
        m_history.clear_items();
        return true;
    }
    offset = k - 2;
    return false;
}

void LocationGroup::Describe(std::string& text, bool plain) const {
    if (DefaultLocation(m_message.location())) return;
    ss::AppendItem(text, util::Tr(11631, "Location"), LocationText(m_message.location(), m_history), plain);
}

} // namespace ssc_deridod
