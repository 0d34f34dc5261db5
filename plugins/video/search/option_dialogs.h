// The small dialogs the option editors open. The editors run without
// windows; the plug-in's window module installs the dialogs at load, and a
// test installs a scripted set. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"

namespace ss {

class OptionDialogs {
public:
    virtual ~OptionDialogs() = default;
    // The limit dialog on current with the range 1..max; the number entered
    // on OK, none on Cancel. Blocks while it runs.
    virtual std::optional<int> Limit(ui::HWND parent, int current, int max) = 0;
    // The time-period and date-range dialogs on item; true on OK with item
    // changed, false on Cancel with item unchanged. Block while they run.
    virtual bool Period(ui::HWND parent, ssc_deridod::NamedPublished& item) = 0;
    virtual bool DateRange(ui::HWND parent, ssc_deridod::NamedPublished& item) = 0;
    // The location dialog on item; true on OK with item changed.
    virtual bool Location(ui::HWND parent, ssc_deridod::NamedLocation& item) = 0;
    // The channel-id dialog on the current id; the id entered on OK.
    virtual std::optional<std::string> ChannelId(ui::HWND parent, const std::string& current) = 0;
    // One line of text with caption and label; the trimmed text on OK.
    virtual std::optional<std::string> Text(ui::HWND parent, const std::string& caption,
                                            const std::string& label, const std::string& value) = 0;
};

// The installed dialogs; nullptr before any (a command that needs one is
// then handled without change).
OptionDialogs* InstalledDialogs();
void InstallDialogs(OptionDialogs* dialogs);

// Whether a new modal dialog may open; when not, the open one is brought
// forward. Without the player's modal state service a dialog always may.
bool ModalDialogMayOpen();

} // namespace ss
