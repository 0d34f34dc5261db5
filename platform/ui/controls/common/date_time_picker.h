// The date picker ("SysDateTimePick32"): one calendar day shown as
// day/month/year fields that the keyboard edits, and with DTS_SHOWNONE a
// check box in front that stands for "no date". Only what its users need:
// getting and setting the date, Left/Right between the fields, Up/Down and
// digits in a field, Space on the check box.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* DATETIMEPICK_CLASS = "SysDateTimePick32";

// A check box in front: cleared means no date.
inline constexpr DWORD DTS_SHOWNONE = 0x0002;

// The answers of DTM_GETSYSTEMTIME and the wParam of DTM_SETSYSTEMTIME.
inline constexpr LRESULT GDT_ERROR = -1;
inline constexpr LRESULT GDT_VALID = 0;
inline constexpr LRESULT GDT_NONE = 1;

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

// lParam a SYSTEMTIME* filled with the date; returns GDT_VALID, GDT_NONE
// (check box cleared) or GDT_ERROR (no SYSTEMTIME given).
inline constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
// wParam GDT_VALID with lParam the SYSTEMTIME*, or GDT_NONE to clear the
// check box (DTS_SHOWNONE only); TRUE when taken, FALSE for a day that does
// not exist.
inline constexpr UINT DTM_SETSYSTEMTIME = 0x1002;

namespace detail {
void register_date_time_picker();
} // namespace detail

} // namespace ui
