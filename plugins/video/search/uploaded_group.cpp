// The "Uploaded" group: period texts, the history column and its commands.
#include "plugins/video/search/uploaded_group.h"

#include <ctime>
#include <vector>

#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/iso_duration.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/config.h"
#include "plugins/video/search/option_dialogs.h"

namespace ss {

namespace {

std::string DateText(int64_t value) {
    const time_t when = static_cast<time_t>(value);
    std::tm day{};
    // The cast back catches values that a narrower time_t cannot hold; these and dates gmtime_r
    // refuses are shown as "?".
    if (static_cast<int64_t>(when) != value || !gmtime_r(&when, &day)) return "?";
    char buffer[128];
    const char* format = value % 86400 == 0 ? "%x %X" : "%x";
    const size_t length = std::strftime(buffer, sizeof buffer, format, &day);
    return length ? std::string(buffer, length) : std::string("?");
}

// 0 stands for an open side, and the caller supplies the sign for it.
std::string SideText(const ssc_deridod::Published& period, int64_t value, const char* open) {
    if (value == 0) return open;
    return period.relative() ? DurationText(value) : DateText(value);
}

// Works on a copy of the shared history and stores it back on every way
// out, so that a command's change persists also when a dialog throws.
class HistoryCopy {
public:
    HistoryCopy() : m_items(stored::published_history.get()) {}
    // Runs for readers too, which store the history back unchanged.
    ~HistoryCopy() { stored::published_history.set(m_items); }
    ssc_deridod::PublishedHistory& get() { return m_items; }

private:
    ssc_deridod::PublishedHistory m_items;
};

std::string EntryText(const ssc_deridod::NamedPublished& entry) {
    return entry.title().empty() ? PeriodText(entry.published()) : entry.title();
}

// The pointer leads into the given history, so it must not be used after that history has been
// changed.
const ssc_deridod::NamedPublished* FirstEqual(const ssc_deridod::PublishedHistory& history,
                                              const ssc_deridod::Published& period) {
    for (const auto& entry : history.items())
        if (SamePeriod(entry.published(), period)) return &entry;
    return nullptr;
}

// Items past this many go into the "..." submenu when lists are not inline.
constexpr int kColumnItems = 5;

} // namespace

// Takes the largest units first, with a month of 30 days and a year of 12 such months. 31536000
// seconds (365 days) leave 432000 after one year and give "P1Y5DT". The "T" is written even with
// nothing after it, and it tells the two uses of M apart: 2592060 is "P1MT1M", one month and one
// minute.
std::string DurationText(int64_t seconds) {
    struct Unit {
        int64_t size;
        char letter;
    };
    static const Unit kDate[] = {{31104000, 'Y'}, {2592000, 'M'}, {604800, 'W'}, {86400, 'D'}};
    static const Unit kTime[] = {{3600, 'H'}, {60, 'M'}, {1, 'S'}};
    std::string text = "P";
    int64_t left = seconds;
    for (const auto& unit : kDate)
        if (const int64_t count = left / unit.size) {
            text += std::to_string(count) + unit.letter;
            left -= count * unit.size;
        }
    text += "T";
    for (const auto& unit : kTime)
        if (const int64_t count = left / unit.size) {
            text += std::to_string(count) + unit.letter;
            left -= count * unit.size;
        }
    return text;
}

std::optional<int64_t> ReadDuration(std::string_view text) {
    try {
        return sa::ParseIsoDuration(std::string(text), 1);
    } catch (const std::runtime_error&) {
        // The matcher gives up on texts too complex to match: not a duration.
        return std::nullopt;
    }
}

// Everything is checked before item is touched, so a throw leaves it as it was. The flag in
// published_error tells which side is at fault. An empty text is an open side and skips the order
// check; 86400 and 604800 pass, but equal or swapped they throw. The relative flag is left to the
// caller.
void AcceptPeriod(const std::string& start_text, const std::string& end_text, const std::string& title,
                  ssc_deridod::NamedPublished& item) {
    auto read = [](const std::string& text, bool start) -> int64_t {
        if (text.empty()) return 0;
        const auto value = ReadDuration(text);
        if (!value) throw published_error("invalid time interval format", start);
        return *value;
    };
    const int64_t start = read(start_text, true);
    const int64_t end = read(end_text, false);
    if (start != 0 && end != 0 && start >= end)
        throw published_error("start period must be less than end period", false);
    item.mutable_published()->set_start(start);
    item.mutable_published()->set_end(end);
    item.set_title(title);
}

std::optional<int64_t> UtcMidnight(int year, int month, int day) {
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    const time_t when = timegm(&fields);
    // timegm carries surplus days over instead of failing: 31 April becomes 1 May, tm_mday changes
    // from 31 to 1, and the date is refused. The error value -1 is no midnight, so no valid day is
    // lost with it.
    if (when == static_cast<time_t>(-1) || fields.tm_mday != day) return std::nullopt;
    return static_cast<int64_t>(when);
}

// A missing day becomes 0, an open side. The end is exclusive, so the same day on both sides would
// be an empty range and is refused.
void AcceptDateRange(std::optional<int64_t> start_day, std::optional<int64_t> end_day,
                     const std::string& title, ssc_deridod::NamedPublished& item) {
    const int64_t start = start_day.value_or(0);
    const int64_t end = end_day.value_or(0);
    if (start != 0 && end != 0 && start >= end)
        throw published_error("start date must be less than end date", false);
    item.mutable_published()->set_start(start);
    item.mutable_published()->set_end(end);
    item.set_title(title);
}

bool SamePeriod(const ssc_deridod::Published& a, const ssc_deridod::Published& b) {
    return a.relative() == b.relative() && a.start() == b.start() && a.end() == b.end();
}

// Compares with a default message, so a period whose relative flag differs from the default counts
// as set even with both sides open.
bool PeriodSet(const ssc_deridod::Published& period) {
    return !SamePeriod(period, ssc_deridod::Published());
}

// The brackets show that the start belongs to the period and the end does not. A relative period
// with start 0 and end 86400 reads "[-∞, P1DT)".
std::string PeriodText(const ssc_deridod::Published& period) {
    if (!PeriodSet(period)) return "any";
    return "[" + SideText(period, period.start(), "-∞") + ", " + SideText(period, period.end(), "∞") + ")";
}

// The order in which ids are given out here is the one Command counts through: "any", the current
// period if set, the other history entries, then the three commands. A change in one needs the
// same change in the other.
void UploadedGroup::AddColumn(OptionMenu& menu, uint32_t& next_id, bool inline_lists) const {
    HistoryCopy history;
    const auto current = m_get();
    const bool set = PeriodSet(current);
    auto& column = menu.Column(util::Tr(11521, "Uploaded"));
    column.AddItem(next_id++, RadioFlags(!set), util::Tr(11603, "any"));
    if (set) {
        const auto* equal = FirstEqual(history.get(), current);
        column.AddItem(next_id++, kItemRadioMarked,
                       equal && !equal->title().empty() ? equal->title() : PeriodText(current));
    }
    // The submenu is found again by position: adding to the column would
    // move it.
    std::optional<size_t> more;
    auto more_items = [&]() -> OptionItems& {
        if (!more) {
            column.AddSubmenu("...");
            more = column.items().size() - 1;
        }
        return column.items()[*more].children;
    };
    for (const auto& entry : history.get().items()) {
        // The current period already has its marked item above, so it is not listed twice.
        if (SamePeriod(entry.published(), current)) continue;
        // In a column that starts empty, with no period set, "any" and four entries fill the five
        // places and the next entry opens the submenu. Once it exists all later entries go there,
        // which keeps their order.
        OptionItems& into =
            inline_lists || (!more && column.items().size() < kColumnItems) ? column : more_items();
        into.AddItem(next_id++, kItemNormal, EntryText(entry));
    }
    OptionItems& tail = inline_lists ? column : more_items();
    if (!tail.items().empty()) tail.AddSeparator();
    tail.AddItem(next_id++, kItemNormal, util::Tr(11639, "Set time period"));
    tail.AddItem(next_id++, kItemNormal, util::Tr(11640, "Set date range"));
    // Disabled with an empty history, yet it still uses up its id, so the numbering stays the
    // same.
    tail.AddItem(next_id++, history.get().items_size() ? kItemNormal : kItemDisabled,
                 util::Tr(11609, "Reset"));
}

// offset counts from this group's first id. When it lies past the group, it is reduced by the
// group's own items and false is returned. With a period set and a history of four that includes
// it, the group has 8 items: an offset of 8 drops to 6 after the first two, to 3 after the three
// other entries, and leaves as 0.
bool UploadedGroup::Command(ui::HWND parent, int& offset) {
    HistoryCopy history;
    const auto current = m_get();
    int k = offset;
    if (k == 0) {
        m_put(std::nullopt);
        return true;
    }
    --k;
    if (PeriodSet(current)) {
        // Choosing the period already in force is handled but changes nothing.
        if (k == 0) return true;
        --k;
    }
    auto& items = *history.get().mutable_items();
    for (int i = 0; i < items.size(); ++i) {
        if (SamePeriod(items[i].published(), current)) continue;
        if (k-- == 0) {
            // A copy, because AddToHistory works on the very history this entry lies in, and a
            // reference would be exposed to its changes.
            const auto chosen = items[i];
            m_put(chosen.published());
            messages::AddToHistory(history.get(), chosen);
            return true;
        }
    }
    switch (k) {
    case 0:
    case 1: {
        const bool date_range = k == 1;
        ssc_deridod::NamedPublished prepared;
        // The dialog starts from the current period if that is of the kind it edits, relative for
        // the time period and absolute for the date range. Otherwise it starts empty, with just
        // the relative flag set to match.
        if (current.relative() != date_range) {
            *prepared.mutable_published() = current;
            for (const auto& entry : items)
                if (SamePeriod(entry.published(), current)) prepared.set_title(entry.title());
        } else {
            prepared.mutable_published()->set_relative(!date_range);
        }
        auto* dialogs = InstalledDialogs();
        // If no dialog can be shown, the command still counts as handled, so no later group takes
        // it for its own.
        if (!dialogs || !ModalDialogMayOpen()) return true;
        const bool ok = date_range ? dialogs->DateRange(parent, prepared) : dialogs->Period(parent, prepared);
        if (ok) {
            m_put(prepared.published());
            messages::AddToHistory(history.get(), prepared);
        }
        return true;
    }
    case 2:
        // Replaces the stored list alone; the period in force stays.
        history.get() = messages::DefaultPublishedHistory();
        return true;
    default:
        offset = k - 3;
        return false;
    }
}

// Adds nothing when no period is set. Otherwise it uses the same wording as the marked menu item:
// the title of the first equal history entry, or the period's text if that has none.
void UploadedGroup::Describe(std::string& text, bool plain) const {
    HistoryCopy history;
    const auto current = m_get();
    if (!PeriodSet(current)) return;
    std::string value;
    if (const auto* equal = FirstEqual(history.get(), current))
        value = equal->title().empty() ? PeriodText(equal->published()) : equal->title();
    else
        value = PeriodText(current);
    AppendItem(text, util::Tr(11521, "Uploaded"), value, plain);
}

} // namespace ss
