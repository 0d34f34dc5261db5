// The error notifications of one analysis run gathered into one message for
// an I/O error. One thread at a time (the run's).
#pragma once

#include <string>
#include <vector>

#include "plugins/video/tasks/notification.h"

namespace sa {

class NotificationCollector {
public:
    // An ERROR sets the final flag and replaces the final text; a WARNING
    // appends its text unless it repeats the last one; other kinds are
    // ignored.
    void Add(const Notification& notification);
    // The warning texts joined by separator, then the final text; "?" when a
    // final notification came and the result is still empty. Without a line
    // break in the separator, line breaks in the result become spaces.
    std::string Message(const std::string& separator) const;
    bool IsFinal() const { return m_final; }

private:
    bool m_final = false;
    std::string m_final_text;
    std::vector<std::string> m_messages;
};

} // namespace sa
