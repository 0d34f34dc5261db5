// Message maps: a class lists the messages, commands and notifications it
// handles, and ProcessWindowMessage routes each message to the first entry
// that takes it. Handlers have these forms:
//   LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
//   LRESULT OnCommand(WORD code, WORD id, HWND control, BOOL& handled);
//   LRESULT OnNotify(int id, NMHDR* header, BOOL& handled);
// handled comes in TRUE; a handler that clears it lets the map go on.
// Maps chain to a base class's map or a member's, may hold alternate parts
// (ALT_MSG_MAP) that a chain names, and reflect notifications back to the
// controls that sent them as OCM_ messages.
#pragma once

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;

protected:
    ~CMessageMap() = default;
};

// Sends a notification, command or control-colour request back to the
// control it came from as its OCM_ message; handled FALSE when the message
// is none of those or names no control. Messages already reflected are
// none of those, so they are never reflected again.
LRESULT reflect_notification(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled);
// A reflected message nobody handled gets the default answer of the
// original message; FALSE for other messages.
BOOL default_reflection_handler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);

} // namespace ui

#define BEGIN_MSG_MAP(theClass)                                                                              \
public:                                                                                                      \
    ::ui::BOOL ProcessWindowMessage(::ui::HWND hWnd, ::ui::UINT uMsg, ::ui::WPARAM wParam,                   \
                                    ::ui::LPARAM lParam, ::ui::LRESULT& lResult,                             \
                                    ::ui::DWORD dwMsgMapID = 0) {                                            \
        ::ui::BOOL bHandled = ::ui::TRUE;                                                                    \
        (void)hWnd;                                                                                          \
        (void)uMsg;                                                                                          \
        (void)wParam;                                                                                        \
        (void)lParam;                                                                                        \
        (void)lResult;                                                                                       \
        (void)bHandled;                                                                                      \
        switch (dwMsgMapID) {                                                                                \
        case 0:

#define ALT_MSG_MAP(msgMapID)                                                                                \
    break;                                                                                                   \
    case msgMapID:

#define END_MSG_MAP()                                                                                        \
    break;                                                                                                   \
    default:                                                                                                 \
        break;                                                                                               \
        }                                                                                                    \
        return ::ui::FALSE;                                                                                  \
        }

#define MESSAGE_HANDLER(msg, func)                                                                           \
    if (uMsg == (msg)) {                                                                                     \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                      \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                       \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {                                                           \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                      \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define COMMAND_HANDLER(id, code, func)                                                                      \
    if (uMsg == ::ui::WM_COMMAND && ::ui::LOWORD(wParam) == (id) && ::ui::HIWORD(wParam) == (code)) {        \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(::ui::HIWORD(wParam), ::ui::LOWORD(wParam), reinterpret_cast<::ui::HWND>(lParam),     \
                       bHandled);                                                                            \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define COMMAND_ID_HANDLER(id, func)                                                                         \
    if (uMsg == ::ui::WM_COMMAND && ::ui::LOWORD(wParam) == (id)) {                                          \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(::ui::HIWORD(wParam), ::ui::LOWORD(wParam), reinterpret_cast<::ui::HWND>(lParam),     \
                       bHandled);                                                                            \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define COMMAND_CODE_HANDLER(code, func)                                                                     \
    if (uMsg == ::ui::WM_COMMAND && ::ui::HIWORD(wParam) == (code)) {                                        \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(::ui::HIWORD(wParam), ::ui::LOWORD(wParam), reinterpret_cast<::ui::HWND>(lParam),     \
                       bHandled);                                                                            \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                                         \
    if (uMsg == ::ui::WM_COMMAND && ::ui::LOWORD(wParam) >= (idFirst) && ::ui::LOWORD(wParam) <= (idLast)) { \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(::ui::HIWORD(wParam), ::ui::LOWORD(wParam), reinterpret_cast<::ui::HWND>(lParam),     \
                       bHandled);                                                                            \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define TAM_NOTIFY_ENTRY(message, test, func)                                                                \
    if (uMsg == (message) && lParam) {                                                                       \
        auto* tam_hdr = reinterpret_cast<::ui::NMHDR*>(lParam);                                              \
        if (test) {                                                                                          \
            bHandled = ::ui::TRUE;                                                                           \
            lResult = func(static_cast<int>(tam_hdr->idFrom), tam_hdr, bHandled);                            \
            if (bHandled) return ::ui::TRUE;                                                                 \
        }                                                                                                    \
    }

#define NOTIFY_HANDLER(id, cd, func)                                                                         \
    TAM_NOTIFY_ENTRY(::ui::WM_NOTIFY,                                                                        \
                     tam_hdr->idFrom == static_cast<::ui::UINT_PTR>(id) && tam_hdr->code == (cd), func)
#define NOTIFY_ID_HANDLER(id, func)                                                                          \
    TAM_NOTIFY_ENTRY(::ui::WM_NOTIFY, tam_hdr->idFrom == static_cast<::ui::UINT_PTR>(id), func)
#define NOTIFY_CODE_HANDLER(cd, func) TAM_NOTIFY_ENTRY(::ui::WM_NOTIFY, tam_hdr->code == (cd), func)

#define REFLECTED_NOTIFY_CODE_HANDLER(cd, func)                                                              \
    TAM_NOTIFY_ENTRY(::ui::OCM_NOTIFY, tam_hdr->code == (cd), func)
#define REFLECTED_NOTIFY_HANDLER(id, cd, func)                                                               \
    TAM_NOTIFY_ENTRY(::ui::OCM_NOTIFY,                                                                       \
                     tam_hdr->idFrom == static_cast<::ui::UINT_PTR>(id) && tam_hdr->code == (cd), func)
#define REFLECTED_COMMAND_CODE_HANDLER(code, func)                                                           \
    if (uMsg == ::ui::OCM_COMMAND && ::ui::HIWORD(wParam) == (code)) {                                       \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = func(::ui::HIWORD(wParam), ::ui::LOWORD(wParam), reinterpret_cast<::ui::HWND>(lParam),     \
                       bHandled);                                                                            \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define CHAIN_MSG_MAP(theChainClass)                                                                         \
    {                                                                                                        \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return ::ui::TRUE;     \
    }

#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                                           \
    {                                                                                                        \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID))              \
            return ::ui::TRUE;                                                                               \
    }

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                                 \
    {                                                                                                        \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return ::ui::TRUE;   \
    }

#define REFLECT_NOTIFICATIONS()                                                                              \
    {                                                                                                        \
        bHandled = ::ui::TRUE;                                                                               \
        lResult = ::ui::reflect_notification(hWnd, uMsg, wParam, lParam, bHandled);                          \
        if (bHandled) return ::ui::TRUE;                                                                     \
    }

#define DEFAULT_REFLECTION_HANDLER()                                                                         \
    if (::ui::default_reflection_handler(hWnd, uMsg, wParam, lParam, lResult)) return ::ui::TRUE;
