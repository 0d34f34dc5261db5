// Message boxes in the classic style flags over the message-box service, and
// the two plain notices.
#include "sdk/ui/popup_message.h"

#include <string>

namespace {

// Short names for the button bits, each a single bit, so a set of buttons is their bitwise or. The
// trailing underscore keeps abort_ apart from the C library's abort.
constexpr uint32_t ok = popup_message_v3::buttonOK, cancel = popup_message_v3::buttonCancel,
                   yes = popup_message_v3::buttonYes, no = popup_message_v3::buttonNo,
                   retry = popup_message_v3::buttonRetry, abort_ = popup_message_v3::buttonAbort,
                   ignore = popup_message_v3::buttonIgnore;

// Turns style flags into a query by reading three independent fields: the low four bits, the
// default bits and the icon bits. Style 0x134, for example, gives Yes and No (4), No as default
// (0x100) and the warning icon (0x30). The query keeps the title and message pointers as they
// come, so both texts must outlive its use.
popup_message_v3::query query_from_style(platform::window_handle parent, const char* message,
                                         const char* title, unsigned style) {
    popup_message_v3::query q;
    q.title = title;
    q.message = message;
    q.parent = parent;
    const bool second = style & 0x100, third = style & 0x200;
    // Where the third button is tested first, a style naming both defaults
    // gets the third.
    switch (style & 0xF) {
    case 1:
        q.buttons = ok | cancel;
        // With only two buttons there is no third to choose, so 0x200 falls back to the first:
        // 0x201 gives OK.
        q.defaultButton = third ? ok : second ? cancel : ok;
        break;
    case 2:
        q.buttons = retry | abort_ | ignore;
        // The positions follow the order Abort, Retry, Ignore, so 0x102 makes Retry the default.
        q.defaultButton = third ? ignore : second ? retry : abort_;
        break;
    case 3:
        q.buttons = cancel | yes | no;
        q.defaultButton = third ? cancel : second ? no : yes;
        break;
    case 4:
        q.buttons = yes | no;
        q.defaultButton = third ? yes : second ? no : yes;
        break;
    case 5:
        q.buttons = cancel | retry;
        q.defaultButton = third ? retry : second ? cancel : retry;
        break;
    // Style 0 and the unlisted values 6 to 15 all end here, and the default bits have no effect.
    default:
        q.buttons = ok;
        q.defaultButton = ok;
        break;
    }
    // The four bits are compared as one number, not tested singly: 0x30 is the warning icon, not
    // error and question together. Values from 0x50 up show no icon.
    switch (style & 0xF0) {
    case 0x10:
        q.icon = popup_icon::error;
        break;
    case 0x20:
        q.icon = popup_icon::question;
        break;
    case 0x30:
        q.icon = popup_icon::warning;
        break;
    case 0x40:
        q.icon = popup_icon::information;
        break;
    default:
        q.icon = popup_icon::none;
        break;
    }
    return q;
}

// The first button bit in this order decides, should the service ever set
// several.
int result_code(uint32_t answer) {
    // Testing bits instead of comparing the whole answer lets other flags ride along: 0x10004, Yes
    // with the check box ticked, still gives 6. An answer of 0 matches nothing and gives -1.
    if (answer & ok) return 1;
    if (answer & cancel) return 2;
    if (answer & yes) return 6;
    if (answer & no) return 7;
    if (answer & retry) return 4;
    if (answer & abort_) return 3;
    if (answer & ignore) return 5;
    return -1;
}

class message_box_reply : public completion_notify {
public:
    explicit message_box_reply(std::function<void(int)> reply) : m_reply(std::move(reply)) {}
    // Calls the function without testing it, and an empty std::function would throw, so
    // messageBoxAsync creates this object only for a reply that is set.
    void on_completion(uint32_t code) override { m_reply(result_code(code)); }

private:
    std::function<void(int)> m_reply;
};

} // namespace

int popup_message_v3::messageBox(platform::window_handle parent, const char* message, const char* title,
                                 unsigned style) {
    const query q = query_from_style(parent, message, title, style);
    // The service answers 0 during a forced quit as well, so callers see -1 then, just as for a
    // box closed without a button.
    return result_code(service_get_checked<popup_message_v3>()->show_query(q));
}

void popup_message_v3::messageBoxAsync(platform::window_handle parent, const char* message, const char* title,
                                       unsigned style, std::function<void(int)> reply) {
    query q = query_from_style(parent, message, title, style);
    if (reply) q.reply = new service_impl_t<message_box_reply>(std::move(reply));
    service_get_checked<popup_message_v3>()->show_query_async(q);
}

void popup_message_show_parented(platform::window_handle parent, const char* message, const char* title) {
    service_ptr_t<popup_message_v2> owned;
    if (std_api_try_get(owned)) {
        owned->show(parent, message, -1, title, -1);
        return;
    }
    // This path has no place for the owner, so parent is dropped.
    popup_message_show(message, title, popup_icon::none);
}

void popup_message_show_labelled(const char* label, const char* text) {
    // Neither argument may be null, since both go into a std::string. The joined text is a local,
    // so the pointer passed on is good only until this function returns.
    const std::string line = std::string(label) + ": " + text;
    popup_message_show(line.c_str(), "Information", popup_icon::information);
}
