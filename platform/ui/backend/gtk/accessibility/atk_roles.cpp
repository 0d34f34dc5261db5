// The model's roles and states in ATK's terms.
#include "platform/ui/backend/gtk/accessibility/atk_roles.h"

#include "platform/ui/core/accessibility.h"

namespace ui::gtk::a11y {

namespace {

// One row of the table atk_role_for scans: a model role and the ATK role a reader is told in its
// place.
struct role_pair {
    LONG role;
    AtkRole atk;
};

// Each model role stands here once, but several may share an ATK role (a combo box and a drop
// list, a separator and a grip), so the table can't be read backwards to recover the model's role.
constexpr role_pair roles[] = {
    {ROLE_SYSTEM_PUSHBUTTON, ATK_ROLE_PUSH_BUTTON},
    {ROLE_SYSTEM_CHECKBUTTON, ATK_ROLE_CHECK_BOX},
    {ROLE_SYSTEM_RADIOBUTTON, ATK_ROLE_RADIO_BUTTON},
    {ROLE_SYSTEM_TEXT, ATK_ROLE_TEXT},
    {ROLE_SYSTEM_COMBOBOX, ATK_ROLE_COMBO_BOX},
    {ROLE_SYSTEM_DROPLIST, ATK_ROLE_COMBO_BOX},
    {ROLE_SYSTEM_LIST, ATK_ROLE_LIST},
    {ROLE_SYSTEM_LISTITEM, ATK_ROLE_LIST_ITEM},
    {ROLE_SYSTEM_OUTLINE, ATK_ROLE_TREE},
    {ROLE_SYSTEM_OUTLINEITEM, ATK_ROLE_TREE_ITEM},
    {ROLE_SYSTEM_PAGETABLIST, ATK_ROLE_PAGE_TAB_LIST},
    {ROLE_SYSTEM_PAGETAB, ATK_ROLE_PAGE_TAB},
    {ROLE_SYSTEM_SLIDER, ATK_ROLE_SLIDER},
    {ROLE_SYSTEM_SPINBUTTON, ATK_ROLE_SPIN_BUTTON},
    {ROLE_SYSTEM_PROGRESSBAR, ATK_ROLE_PROGRESS_BAR},
    {ROLE_SYSTEM_STATUSBAR, ATK_ROLE_STATUSBAR},
    {ROLE_SYSTEM_SCROLLBAR, ATK_ROLE_SCROLL_BAR},
    {ROLE_SYSTEM_TOOLTIP, ATK_ROLE_TOOL_TIP},
    {ROLE_SYSTEM_COLUMNHEADER, ATK_ROLE_COLUMN_HEADER},
    {ROLE_SYSTEM_DIALOG, ATK_ROLE_DIALOG},
    {ROLE_SYSTEM_STATICTEXT, ATK_ROLE_LABEL},
    {ROLE_SYSTEM_LINK, ATK_ROLE_LINK},
    {ROLE_SYSTEM_GROUPING, ATK_ROLE_PANEL},
    {ROLE_SYSTEM_CLIENT, ATK_ROLE_FILLER},
    {ROLE_SYSTEM_MENUBAR, ATK_ROLE_MENU_BAR},
    {ROLE_SYSTEM_MENUPOPUP, ATK_ROLE_MENU},
    {ROLE_SYSTEM_MENUITEM, ATK_ROLE_MENU_ITEM},
    {ROLE_SYSTEM_SEPARATOR, ATK_ROLE_SEPARATOR},
    // The nearest generic roles.
    {ROLE_SYSTEM_WINDOW, ATK_ROLE_WINDOW},
    {ROLE_SYSTEM_GRIP, ATK_ROLE_SEPARATOR},
};

} // namespace

// Scans the table from the top and takes the first match; a role with no row becomes
// ATK_ROLE_UNKNOWN, so a new model role needs a row to be told by name.
AtkRole atk_role_for(LONG role) {
    for (const role_pair& r : roles) {
        if (r.role == role) return r.atk;
    }
    return ATK_ROLE_UNKNOWN;
}

// Builds the whole list anew from the model's bits, the role and the two flags. A state of 0 gives
// enabled, sensitive, visible and showing; a focused, offscreen check box gives enabled,
// sensitive, visible, focused and checkable.
std::vector<AtkStateType> atk_states_for(DWORD state, LONG role, bool editable, bool defunct) {
    // Defunct stands alone: the other arguments are not looked at.
    if (defunct) return {ATK_STATE_DEFUNCT};
    std::vector<AtkStateType> out;
    // The model flags what is missing while ATK names what is present, so these tests are
    // inverted.
    if (!(state & STATE_SYSTEM_UNAVAILABLE)) {
        out.push_back(ATK_STATE_ENABLED);
        out.push_back(ATK_STATE_SENSITIVE);
    }
    // Showing is nested under visible, so an invisible element is never told as showing, even
    // without the offscreen bit.
    if (!(state & STATE_SYSTEM_INVISIBLE)) {
        out.push_back(ATK_STATE_VISIBLE);
        if (!(state & STATE_SYSTEM_OFFSCREEN)) out.push_back(ATK_STATE_SHOWING);
    }
    struct flag {
        DWORD bit;
        AtkStateType atk;
    };
    // Only bits that carry over one to one belong here; those that are inverted or give two states
    // are handled apart.
    static constexpr flag flags[] = {
        {STATE_SYSTEM_FOCUSED, ATK_STATE_FOCUSED},
        {STATE_SYSTEM_FOCUSABLE, ATK_STATE_FOCUSABLE},
        {STATE_SYSTEM_SELECTED, ATK_STATE_SELECTED},
        {STATE_SYSTEM_SELECTABLE, ATK_STATE_SELECTABLE},
        {STATE_SYSTEM_CHECKED, ATK_STATE_CHECKED},
        {STATE_SYSTEM_PRESSED, ATK_STATE_PRESSED},
        {STATE_SYSTEM_READONLY, ATK_STATE_READ_ONLY},
        {STATE_SYSTEM_MULTISELECTABLE, ATK_STATE_MULTISELECTABLE},
        {STATE_SYSTEM_DEFAULT, ATK_STATE_DEFAULT},
    };
    for (const flag& f : flags) {
        if (state & f.bit) out.push_back(f.atk);
    }
    // Either bit proves the element can open; with neither, as for a leaf, it gets none of the
    // three states.
    if (state & (STATE_SYSTEM_EXPANDED | STATE_SYSTEM_COLLAPSED)) out.push_back(ATK_STATE_EXPANDABLE);
    if (state & STATE_SYSTEM_EXPANDED) out.push_back(ATK_STATE_EXPANDED);
    if (state & STATE_SYSTEM_COLLAPSED) out.push_back(ATK_STATE_COLLAPSED);
    // Comes from the role, since an unchecked box has no checked bit to show that it could be
    // checked.
    if (role == ROLE_SYSTEM_CHECKBUTTON || role == ROLE_SYSTEM_RADIOBUTTON)
        out.push_back(ATK_STATE_CHECKABLE);
    if (editable) out.push_back(ATK_STATE_EDITABLE);
    // Rows are made when asked for: a reader must not walk a list of a
    // hundred thousand of them to learn the tree. Trees stay walked: the
    // desktop's bridge keeps quiet about the children of an object that
    // manages them, and a branch opening is news a reader needs.
    if (role == ROLE_SYSTEM_LIST) out.push_back(ATK_STATE_MANAGES_DESCENDANTS);
    return out;
}

// Returns a mask of interface bits. An editable text with a default action gets has_action,
// has_text and has_editable_text; editable changes nothing for other roles.
unsigned interfaces_for(LONG role, bool has_default_action, bool editable) {
    unsigned bits = has_default_action ? has_action : 0u;
    switch (role) {
    case ROLE_SYSTEM_TEXT:
        bits |= has_text;
        if (editable) bits |= has_editable_text;
        break;
    case ROLE_SYSTEM_STATICTEXT:
    case ROLE_SYSTEM_STATUSBAR:
        bits |= has_text;
        break;
    case ROLE_SYSTEM_SLIDER:
    case ROLE_SYSTEM_SPINBUTTON:
    case ROLE_SYSTEM_PROGRESSBAR:
        bits |= has_value;
        break;
    case ROLE_SYSTEM_COMBOBOX:
        // Its text is the choice it shows.
        bits |= has_selection | has_text;
        break;
    case ROLE_SYSTEM_LIST:
    case ROLE_SYSTEM_OUTLINE:
    case ROLE_SYSTEM_PAGETABLIST:
    // A drop list shares the combo box's ATK role but gets no text interface.
    case ROLE_SYSTEM_DROPLIST:
        bits |= has_selection;
        break;
    // Other roles keep just the action bit, or 0 without a default action.
    default:
        break;
    }
    return bits;
}

} // namespace ui::gtk::a11y
