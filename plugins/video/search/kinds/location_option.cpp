// Location parsing, its history and the "Location" column.
#include "plugins/video/search/kinds/location_option.h"

#include <boost/regex.hpp>
#include <charconv>

#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/config.h"
#include "plugins/video/search/option_dialogs.h"

namespace ssc_deridod {

namespace {

constexpr int kMaxLocations = 10;

double Number(const std::string& digits) {
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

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
    static const bool done = [] {
        auto history = stored::location_history.get();
        LocationHistory kept;
        for (const auto& entry : history.items())
            if (Parses(entry.location())) *kept.add_items() = entry;
        if (kept.items_size() != history.items_size()) stored::location_history.set(kept);
        return true;
    }();
    (void)done;
}

std::string EntryText(const NamedLocation& entry) {
    if (!entry.title().empty()) return entry.title();
    return entry.location().coordinates() + "+" + entry.location().radius();
}

} // namespace

std::string ParseCenter(const std::string& text) {
    static const boost::regex pattern(R"(\s*\(?\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\)?\s*)");
    boost::smatch match;
    bool matched = false;
    try {
        matched = boost::regex_match(text, match, pattern);
    } catch (const std::runtime_error&) {
        // Too complex to match: not coordinates.
    }
    if (!matched)
        throw location_error("The parameter value should be a string that specifies latitude/longitude coordinates "
                             "e.g. (37.42307,-122.08427).",
                             true);
    const std::string latitude = match[1];
    const std::string longitude = match[2];
    const double lat = Number(latitude);
    if (lat < -90 || lat > 90)
        throw location_error("Invalid latitude value " + latitude + ". Valid range is [-90, 90].", true);
    const double lon = Number(longitude);
    if (lon < -180 || lon > 180)
        throw location_error("Invalid longitude value " + longitude + ". Valid range is [-180, 180].", true);
    return "(" + latitude + "," + longitude + ")";
}

std::string ParseRadius(const std::string& text) {
    static const boost::regex pattern(R"(\s*(\d+(?:\.\d+)?)\s*(m|km|ft|mi)\s*)", boost::regex::perl | boost::regex::icase);
    boost::smatch match;
    bool matched = false;
    try {
        matched = boost::regex_match(text, match, pattern);
    } catch (const std::runtime_error&) {
    }
    if (!matched)
        throw location_error("The parameter value must be a floating point number followed by a measurement unit. "
                             "Valid measurement units are m, km, ft, and mi. For example, valid parameter values "
                             "include 1500m, 5km, 10000ft, and 0.75mi.",
                             false);
    return std::string(match[1]) + std::string(match[2]);
}

void AcceptLocation(const std::string& center, const std::string& radius, const std::string& title,
                    NamedLocation& entered) {
    const std::string parsed_center = ParseCenter(center);
    const std::string parsed_radius = ParseRadius(radius);
    entered.mutable_location()->set_coordinates(parsed_center);
    entered.mutable_location()->set_radius(parsed_radius);
    entered.set_title(title);
}

bool SameLocation(const Location& a, const Location& b) {
    return a.coordinates() == b.coordinates() && a.radius() == b.radius();
}

bool DefaultLocation(const Location& location) { return location.coordinates().empty() && location.radius().empty(); }

std::string LocationText(const Location& location, const LocationHistory& history) {
    for (const auto& entry : history.items())
        if (SameLocation(entry.location(), location)) {
            if (!entry.title().empty()) return entry.title();
            break;
        }
    return location.coordinates() + "+" + location.radius();
}

void AddLocation(LocationHistory& history, const NamedLocation& entered) {
    bool known = false;
    for (auto& entry : *history.mutable_items())
        if (SameLocation(entry.location(), entered.location())) {
            entry.set_title(entered.title());
            known = true;
        }
    if (known) return;
    LocationHistory updated;
    *updated.add_items() = entered;
    for (const auto& entry : history.items()) {
        if (updated.items_size() == kMaxLocations) break;
        *updated.add_items() = entry;
    }
    history = std::move(updated);
}

LocationGroup::LocationGroup(Video& message) : m_message(message) {
    CleanUpOnce();
    m_history = stored::location_history.get();
}

LocationGroup::~LocationGroup() { stored::location_history.set(m_history); }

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
    list->AddItem(next_id++, m_history.items_size() ? ss::kItemNormal : ss::kItemDisabled, util::Tr(11609, "Reset"));
    if (!inline_lists && unset) column.AddFiller();
}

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
