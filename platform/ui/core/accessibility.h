// The accessibility model: every window answers WM_GETOBJECT with an
// accessible object (its own, handed over with LresultFromObject, or the
// standard one made here), whose children are the window's items and child
// windows, each with a role, a name, a state, a value and a location.
// Windows report changes with NotifyWinEvent, which the thread's event log
// keeps for the window system's bridge and the test driver.
//
// Threads: a thread with a message loop, as windows are (std::logic_error
// otherwise). An object whose window is gone answers E_FAIL to every call
// that would read the window, and never touches it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/core/com.h"

namespace ui {

inline constexpr UINT WM_GETOBJECT = 0x003D;

// Object ids (WM_GETOBJECT's lParam) and child ids.
inline constexpr LONG OBJID_WINDOW = 0;
inline constexpr LONG OBJID_CLIENT = -4;
inline constexpr LONG CHILDID_SELF = 0;

// Roles.
inline constexpr LONG ROLE_SYSTEM_WINDOW = 0x09;
inline constexpr LONG ROLE_SYSTEM_CLIENT = 0x0A;
inline constexpr LONG ROLE_SYSTEM_DIALOG = 0x12;
inline constexpr LONG ROLE_SYSTEM_GROUPING = 0x14;
inline constexpr LONG ROLE_SYSTEM_LINK = 0x1E;
inline constexpr LONG ROLE_SYSTEM_LIST = 0x21;
inline constexpr LONG ROLE_SYSTEM_LISTITEM = 0x22;
inline constexpr LONG ROLE_SYSTEM_OUTLINE = 0x23;
inline constexpr LONG ROLE_SYSTEM_OUTLINEITEM = 0x24;
inline constexpr LONG ROLE_SYSTEM_PAGETAB = 0x25;
inline constexpr LONG ROLE_SYSTEM_STATICTEXT = 0x29;
inline constexpr LONG ROLE_SYSTEM_TEXT = 0x2A;
inline constexpr LONG ROLE_SYSTEM_PUSHBUTTON = 0x2B;
inline constexpr LONG ROLE_SYSTEM_CHECKBUTTON = 0x2C;
inline constexpr LONG ROLE_SYSTEM_RADIOBUTTON = 0x2D;
inline constexpr LONG ROLE_SYSTEM_COMBOBOX = 0x2E;
inline constexpr LONG ROLE_SYSTEM_DROPLIST = 0x2F;
inline constexpr LONG ROLE_SYSTEM_PROGRESSBAR = 0x30;
inline constexpr LONG ROLE_SYSTEM_SLIDER = 0x33;
inline constexpr LONG ROLE_SYSTEM_SPINBUTTON = 0x34;
inline constexpr LONG ROLE_SYSTEM_PAGETABLIST = 0x3C;
inline constexpr LONG ROLE_SYSTEM_STATUSBAR = 0x17;
inline constexpr LONG ROLE_SYSTEM_SCROLLBAR = 0x03;
inline constexpr LONG ROLE_SYSTEM_TOOLTIP = 0x0D;
inline constexpr LONG ROLE_SYSTEM_COLUMNHEADER = 0x19;
inline constexpr LONG ROLE_SYSTEM_GRIP = 0x04;
inline constexpr LONG ROLE_SYSTEM_MENUBAR = 0x02;
inline constexpr LONG ROLE_SYSTEM_MENUPOPUP = 0x0B;
inline constexpr LONG ROLE_SYSTEM_MENUITEM = 0x0C;
inline constexpr LONG ROLE_SYSTEM_SEPARATOR = 0x15;

// States.
inline constexpr DWORD STATE_SYSTEM_UNAVAILABLE = 0x00000001;
inline constexpr DWORD STATE_SYSTEM_SELECTED = 0x00000002;
inline constexpr DWORD STATE_SYSTEM_FOCUSED = 0x00000004;
inline constexpr DWORD STATE_SYSTEM_PRESSED = 0x00000008;
inline constexpr DWORD STATE_SYSTEM_CHECKED = 0x00000010;
inline constexpr DWORD STATE_SYSTEM_READONLY = 0x00000040;
inline constexpr DWORD STATE_SYSTEM_DEFAULT = 0x00000100;
inline constexpr DWORD STATE_SYSTEM_EXPANDED = 0x00000200;
inline constexpr DWORD STATE_SYSTEM_COLLAPSED = 0x00000400;
inline constexpr DWORD STATE_SYSTEM_INVISIBLE = 0x00008000;
inline constexpr DWORD STATE_SYSTEM_OFFSCREEN = 0x00010000;
inline constexpr DWORD STATE_SYSTEM_FOCUSABLE = 0x00100000;
inline constexpr DWORD STATE_SYSTEM_SELECTABLE = 0x00200000;
inline constexpr DWORD STATE_SYSTEM_LINKED = 0x00400000;
inline constexpr DWORD STATE_SYSTEM_MULTISELECTABLE = 0x01000000;
// A password box: its text is never read out.
inline constexpr DWORD STATE_SYSTEM_PROTECTED = 0x20000000;

// accSelect flags.
inline constexpr LONG SELFLAG_NONE = 0;
inline constexpr LONG SELFLAG_TAKEFOCUS = 0x1;
inline constexpr LONG SELFLAG_TAKESELECTION = 0x2;
inline constexpr LONG SELFLAG_EXTENDSELECTION = 0x4;
inline constexpr LONG SELFLAG_ADDSELECTION = 0x8;
inline constexpr LONG SELFLAG_REMOVESELECTION = 0x10;

// accNavigate directions.
inline constexpr LONG NAVDIR_UP = 1;
inline constexpr LONG NAVDIR_DOWN = 2;
inline constexpr LONG NAVDIR_LEFT = 3;
inline constexpr LONG NAVDIR_RIGHT = 4;
inline constexpr LONG NAVDIR_NEXT = 5;
inline constexpr LONG NAVDIR_PREVIOUS = 6;
inline constexpr LONG NAVDIR_FIRSTCHILD = 7;
inline constexpr LONG NAVDIR_LASTCHILD = 8;

// Events.
inline constexpr DWORD EVENT_OBJECT_CREATE = 0x8000;
inline constexpr DWORD EVENT_OBJECT_DESTROY = 0x8001;
inline constexpr DWORD EVENT_OBJECT_FOCUS = 0x8005;
inline constexpr DWORD EVENT_OBJECT_SELECTION = 0x8006;
inline constexpr DWORD EVENT_OBJECT_SELECTIONADD = 0x8007;
inline constexpr DWORD EVENT_OBJECT_SELECTIONREMOVE = 0x8008;
inline constexpr DWORD EVENT_OBJECT_SELECTIONWITHIN = 0x8009;
inline constexpr DWORD EVENT_OBJECT_STATECHANGE = 0x800A;
inline constexpr DWORD EVENT_OBJECT_LOCATIONCHANGE = 0x800B;
inline constexpr DWORD EVENT_OBJECT_NAMECHANGE = 0x800C;
inline constexpr DWORD EVENT_OBJECT_VALUECHANGE = 0x800E;
inline constexpr DWORD EVENT_OBJECT_REORDER = 0x8004;

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);

class IAccessible;

// A child id, an object or nothing, as the members of IAccessible take and
// give them. An object held here carries a reference; VariantClear drops it.
inline constexpr WORD VT_EMPTY = 0;
inline constexpr WORD VT_I4 = 3;
inline constexpr WORD VT_BOOL = 11; // lVal -1 (true) or 0
inline constexpr WORD VT_DISPATCH = 9;
inline constexpr WORD VT_UNKNOWN = 13;
struct VARIANT {
    WORD vt = VT_EMPTY;
    LONG lVal = 0;
    IAccessible* pdispVal = nullptr; // VT_DISPATCH
    IUnknown* punkVal = nullptr;     // VT_UNKNOWN
};
void VariantClear(VARIANT* v);
inline VARIANT child_variant(LONG id) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Enumerates child ids (a selection of several children).
class IEnumVARIANT : public IUnknown {
public:
    virtual HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};
inline constexpr IID IID_IEnumVARIANT{0x7a6d0000, 0x0007, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x07}};

// An accessible object: the window (CHILDID_SELF) and its children by id.
// Texts are UTF-8. A child that is an object of its own is reached with
// get_accChild; the others are simple elements answered by the parent.
class IAccessible : public IUnknown {
public:
    virtual HRESULT get_accParent(IAccessible** parent) = 0;
    virtual HRESULT get_accChildCount(LONG* count) = 0;
    // S_OK with the child's object, S_FALSE for a simple element.
    virtual HRESULT get_accChild(VARIANT child, IAccessible** out) = 0;
    virtual HRESULT get_accName(VARIANT child, std::string* name) = 0;
    virtual HRESULT get_accValue(VARIANT child, std::string* value) = 0;
    virtual HRESULT get_accDescription(VARIANT child, std::string* description) = 0;
    virtual HRESULT get_accRole(VARIANT child, VARIANT* role) = 0;
    virtual HRESULT get_accState(VARIANT child, VARIANT* state) = 0;
    virtual HRESULT get_accHelp(VARIANT child, std::string* help) = 0;
    virtual HRESULT get_accHelpTopic(std::string* file, VARIANT child, LONG* topic) = 0;
    virtual HRESULT get_accKeyboardShortcut(VARIANT child, std::string* shortcut) = 0;
    virtual HRESULT get_accFocus(VARIANT* focus) = 0;
    virtual HRESULT get_accSelection(VARIANT* selection) = 0;
    virtual HRESULT get_accDefaultAction(VARIANT child, std::string* action) = 0;
    virtual HRESULT accSelect(LONG flags, VARIANT child) = 0;
    // Screen position and size.
    virtual HRESULT accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) = 0;
    virtual HRESULT accNavigate(LONG direction, VARIANT start, VARIANT* end) = 0;
    virtual HRESULT accHitTest(LONG x, LONG y, VARIANT* child) = 0;
    virtual HRESULT accDoDefaultAction(VARIANT child) = 0;
    virtual HRESULT put_accName(VARIANT child, const std::string& name) = 0;
    virtual HRESULT put_accValue(VARIANT child, const std::string& value) = 0;
};
inline constexpr IID IID_IAccessible{0x7a6d0000, 0x0008, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x08}};

// What a window procedure returns for WM_GETOBJECT to hand its own object
// over: a cookie that ObjectFromLresult turns back into the object (taking
// a reference meanwhile). A negative HRESULT when object is null.
LRESULT LresultFromObject(REFIID iid, WPARAM wparam, IUnknown* object);
HRESULT ObjectFromLresult(LRESULT result, REFIID iid, WPARAM wparam, void** out);

// Sends WM_GETOBJECT (wParam 0, lParam the object id) and takes the object
// the window hands over; when it answers 0, the standard object of the
// window. E_FAIL for a window that is not there, E_INVALIDARG for null out.
HRESULT AccessibleObjectFromWindow(HWND hwnd, DWORD object_id, REFIID iid, void** out);
// The standard object of a window, whatever its WM_GETOBJECT answers.
HRESULT CreateStdAccessibleObject(HWND hwnd, LONG object_id, REFIID iid, void** out);

// Logs the event for the window's object and child.
void NotifyWinEvent(DWORD event, HWND hwnd, LONG object_id, LONG child_id);

// The window whose object this is: the standard object's own window, else
// the nearest parent's that is a standard object. E_INVALIDARG for null
// arguments, E_FAIL when no window is found.
HRESULT WindowFromAccessibleObject(IAccessible* object, HWND* hwnd);

// Annotations given to controls and menu items from outside (a dialog naming
// a control that has no label before it, a live region, a state): texts,
// integers and booleans by property. A window's are forgotten with it. The
// name of an object is the text of PROPID_ACC_NAME, else of
// PROPID_UIA_NAME.
inline constexpr IID PROPID_ACC_NAME{
    0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
inline constexpr IID PROPID_UIA_NAME{
    0xc3a6921b, 0x4a99, 0x44f1, {0xbc, 0xa6, 0x61, 0x18, 0x70, 0x52, 0xc4, 0x31}};
// A live region's politeness (an integer: 1 polite, 2 assertive), which a
// screen reader on the desktop reads as the object's "live" attribute.
inline constexpr IID PROPID_UIA_LIVESETTING{
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
class IAccPropServices : public IUnknown {
public:
    // Replaces the text property of the window's object or child;
    // E_INVALIDARG for a null text or a window that is not there.
    virtual HRESULT SetHwndPropStr(HWND hwnd, DWORD object_id, DWORD child_id, REFIID property,
                                   const char* value) = 0;
    // An integer (VT_I4) or boolean (VT_BOOL) property; E_INVALIDARG for
    // another kind of value or a window that is not there.
    virtual HRESULT SetHwndProp(HWND hwnd, DWORD object_id, DWORD child_id, REFIID property,
                                const VARIANT& value) = 0;
    // Drops what was set of the properties; the window's own answer comes
    // back.
    virtual HRESULT ClearHwndProps(HWND hwnd, DWORD object_id, DWORD child_id, const IID* properties,
                                   int count) = 0;
    // The text property of a menu's item (by its id); E_INVALIDARG for a
    // null menu or text.
    virtual HRESULT SetHmenuPropStr(HMENU menu, UINT item_id, REFIID property, const char* value) = 0;
    virtual HRESULT ClearHmenuProps(HMENU menu, UINT item_id, const IID* properties, int count) = 0;
};
inline constexpr IID IID_IAccPropServices{0x7a6d0000, 0x0009, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0, 0x09}};
// The process's property service, with a reference for the caller; E_FAIL
// while a test makes it fail (acc::fail_prop_services).
HRESULT create_acc_prop_services(IAccPropServices** out);

namespace acc {

// Whether some window of the process was asked for its client object
// (AccessibleObjectFromWindow with OBJID_CLIENT): an accessibility client
// reads the windows, and views that draw their own state pictures keep the
// standard ones. Set tells it from a test. Owner thread of the windows.
bool client_object_requested();
void set_client_object_requested(bool asked);

// What the annotation store holds, for tests and the desktop bridges: a
// text, an integer or a boolean.
using annotation = std::variant<std::string, LONG, bool>;
std::optional<annotation> window_annotation(HWND hwnd, LONG object_id, LONG child_id, REFIID property);
std::optional<annotation> menu_annotation(HMENU menu, UINT item_id, REFIID property);
// Every property call of the service that changed or cleared something,
// counted from the start of the thread.
unsigned annotation_writes();
// While on, create_acc_prop_services fails (a test of callers that cope).
void fail_prop_services(bool fail);

// How the standard object answers for the windows of a class: the controls
// register one per class. Items are the window's children that are not
// windows (rows, tree items), numbered from 0; child id = item + 1.
class provider {
public:
    virtual ~provider() = default;
    virtual LONG role(HWND hwnd) const = 0;
    // States beyond those every window has (focused, focusable, unavailable,
    // invisible).
    virtual DWORD state(HWND) const { return 0; }
    // The window's name when not its caption or the label before it.
    virtual std::optional<std::string> name(HWND) const { return std::nullopt; }
    // True when the caption names it (buttons); false when the label before
    // it does (edits, lists).
    virtual bool named_by_caption(HWND) const { return true; }
    virtual std::optional<std::string> value(HWND) const { return std::nullopt; }
    virtual LONG item_count(HWND) const { return 0; }
    virtual LONG item_role(HWND, LONG) const { return ROLE_SYSTEM_LISTITEM; }
    virtual std::string item_name(HWND, LONG) const { return {}; }
    virtual std::optional<std::string> item_value(HWND, LONG) const { return std::nullopt; }
    virtual std::optional<std::string> item_description(HWND, LONG) const { return std::nullopt; }
    virtual DWORD item_state(HWND, LONG) const { return 0; }
    // Client coordinates.
    virtual bool item_rect(HWND, LONG, RECT&) const { return false; }
    virtual LONG item_at(HWND, POINT) const { return -1; }
    // accSelect on an item; false when the flags do not apply.
    virtual bool select_item(HWND, LONG, LONG) const { return false; }
    virtual std::optional<std::string> default_action(HWND) const { return std::nullopt; }
    virtual bool do_default_action(HWND) const { return false; }
};

// Any thread, once per class (names compare without regard to ASCII case);
// the provider lives for the process.
void register_provider(const char* class_name, const provider* p);

// A node of the tree a client reads: the window's object and its children.
struct node {
    LONG role = 0;
    std::string name;
    DWORD state = 0;
    std::optional<std::string> value;
    RECT location; // screen
    std::vector<node> children;
};
// Reads the window's client object, its children and theirs.
node read_tree(HWND hwnd);
// "role name [states] = value", the children indented two spaces a level.
std::string describe(const node& n);
const char* role_name(LONG role);

// An event as NotifyWinEvent logged it.
struct win_event {
    DWORD event = 0;
    HWND hwnd = nullptr;
    LONG object_id = 0;
    LONG child_id = 0;
    friend bool operator==(const win_event&, const win_event&) = default;
};
// The calling thread's log, oldest first; take_events empties it.
const std::vector<win_event>& events();
// Called with each event as it is logged, on the logging thread (the
// window system's bridge follows the log this way); null stops it.
using event_sink = void (*)(const win_event&);
void set_event_sink(event_sink sink);
std::vector<win_event> take_events();
const char* event_name(DWORD event);

// A caption as a name: "&" marks dropped ("&&" stays one "&").
std::string strip_mnemonic(const std::string& text);

// The name a label gives the control: the static text before it among its
// siblings, with no control that takes the focus between; nullopt when
// there is none. Owner thread of the window.
std::optional<std::string> label_name(HWND hwnd);

} // namespace acc

} // namespace ui
