// Telling the user something: a long text in a popup window, or a message box
// with a chosen set of buttons. Each class has exactly one service, provided
// by the user-interface shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/zcl/stringLite.h"
#include "platform/system/main_loop.h"
#include "sdk/service/service.h"
#include "sdk/threads/main_thread_calls.h"

// The popup class (position 3: show) is declared beside popup_message_show;
// this is the name the shell gives it.
using popup_message = popup_message_service;

// Icon codes of popups and message boxes.
namespace popup_icon {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t information = 1;
inline constexpr uint32_t question = 2;
inline constexpr uint32_t warning = 3;
inline constexpr uint32_t error = 4;
} // namespace popup_icon

// The popup with an owner window of the caller's choice. Texts are UTF-8; a
// length of -1 means up to the terminating NUL, any other length is a
// maximum, and the text also ends at an earlier NUL.
class popup_message_v2 : public service_base {
    TAM_SERVICE_INTERFACE(popup_message_v2, service_base,
                          {0x18B74F55, 0x10E1, 0x4645, {0x91, 0xF6, 0xB0, 0xE0, 0x4C, 0x28, 0x21, 0xE9}})
public:
    // Position 3. An empty parent means the main window. Any thread: off the
    // main thread the texts are copied and the popup appears once the main
    // thread gets to it; the caller never blocks and gets no result.
    virtual void show(platform::window_handle parent, const char* message, std::ptrdiff_t message_length,
                      const char* title, std::ptrdiff_t title_length) = 0;
};

// A message box: buttons, an icon and an optional do-not-ask-again check box.
class popup_message_v3 : public service_base {
    TAM_SERVICE_INTERFACE(popup_message_v3, service_base,
                          {0xEF3C83FD, 0x1144, 0x4EDB, {0xB8, 0x43, 0xCF, 0xBA, 0xC6, 0xE5, 0xE1, 0x8B}})
public:
    // Button flags of buttons, defaultButton and the answer.
    static constexpr uint32_t buttonOK = 0x1;
    static constexpr uint32_t buttonCancel = 0x2;
    static constexpr uint32_t buttonYes = 0x4;
    static constexpr uint32_t buttonNo = 0x8;
    static constexpr uint32_t buttonRetry = 0x10;
    static constexpr uint32_t buttonAbort = 0x20;
    static constexpr uint32_t buttonIgnore = 0x40;
    // Offered: the check box is shown. Answered: it was checked.
    static constexpr uint32_t flagDoNotAskAgain = 0x10000;

    struct query {
        // Null means the word Information.
        const char* title = nullptr;
        const char* message = nullptr;
        uint32_t buttons = 0;
        // The first of Cancel, OK, No, Yes, Ignore, Abort, Retry in this mask
        // that is also offered becomes the default button.
        uint32_t defaultButton = 0;
        // popup_icon code.
        uint32_t icon = popup_icon::none;
        // Receives the answer of show_query_async on the main thread; may be
        // empty.
        service_ptr_t<completion_notify> reply;
        // Empty means the main window.
        platform::window_handle parent;
        // Label of the check box; null means the words Don't ask again.
        const char* doNotAskAgainText = nullptr;
    };

    // Position 3. Shows the box and returns at once; when a button closes it,
    // the reply (if any) gets the answer through the main-thread queue. Main
    // thread.
    virtual void show_query_async(const query& q) = 0;
    // Position 4. Shows the box and returns the answer when it is closed: the
    // flag of the button that closed it (0 when it was closed some other way),
    // plus flagDoNotAskAgain when the check box was offered and checked. Runs
    // the main message loop meanwhile. Returns 0 at once during a forced quit.
    // Main thread.
    virtual uint32_t show_query(const query& q) = 0;

    // Message boxes in the classic style flags: the low four bits pick the
    // buttons (0 OK, 1 OK Cancel, 2 Abort Retry Ignore, 3 Yes No Cancel, 4
    // Yes No, 5 Retry Cancel), 0x100 and 0x200 the second and third button as
    // default, 0x10, 0x20, 0x30 and 0x40 the error, question, warning and
    // information icon. The answer is the classic result code: 1 OK, 2
    // Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; -1 when the box was
    // closed without a button.
    //
    // Shows the box through the one service and returns the answer; runs the
    // main loop meanwhile. Main thread.
    static int messageBox(platform::window_handle parent, const char* message, const char* title,
                          unsigned style);
    // Shows the box and returns at once; reply, when not empty, receives the
    // answer on the main thread. Main thread.
    static void messageBoxAsync(platform::window_handle parent, const char* message, const char* title,
                                unsigned style, std::function<void(int)> reply);
};

// Shows a text as information: the popup service with the title
// Information and no icon. One static instance.
class information_popup : public service_base {
    TAM_SERVICE_INTERFACE(information_popup, service_base,
                          {0x85DC3944, 0x2088, 0x4C62, {0xA3, 0x53, 0x5D, 0xF2, 0x06, 0xBD, 0xC5, 0x0A}})
public:
    // Position 3. UTF-8. Main thread.
    virtual void show(const char* text) = 0;
};

// The popup under a chosen owner window when the owner-aware popup service
// exists, else popup_message_show without an icon. Texts UTF-8. Any thread.
void popup_message_show_parented(platform::window_handle parent, const char* message, const char* title);
// Shows label, ": " and text as one text under the title Information with
// the information icon. Any thread.
void popup_message_show_labelled(const char* label, const char* text);
