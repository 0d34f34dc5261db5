// The link control ("SysLink"): text with <a> links in one line. A link
// clicked or entered with Enter is announced to the parent with WM_NOTIFY
// (NM_CLICK, NM_RETURN) and an NMLINK naming it; Tab moves from link to
// link before leaving the control.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* WC_LINK = "SysLink";


inline constexpr UINT LIF_ITEMINDEX = 0x0001;
inline constexpr UINT LIF_STATE = 0x0002;
inline constexpr UINT LIF_ITEMID = 0x0004;
inline constexpr UINT LIF_URL = 0x0008;

// The link's index among the control's links, its id and href attributes
// (UTF-8, cut to fit).
struct LITEM {
    UINT mask = 0;
    int iLink = 0;
    UINT state = 0;
    UINT stateMask = 0;
    char szID[48] = {};
    char szUrl[2084] = {};
};

struct NMLINK {
    NMHDR hdr;
    LITEM item;
};

namespace detail {
void register_sys_link();
} // namespace detail

} // namespace ui
