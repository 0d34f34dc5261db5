// The search options' small dialogs on the window layer: limit, time
// period, location, channel id and one line of text. Installed as the
// option editors' dialogs when the window module loads. Main thread; each
// runs modal and blocks until it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"

namespace ss {

// The control ids the dialogs are driven by.
inline constexpr int kLimitBox = 11507;
inline constexpr int kLimitSpin = 11508;
inline constexpr int kPeriodStart = 11505;
inline constexpr int kPeriodEnd = 11506;
inline constexpr int kTitleEdit = 11504;
inline constexpr int kLocationCenter = 11502;
inline constexpr int kLocationRadius = 11503;
inline constexpr int kChannelBox = 11501;
inline constexpr int kTextLabel = 2401;
inline constexpr int kTextEdit = 2402;

// The number entered on OK (1..max), none on Cancel.
std::optional<int> LimitDlg(ui::HWND parent, int current, int max);
// OK stores into item; a field that does not read keeps the dialog open
// with an error box.
bool PeriodDlg(ui::HWND parent, ssc_deridod::NamedPublished& item);
// The same with two date pickers; a picked day is its UTC midnight.
bool DateDlg(ui::HWND parent, ssc_deridod::NamedPublished& item);
bool LocationDlg(ui::HWND parent, ssc_deridod::NamedLocation& item);
// The channel id of what was typed on OK; what was typed joins the
// channel history.
std::optional<std::string> ChannelIdDlg(ui::HWND parent, const std::string& current);
// The text, trimmed, on OK; OK is disabled while the edit is empty.
std::optional<std::string> StrDlg(ui::HWND parent, const std::string& caption, const std::string& label,
                                  const std::string& value);

} // namespace ss
