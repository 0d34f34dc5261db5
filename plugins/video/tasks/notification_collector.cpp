// Joining the notifications of an analysis run.
#include "plugins/video/tasks/notification_collector.h"

namespace sa {

void NotificationCollector::Add(const Notification& notification) {
    if (notification.kind == Notification::ERROR) {
        m_final = true;
        m_final_text = notification.text;
    } else if (notification.kind == Notification::WARNING) {
        // Only an immediate repeat is dropped: the same error coming back
        // after another one is news again.
        if (m_messages.empty() || m_messages.back() != notification.text)
            m_messages.push_back(notification.text);
    }
}

std::string NotificationCollector::Message(const std::string& separator) const {
    std::string result;
    for (const std::string& message : m_messages) {
        if (&message != &m_messages.front()) result += separator;
        result += message;
    }
    if (!m_final_text.empty()) {
        if (!result.empty()) result += separator;
        result += m_final_text;
    }
    if (m_final && result.empty()) result = "?";
    if (separator.find_first_of("\r\n") == std::string::npos) {
        // One line: "\r\n" becomes one space, a lone break one space too.
        std::string joined;
        for (std::size_t i = 0; i < result.size(); ++i) {
            const char c = result[i];
            if (c == '\r' && i + 1 < result.size() && result[i + 1] == '\n') continue;
            joined += c == '\r' || c == '\n' ? ' ' : c;
        }
        result = std::move(joined);
    }
    return result;
}

} // namespace sa
