// The "Uploaded" option group of the channel, playlist and video searches:
// a column of the periods kept in the shared history, the two dialogs that
// enter one, and the texts by which periods are shown. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"
#include "plugins/video/search/option_menu.h"

namespace ss {

// "any" for the default period, else "[start, end)" with "-∞"/"∞" for an
// open side, relative sides as durations and absolute sides as the UTC date
// in the locale's format ("?" when it cannot be formatted).
std::string PeriodText(const ssc_deridod::Published& period);
// "P…T…" with years of 360 days, months of 30 days, weeks and days before
// "T", hours, minutes and seconds after it; for a non-zero value.
std::string DurationText(int64_t seconds);
// The whole seconds of a "P…T…" duration text (years of 365 days); none
// when the text is not one.
std::optional<int64_t> ReadDuration(std::string_view text);

// A period the dialog cannot take; start() tells which field is wrong.
class published_error : public std::runtime_error {
public:
    published_error(const std::string& message, bool start) : std::runtime_error(message), m_start(start) {}
    bool start() const { return m_start; }

private:
    bool m_start;
};

// The time-period dialog's OK without windows: reads both durations (empty
// is an open side), checks start < end and stores them with the title;
// throws published_error and leaves item unchanged.
void AcceptPeriod(const std::string& start, const std::string& end, const std::string& title,
                  ssc_deridod::NamedPublished& item);
// The date-range dialog's OK: the UTC midnights of the picked days (none is
// an open side), checked and stored the same way.
void AcceptDateRange(std::optional<int64_t> start_day, std::optional<int64_t> end_day,
                     const std::string& title, ssc_deridod::NamedPublished& item);
// The UNIX time of a calendar day's UTC midnight; none when out of range.
std::optional<int64_t> UtcMidnight(int year, int month, int day);

// Equal in relative, start and end; presence is not compared.
bool SamePeriod(const ssc_deridod::Published& a, const ssc_deridod::Published& b);
bool PeriodSet(const ssc_deridod::Published& period);

class UploadedGroup {
public:
    using Get = std::function<ssc_deridod::Published()>;
    // Stores a period, or clears the field (presence too) for none.
    using Put = std::function<void(const std::optional<ssc_deridod::Published>&)>;
    UploadedGroup(Get get, Put put) : m_get(std::move(get)), m_put(std::move(put)) {}

    void AddColumn(OptionMenu& menu, uint32_t& next_id, bool inline_lists) const;
    // Handles offset within the group, or reduces it by the group's ids.
    bool Command(ui::HWND parent, int& offset);
    void Describe(std::string& text, bool plain) const;

private:
    Get m_get;
    Put m_put;
};

// The group bound to a message's published field.
template <typename Kind> UploadedGroup UploadedOf(Kind& message) {
    return UploadedGroup([&message] { return message.published(); },
                         [&message](const std::optional<ssc_deridod::Published>& period) {
                             if (period)
                                 *message.mutable_published() = *period;
                             else
                                 message.clear_published();
                         });
}

} // namespace ss
