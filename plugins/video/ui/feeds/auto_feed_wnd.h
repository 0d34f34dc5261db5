// "Auto-updated Playlists": a tool window owned by the main window that
// lists every feed of every auto-updated playlist with its schedule, grouped
// under the playlists' names or with a Destination column. The user switches
// updating per feed with its check box, updates a feed at once, sets its
// interval and reads its statistics. The rows follow the stored feeds once
// a second; a change the user makes is written at once through the manager
// and read back by the next refresh. Left open at exit, the window returns
// at the next start without taking the activation.
//
// Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/auto_feed.pb.h"
#include "sdk/service/initquit.h"

namespace auto_feed {

inline constexpr int kAutoFeedList = 2701;
inline constexpr int kIntervalDialog = 224;
inline constexpr int kIntervalEdit = 2101;
inline constexpr int kStatsDialog = 225;
inline constexpr int kStatsEdit = 2201;
inline constexpr ui::UINT_PTR kRefreshTimer = 1053;

enum : ui::UINT {
    kGroupByDestination = 33210,
    kCountdown = 33211,
    kStatistics = 33212,
    kUpdateNow = 33214,
    kSetUpdateInterval = 33215,
};

// The time in local time: the user's date and time ("%x %X"), the time
// alone when it falls on the same day as now; empty when it cannot be
// converted.
std::string FormatDateTime(int64_t time, int64_t now);
// What the Next Run column shows for the feed at now.
std::string NextRunText(const Info& info, int64_t now, bool countdown);
// The statistics as the dialog shows them: one "<time>, <text>\r\n" a line,
// oldest first (the time left out when it cannot be formatted).
std::string StatsText(const Stats& stats, int64_t now);

// What the interval dialog takes: a duration text ("7d30m"), or a number
// of seconds alone ("3600"); none for anything else.
std::optional<int64_t> IntervalFromText(const std::string& text);
// The interval dialog over the owner: the new interval in seconds after OK,
// none after Cancel.
std::optional<int64_t> SetUpdateIntervalDlg(ui::HWND owner, int64_t interval);
// The statistics dialog over the owner, modal.
void AutoFeedStatsDlg(ui::HWND owner, const Stats& stats);

// Opens the window (activated or not); nothing when it is open already or
// in quiet mode. The open window, or null.
ui::HWND ShowAutoFeedWnd(bool activate);
// The open window, or null.
ui::HWND AutoFeedWindow();
// Closes it as the user does: it will not return at the next start.
void CloseAutoFeedWnd();
// Whether the window comes back at the next start.
bool AutoFeedWndOpenSetting();

// Brings the window back, not activated, at start when it was open as the
// player quit.
class AutoFeedWndInit : public initquit {
public:
    void on_init() override;
};

} // namespace auto_feed
