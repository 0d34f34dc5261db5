// The owner-data list over a test dialog's placeholder, with a host holding
// stations (name, URL, codec, bit rate) that records every call: what the
// list asks and tells the host, cell editing and its walk, reordering by
// dragging, dragging out and dropping in, the accessible object and the
// events it raises, and a list class that answers the data itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/tests/list_test_support.h"

namespace {

using namespace ui;

// One row of test data, held as text throughout. The column number picks the field: 0 is the name,
// 1 the URL, 2 the codec and 3 the bit rate, and the hosts, the edit tests and the column setup
// share that numbering.
struct station {
    std::string name, url, codec, bitrate;
};

// Rows are a fixed function of their index, so tests can name expected values without looking them
// up. Names repeat after 15 and codecs and rates after 4, while the appended index keeps names
// distinct. Row 12 is "Metro 12" with AAC and 128; row 5 is "Fresh 5" with MP3 and 192; row 16 is
// "Bravo 16". Changing an array or its length shifts the expectations of the search, drag and
// accessibility tests.
std::vector<station> make_stations(size_t n) {
    static const char* names[] = {"Alpha",  "Bravo", "Cosmos", "Delta",  "Echo",  "Fresh", "Groove", "Harbor",
                                  "Indigo", "Jazz",  "Kilo",   "Lounge", "Metro", "Nova",  "Orbit"};
    static const char* codecs[] = {"AAC", "MP3", "FLAC", "Opus"};
    static const char* rates[] = {"128", "192", "320", "64"};
    std::vector<station> out;
    for (size_t i = 0; i < n; ++i) {
        station s;
        s.name = std::string(names[i % 15]) + " " + std::to_string(i);
        s.url = "http://radio.test/" + std::to_string(i);
        s.codec = codecs[i % 4];
        s.bitrate = rates[i % 4];
        out.push_back(s);
    }
    return out;
}

// Gives the numbers in array order with single spaces between them, so a recorded order can be
// compared as one string: {0, 2, 1} becomes "0 2 1", and a count of zero gives an empty string.
std::string join(const size_t* v, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

// Lists the set bits in ascending order. The separator depends on whether anything was written
// yet, not on the index, since the first set bit need not be 0: bits 1 and 3 give "1 3" without a
// leading space.
std::string join_mask(const zcl::bit_array& m, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (m.get(i)) s += (s.empty() ? "" : " ") + std::to_string(i);
    }
    return s;
}

// Only what every host must answer.
class minimal_host : public IListControlOwnerDataHost {
public:
    std::vector<station> rows = make_stations(30);
    size_t listGetItemCount(ctx_t) override { return rows.size(); }
    // An item past the end gives an empty string, and so does a column above 3, so the list can
    // ask about a row or column the data does not have without reading outside the vector.
    std::string listGetSubItemText(ctx_t, size_t item, size_t sub) override {
        if (item >= rows.size()) return {};
        const station& s = rows[item];
        return sub == 0 ? s.name : sub == 1 ? s.url : sub == 2 ? s.codec : sub == 3 ? s.bitrate : "";
    }
};

// Records each call that changes something or is a notification.
class station_host : public minimal_host {
public:
    // Entries are kept in call order, which lets a test compare the whole vector and so prove both
    // the sequence and the absence of other calls. Plain queries such as texts, edit flags or
    // whether an item can be selected leave no entry here.
    std::vector<std::string> calls;
    bool removeAnswer = true;
    bool reorderAnswer = true;
    bool canReorder = false;
    uint32_t dragTypes = 0;
    bool groups = false;
    bool keyDownAnswer = false;
    // Column numbers that can be edited. They are the numbers of the data, not places on the
    // screen, so moving a column leaves this list valid.
    std::vector<size_t> editable;
    std::vector<size_t> unselectable;
    size_t lines = 1;
    bool refuseEdits = false;
    // Counts the questions put to listEditAcceptsCell, whatever the answer, so a test can put an
    // upper limit on how many cells a walk visits.
    int acceptsAsked = 0;
    uint32_t editFlags = 0;
    DWORD acceptEffect = DROPEFFECT_NONE;
    bool acceptShowsMark = true;
    bool giveData = true;
    // Items in the order listBeforeItemText was called for them, with repeats when a row is
    // painted again. Clear it after the setup to see one repaint alone.
    std::vector<size_t> textBefore;
    bool dcGiven = true;
    com_ptr<IDataObject> dropped;
    POINT droppedAt{0, 0};

    std::string listGetItemName(ctx_t ctx, size_t item) override {
        return minimal_host::listGetItemName(ctx, item);
    }
    bool listCanReorderItems(ctx_t) override { return canReorder; }
    // The order array holds old indexes by new position: "0 2 1" puts old row 2 at position 1 and
    // old row 1 at position 2. The call is recorded before the answer is chosen, so a refused
    // reorder shows up too. The new vector is built on the side because rows is still being read
    // by old index while it fills.
    bool listReorderItems(ctx_t, const size_t* order, size_t count) override {
        calls.push_back("reorder " + join(order, count));
        if (!reorderAnswer) return false;
        std::vector<station> next;
        for (size_t i = 0; i < count; ++i)
            next.push_back(rows[order[i]]);
        rows = next;
        return true;
    }
    // The mask speaks of the rows as they are before the removal, so it is printed with the old
    // row count and the kept rows are collected before rows is replaced. As with reordering, a
    // refusal is recorded but changes nothing.
    bool listRemoveItems(ctx_t, const zcl::bit_array& items) override {
        calls.push_back("remove " + join_mask(items, rows.size()));
        if (!removeAnswer) return false;
        std::vector<station> kept;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!items.get(i)) kept.push_back(rows[i]);
        }
        rows = kept;
        return true;
    }
    void listExecuteItem(ctx_t, size_t item) override { calls.push_back("execute " + std::to_string(item)); }
    void listSubItemClicked(ctx_t, size_t item, size_t sub) override {
        calls.push_back("clicked " + std::to_string(item) + " " + std::to_string(sub));
    }
    bool listCanSelectItem(ctx_t, size_t item) override {
        return std::find(unselectable.begin(), unselectable.end(), item) == unselectable.end();
    }
    // The line count is an output that decides the height of the editor; the text itself comes
    // from the same source as the drawn cell, so an editor opens on what the list shows.
    std::string listGetEditText(ctx_t ctx, size_t item, size_t sub, size_t& lineCount) override {
        lineCount = lines;
        return listGetSubItemText(ctx, item, sub);
    }
    // The item must be an existing row, as it indexes the vector directly. Columns 0, 1 and 2 go
    // to their own fields and any other number to the bit rate. The recorded form is "set item
    // column text", for example "set 1 2 FLAC".
    void listSetEditText(ctx_t, size_t item, size_t sub, const char* text) override {
        calls.push_back("set " + std::to_string(item) + " " + std::to_string(sub) + " " + text);
        station& s = rows[item];
        (sub == 0 ? s.name : sub == 1 ? s.url : sub == 2 ? s.codec : s.bitrate) = text;
    }
    uint32_t listGetEditFlags(ctx_t, size_t, size_t) override { return editFlags; }
    // The choices stand in the same order as the codec cycle in make_stations, so the position in
    // the drop-down is the row index modulo 4 for untouched rows: row 1 opens on position 1, MP3.
    // Other columns offer no choices.
    std::vector<std::string> listGetEditChoices(ctx_t, size_t, size_t sub) override {
        if (sub == 2) return {"AAC", "MP3", "FLAC", "Opus"};
        return {};
    }
    bool listIsColumnEditable(ctx_t, size_t sub) override {
        return std::find(editable.begin(), editable.end(), sub) != editable.end();
    }
    bool listKeyDown(ctx_t, UINT vkey, UINT, UINT) override {
        calls.push_back("keydown " + std::to_string(vkey));
        return keyDownAnswer;
    }
    void listColumnHeaderClick(ctx_t, size_t column) override {
        calls.push_back("header " + std::to_string(column));
    }
    void listBeforeItemText(ctx_t, size_t item, HDC dc) override {
        textBefore.push_back(item);
        if (!dc) dcGiven = false;
    }
    bool listEditAcceptsCell(ctx_t, size_t, size_t, int) override {
        ++acceptsAsked;
        return !refuseEdits;
    }
    uint32_t listDragDropTypes(ctx_t) override { return dragTypes; }
    // Answers with two values: the effect as the result, and whether a drop mark is wanted through
    // the reference. With the default effect of none the list refuses data dragged over it, though
    // the question is still recorded.
    DWORD listDragDropAccept(ctx_t, IDataObject*, bool& showDropMark) override {
        calls.push_back("accept");
        showDropMark = acceptShowsMark;
        return acceptEffect;
    }
    // The call is recorded even when no data is given, so a null answer can be told from a list
    // that did not ask. attach takes over the reference that create made; d gives that one up on
    // return, so the result has to hold a reference of its own.
    com_ptr<IDataObject> listMakeDataObject(ctx_t) override {
        calls.push_back("make data");
        if (!giveData) return nullptr;
        auto d = com_ptr<memory_data_object>::attach(memory_data_object::create());
        d->set_text("Alpha 0");
        return com_ptr<IDataObject>(d.get());
    }
    // Keeps a reference to the data, so a test can look at it after the drag has ended. The point
    // is stored as it arrives, in screen coordinates.
    void listOnDrop(ctx_t, IDataObject* data, POINT screen) override {
        calls.push_back("drop");
        dropped = com_ptr<IDataObject>(data);
        droppedAt = screen;
    }
    void listDragDropSourceSucceeded(ctx_t, DWORD effect) override {
        calls.push_back("succeeded " + std::to_string(effect));
    }
    // The group id is the code of the name's first letter, taken through unsigned char so that a
    // negative char cannot widen into a huge number; 0 stands for no group. The fifteen names
    // start with the fifteen letters A to O, so neighbouring rows never share a group and each row
    // begins one of its own.
    uint64_t listGetItemGroup(ctx_t, size_t item) override {
        return groups && item < rows.size()
                   ? static_cast<uint64_t>(static_cast<unsigned char>(rows[item].name[0]))
                   : 0;
    }
    std::string listGetGroupHeaderText(ctx_t, size_t item) override {
        return groups && item < rows.size() ? rows[item].name.substr(0, 1) : std::string();
    }
    // Matches the start of a recorded call, since rfind with position 0 can succeed only there.
    // That lets a long order be named by its beginning, "reorder 0 2 1", but also means "execute
    // 5" would match "execute 50"; compare the whole vector where that matters.
    bool has(const std::string& prefix) const {
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
};

// The dialog's list: the URL column is a link, the codec a drop-down when
// asked, column 0 a check box when asked.
class station_list : public CListControlOwnerData {
public:
    // The host goes to the base class and is also kept as a plain pointer. The list does not own
    // it, so the host must outlive the list.
    explicit station_list(station_host* h) : CListControlOwnerData(h), host(h) {}
    bool dropDownCodec = false;
    bool checkColumn = false;
    bool dropOnItem = false;
    // Check marks belong to the list here, not to the host, with one entry for each row.
    // SetCellCheckState indexes it without a range check of its own, so its size has to follow the
    // row count, which rig::make sees to.
    std::vector<bool> checks = std::vector<bool>(30, false);
    std::vector<std::string> done;

    // The URL column is a link whatever the flags say. The other two special types apply when
    // their flag is set, and everything else falls through to the base class. The flags are read
    // on each call, so a test can switch them on before or after the list exists.
    const cell_type* GetCellType(size_t item, size_t column) const override {
        if (column == 1) return &cellLink;
        if (column == 2 && dropDownCodec) return &cellDropDown;
        if (column == 0 && checkColumn) return &cellCheckBox;
        return CListControlOwnerData::GetCellType(item, column);
    }
    bool AllowInteractiveCells() const override { return true; }
    bool GetCellCheckState(size_t item, size_t) const override {
        return item < checks.size() && checks[item];
    }
    // The new value is stored before the base class runs, so whatever the base does in response,
    // such as announcing the change, finds the new state when it asks GetCellCheckState.
    void SetCellCheckState(size_t item, size_t column, bool value) override {
        checks[item] = value;
        CListControlOwnerData::SetCellCheckState(item, column, value);
    }
    // Leaves one entry for each editing session that ends. An empty vector while an editor is open
    // shows that a move from cell to cell does not count as an end.
    void tableEdit_done() override { done.push_back("done"); }
    // Takes the base class's answer, which carries the host's effect and mark choice, and replaces
    // just the one field, so dropping on an item can be tried without changing what the host says.
    list_drop_answer DragDropAcceptEx(IDataObject* data) override {
        list_drop_answer a = CListControlOwnerData::DragDropAcceptEx(data);
        a.dropOnItem = dropOnItem;
        return a;
    }
    IDropTarget* OwnTarget() const { return dropTarget.get(); }
    station_host* host;
};

// The address of a static variable serves as a module handle: it is not null, stays the same for
// the whole process and cannot equal the address of another object. Dialogs are registered and
// opened with this same value, which is how they are found again.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// The dialogs of this file: kDialog, the labelled one at kDialog + 1 and the
// demonstration's at kDialog + 2. The registry keeps the first template of an
// id for the process, so no two share one.
enum : int { kDialog = 930, kPlace = 20, kOther = 21 };

constexpr DialogItem kItems[] = {
    {kPlace, "Edit", "", 7, 7, 260, 150, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
    {IDOK, "Button", "OK", 217, 162, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kTemplate{.id = kDialog,
                                   .cx = 274,
                                   .cy = 182,
                                   .style = WS_POPUP | WS_CAPTION,
                                   .caption = "Stored stations",
                                   .point_size = 9,
                                   .items = kItems};

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager; FALSE for other messages
// asks for the default handling. Tests that need the list focused set the focus themselves
// afterwards.
INT_PTR dialog_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// A window that takes dropped data with the copy effect.
class copy_target final : public ref_counted<copy_target, IDropTarget> {
public:
    static copy_target* create() { return new copy_target; }
    // The usual COM rules: a null output is an argument error, the output is cleared before the
    // interface is checked so that a failed request leaves null, and a reference is added for the
    // caller before the pointer is handed out.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!(iid == IID_IUnknown) && !(iid == IID_IDropTarget)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        // Holds a reference beyond the drag, so a test can query the formats that travelled once
        // the drop is over.
        received = com_ptr<IDataObject>(data);
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    com_ptr<IDataObject> received;
};

// The header and four columns of a stations list.
void add_station_columns(CListControlHeaderImpl& list) {
    // The order of the AddColumnDLU calls fixes the column numbers used throughout: 0 name, 1 URL,
    // 2 codec, 3 bit rate. The final reload makes the list ask its data source again with the
    // columns in place.
    list.list_header_create(HDS_FULLDRAG | HDS_BUTTONS);
    list.AddColumnDLU("Name", 70);
    list.AddColumnDLU("URL", 80);
    list.AddColumnDLU("Codec", 40);
    list.AddColumnDLU("Bit rate", 40);
    list.ReloadData();
}

// One dialog with the list over its placeholder.
struct rig {
    explicit rig(ui::test::Driver& drv) : drv(drv) {}
    // The list inside holds a pointer to the host of the same object; a copy would have a list
    // talking to the host of another rig.
    rig(const rig&) = delete;
    // The body runs before the members are destroyed, so the dialog and the list window go while
    // the list and host objects still exist. The IsWindow check covers tests that destroy the
    // dialog themselves.
    ~rig() {
        if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
    }
    // The rows and check marks are set before the window exists, so the first reload sees the
    // final count. Settings on the host or list that should apply from the start belong before
    // this call. Calls recorded during setup are dropped at the end, so a test sees just what it
    // causes. A failed ASSERT leaves this function, which is why it returns void.
    void make(size_t rows = 30) {
        host.rows = make_stations(rows);
        list.checks.assign(rows, false);
        dlg = drv.window({.dialog = kDialog, .module = module(), .proc = dialog_proc});
        hwnd = list.CreateInDialog(dlg, kPlace);
        ASSERT_TRUE(hwnd);
        add_station_columns(list);
        SetFocus(hwnd);
        drv.pump();
        host.calls.clear();
    }
    // The middle of the cell in the list's client coordinates. It reflects the scroll position at
    // the time of the call and does not scroll, so the row has to be in view for a click there to
    // reach it.
    POINT at(size_t item, size_t column = 0) {
        const RECT r = list.GetSubItemRect(item, column);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Modifier keys are pressed before the button and released after it, so they are down for both
    // halves of the click. The closing 600 ms exceed the usual double-click time of 500 ms;
    // without them two calls in a row on one cell could count as a double click.
    void click(POINT p, std::initializer_list<UINT> mods = {}) {
        for (UINT k : mods)
            drv.key_down(k);
        drv.mouse_move(hwnd, p.x, p.y);
        drv.mouse_down();
        drv.mouse_up();
        for (UINT k : mods)
            drv.key_up(k);
        drv.pump();
        drv.advance(600);
    }
    // Read from the list rather than from a shadow copy, in ascending order, whatever order the
    // items were selected in.
    std::vector<size_t> selected() {
        std::vector<size_t> out;
        for (size_t i = 0; i < list.GetItemCount(); ++i) {
            if (list.IsItemSelected(i)) out.push_back(i);
        }
        return out;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& s : host.rows)
            out.push_back(s.name);
        return out;
    }
    // AccessibleObjectFromWindow hands back a pointer that already carries a reference, so attach
    // takes it over without adding one. If the call fails, p stays null and the result is empty.
    // Asking also has a side effect that tests rely on: from then on the list raises its events.
    com_ptr<IAccessible> object() {
        void* p = nullptr;
        EXPECT_EQ(S_OK,
                  AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, &p));
        return com_ptr<IAccessible>::attach(static_cast<IAccessible*>(p));
    }
    // The events of the list's client object, taken from the log, less the
    // focus event the window layer raises for every window that takes the
    // keyboard focus.
    std::vector<acc::win_event> list_events() {
        // Tests call this and ignore the result to discard events so far, as the next call returns
        // just what came after. Events of other windows and of other objects of the list's window
        // are filtered out, so a test about those needs the driver's own log.
        std::vector<acc::win_event> out;
        for (const auto& e : drv.win_events()) {
            if (e.event == EVENT_OBJECT_FOCUS && e.child_id == CHILDID_SELF) continue;
            if (e.hwnd == hwnd && e.object_id == OBJID_CLIENT) out.push_back(e);
        }
        return out;
    }

    ui::test::Driver& drv;
    // Declared before the list because the list is given its address; members are destroyed in
    // reverse order, so the list goes first and does not outlive the host it points to.
    station_host host;
    station_list list{&host};
    HWND dlg = nullptr;
    HWND hwnd = nullptr;
};

class OwnerDataSession : public ::testing::Test {
protected:
    OwnerDataSession() {
        // The static makes the registration happen once for the process, however many tests use
        // the fixture. The call after it empties the event log, so events left over by an earlier
        // test are not counted in this one.
        static const bool registered = register_dialog(module(), &kTemplate);
        (void)registered;
        acc::take_events();
    }
    // A hook set by a drag test captures that test's local variables. Clearing it here means a
    // test that stops early cannot leave a hook behind that refers to variables already gone.
    ~OwnerDataSession() override { detail::set_drag_idle_hook(nullptr); }
    ui::test::Driver session;
};

// The order of the base classes matters. The session is built first, so the driver exists when rig
// takes a reference to it, and destroyed last, so the dialog is closed while the driver is still
// there.
class OwnerData : public OwnerDataSession, public rig {
protected:
    OwnerData() : rig(session) {}
};

} // namespace

namespace {

// --- the host's contract ---------------------------------------------------------------------

TEST(OwnerDataMinimal, TwoAnswersGiveAReadOnlySelectableSearchableList) {
    ui::test::Driver drv;
    // This test has no fixture, as it needs the bare host and list classes, and so registers the
    // dialog itself. The id may already be known from another test; the first registration then
    // stays in force, and it is the same template.
    static const bool registered = register_dialog(module(), &kTemplate);
    (void)registered;
    minimal_host host;
    CListControlOwnerData list(&host);
    const HWND dlg = drv.window({.dialog = kDialog, .module = module(), .proc = dialog_proc});
    const HWND hwnd = list.CreateInDialog(dlg, kPlace);
    ASSERT_TRUE(hwnd);
    list.AddColumnDLU("Name", 100);
    list.AddColumnDLU("URL", 100);
    list.ReloadData();
    SetFocus(hwnd);
    drv.pump();

    EXPECT_EQ(30u, list.GetItemCount());
    EXPECT_EQ(0u, list.QueryDragDropTypes()) << "no drag and drop";
    EXPECT_EQ(0u, list.GetItemGroup(3)) << "no groups";
    std::string name;
    list.acc_itemName(4, name);
    EXPECT_EQ("Echo 4", name) << "the item's name is its first column";
    EXPECT_FALSE(list.tableEdit_columnEditable(0)) << "no editing";

    // Rows select; Delete removes nothing and changes nothing.
    const RECT r = list.GetSubItemRect(2, 0);
    drv.mouse_move(hwnd, r.left + 5, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_TRUE(list.IsItemSelected(2));
    // The rectangle of the last row stands for the layout as a whole: had a row above it gone or
    // changed height, this one would have moved.
    const RECT before = list.GetItemRect(29);
    drv.key("Delete");
    EXPECT_EQ(30u, host.rows.size());
    EXPECT_TRUE(list.IsItemSelected(2));
    EXPECT_EQ(before, list.GetItemRect(29)) << "layout unchanged";

    // Type-to-find.
    drv.chr("m");
    drv.pump();
    EXPECT_EQ(12u, list.GetFocusItem()) << "Metro 12";

    // A disabled list grays every cell, whatever the host says.
    EXPECT_FALSE(list.IsSubItemGrayed(0, 0));
    EnableWindow(hwnd, FALSE);
    EXPECT_TRUE(list.IsSubItemGrayed(0, 0));
    EXPECT_TRUE(list.IsSubItemGrayed(29, 1));
    DestroyWindow(dlg);
}

TEST_F(OwnerData, AKeyTheHostTakesNeverReachesTheSelection) {
    make();
    click(at(3));
    // The host now claims key presses. They are still reported to it, which the recorded call
    // shows, but the list must not act on them, neither by moving the focus nor through the
    // character the key produces.
    host.keyDownAnswer = true;
    drv.key("Down");
    EXPECT_EQ(3u, list.GetFocusItem());
    EXPECT_TRUE(host.has("keydown " + std::to_string(VK_DOWN)));
    drv.key("M");
    EXPECT_EQ(3u, list.GetFocusItem()) << "no type-to-find from a key the host took";
    host.keyDownAnswer = false;
    drv.key("Down");
    EXPECT_EQ(4u, list.GetFocusItem()) << "refused keys go on to the list";
    drv.advance(2000);
    // The search runs on from the focus at row 4 and looks at the codec column as well. Row 5 has
    // codec index 5 % 4 = 1, MP3, and comes before "Metro 12", the next name with that letter.
    drv.key("M");
    EXPECT_EQ(5u, list.GetFocusItem()) << "Fresh 5 plays MP3";
}

// Each trigger, the host call it makes and how the list reacts.
TEST_F(OwnerDataSession, ListOperationsCallTheHost) {
    // One case of the table: arrange brings the list into its state, trigger does the one action
    // under test, call is the beginning of the host call expected from it, and check looks at the
    // list afterwards. arrange and check may be null and are then skipped.
    struct row {
        const char* name;
        std::function<void(rig&)> arrange;
        std::function<void(rig&)> trigger;
        const char* call;
        std::function<void(rig&)> check;
    };
    const std::vector<row> rows = {
        {"Delete, host agrees", [](rig& t) { t.click(t.at(1)), t.click(t.at(3), {VK_CONTROL}); },
         [](rig& t) { t.drv.key("Delete"); }, "remove 1 3",
         [](rig& t) {
             EXPECT_EQ(28u, t.list.GetItemCount());
             EXPECT_TRUE(t.selected().empty()) << "the removed items' selection is gone";
         }},
        {"Delete, host refuses",
         [](rig& t) {
             // Set on the host of this case's own rig, so the refusal does not carry over to later
             // cases.
             t.host.removeAnswer = false;
             t.click(t.at(1)), t.click(t.at(3), {VK_CONTROL});
         },
         [](rig& t) { t.drv.key("Delete"); }, "remove 1 3",
         [](rig& t) {
             EXPECT_EQ(30u, t.list.GetItemCount());
             EXPECT_EQ((std::vector<size_t>{1, 3}), t.selected());
         }},
        {"Ctrl+Shift+Down, host agrees", [](rig& t) { t.click(t.at(1)); },
         [](rig& t) { t.drv.key("Ctrl+Shift+Down"); },
         "reorder 0 2 1 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29",
         [](rig& t) {
             // Moving row 1 down by one gives the order 0 2 1 3 and so on, so old row 1 now stands
             // at position 2, and the selection has to name position 2 as well.
             EXPECT_EQ("Bravo 1", t.host.rows[2].name);
             EXPECT_EQ((std::vector<size_t>{2}), t.selected()) << "the selection follows the item";
         }},
        {"Ctrl+Shift+Down, host refuses",
         [](rig& t) {
             t.host.reorderAnswer = false;
             t.click(t.at(1));
         },
         [](rig& t) { t.drv.key("Ctrl+Shift+Down"); }, "reorder 0 2 1",
         [](rig& t) { EXPECT_EQ((std::vector<size_t>{1}), t.selected()); }},
        {"double click", nullptr,
         [](rig& t) {
             // Pressed by hand because click() waits 600 ms after each click, which would split
             // the pair into two single clicks.
             const POINT p = t.at(5);
             t.drv.mouse_move(t.hwnd, p.x, p.y);
             t.drv.mouse_down();
             t.drv.mouse_up();
             t.drv.mouse_down();
             t.drv.mouse_up();
             t.drv.pump();
         },
         "execute 5", nullptr},
        {"Enter", [](rig& t) { t.click(t.at(6)); }, [](rig& t) { t.drv.key("Enter"); }, "execute 6", nullptr},
        {"header click", nullptr,
         [](rig& t) {
             // The header's items line up with the columns below them.
             const RECT r = t.list.GetSubItemRect(0, 2);
             // The x coordinate comes from a cell of column 2 and is used in the header's own
             // client area, a few pixels below its top. This holds while the header and the cells
             // share their left edge and the list is not scrolled sideways.
             t.drv.mouse_move(t.list.GetHeaderCtrl(), (r.left + r.right) / 2, 5);
             t.drv.mouse_down();
             t.drv.mouse_up();
             t.drv.pump();
         },
         "header 2", nullptr},
        {"cell click", nullptr, [](rig& t) { t.click(t.at(4, 3)); }, "clicked 4 3", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh dialog, list and host for each case. The rig is destroyed at the end of the loop
        // body, so changed rows, refusals and selections do not reach the next case.
        rig t(session);
        t.make();
        if (r.arrange) r.arrange(t);
        // The clicks in arrange leave "clicked" entries of their own; clearing them here means
        // that a match below can come from the trigger alone.
        t.host.calls.clear();
        r.trigger(t);
        // On a mismatch the message shows the first call that did arrive, or says that there was
        // none.
        EXPECT_TRUE(t.host.has(r.call))
            << (t.host.calls.empty() ? std::string("no call") : t.host.calls.front());
        if (r.check) r.check(t);
    }
}

TEST_F(OwnerData, AnItemTheHostRefusesIsNeverSelected) {
    // Set before the list is made, so the answer is the same from the list's first question on.
    host.unselectable = {2};
    make();
    click(at(2));
    EXPECT_TRUE(selected().empty()) << "click";
    click(at(1));
    // The key moves on from row 1 to the refused row 2: the old selection is dropped and nothing
    // takes its place. The next key, with Shift, extends over row 2, which has to be left out of
    // the range.
    drv.key("Down");
    EXPECT_TRUE(selected().empty() || selected() == std::vector<size_t>{}) << "keys";
    EXPECT_FALSE(list.IsItemSelected(2));
    drv.key("Shift+Down");
    EXPECT_FALSE(list.IsItemSelected(2));
    drv.key("Ctrl+A");
    // All 30 rows less the refused one. The refusal is applied item by item, so it does not block
    // selecting the rest.
    EXPECT_EQ(29u, selected().size()) << "Ctrl+A";
    EXPECT_FALSE(list.IsItemSelected(2));
}

TEST_F(OwnerData, TheHostHearsOfEachRowBeforeItsTextIsDrawn) {
    make();
    // Making the list has painted it already. Clearing here and invalidating the whole window
    // below means that the entries come from one known repaint.
    host.textBefore.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    drv.pump();
    ASSERT_FALSE(host.textBefore.empty());
    EXPECT_TRUE(host.dcGiven);
    // Five rows are checked because the first ones are sure to be in view; how many more fit
    // depends on the row height.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NE(host.textBefore.end(), std::find(host.textBefore.begin(), host.textBefore.end(), i)) << i;
}

} // namespace

namespace {

// --- editing cells ---------------------------------------------------------------------------

// Editable columns 0 and 2, shown in the order 2, 0, 1: the walk goes
// codec, name, codec, name, ... row by row.
class OwnerDataEdit : public OwnerData {
protected:
    void SetUp() override {
        // The editable columns are set first; then the codec column moves to the front. MoveColumn
        // takes a column number and a target place, so (2, 0) turns 0 1 2 3 into 2 0 1 3. Column
        // numbers given to the edit functions stay those of the data: column 0 is still the name,
        // though it now stands second.
        host.editable = {0, 2};
        make();
        ASSERT_TRUE(list.MoveColumn(2, 0));
        drv.pump();
        ASSERT_EQ((std::vector<size_t>{2, 0, 1, 3}), list.GetColumnOrderArray());
    }
    // Keeps the calls that write a cell, in order, so clicks and key presses recorded along the
    // way do not disturb the comparison.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const auto& c : host.calls) {
            if (c.rfind("set ", 0) == 0) out.push_back(c);
        }
        return out;
    }
};

TEST_F(OwnerDataEdit, KeysWalkTheEditableCellsInDisplayOrder) {
    // A case starts an editor at item and column, sends the keys and gives the writes expected.
    // nextItem and nextColumn are compared just when active is true; in the other cases their
    // zeros mean nothing.
    struct row {
        const char* name;
        size_t item, column;
        std::function<void(ui::test::Driver&)> keys;
        std::vector<std::string> writes;
        bool active; // an editor is open afterwards
        size_t nextItem, nextColumn;
    };
    const std::vector<row> rows = {
        {"Escape after typing",
         0,
         0,
         [](ui::test::Driver& d) {
             // The typed text must be discarded: Escape ends a text editor without a write, unlike
             // the drop-down, which has a test of its own.
             d.chr("X");
             d.pump();
             d.key("Escape");
         },
         {},
         false,
         0,
         0},
        {"Tab unchanged", 0, 0, [](ui::test::Driver& d) { d.key("Tab"); }, {}, true, 1, 2},
        {"Tab after a change",
         0,
         0,
         [](ui::test::Driver& d) {
             // The write is "Y" alone rather than the old name with a letter added, so the editor
             // opens with its whole text selected and typing replaces it. Column 0 is the last
             // editable one in display order, so Tab goes on to the codec of row 1. The new name
             // stays in the host for the later cases.
             d.chr("Y");
             d.pump();
             d.key("Tab");
         },
         {"set 0 0 Y"},
         true,
         1,
         2},
        {"Tab from the first in display order",
         3,
         2,
         [](ui::test::Driver& d) { d.key("Tab"); },
         {},
         true,
         3,
         0},
        {"Shift+Tab from the first of row 0",
         0,
         2,
         [](ui::test::Driver& d) { d.key("Shift+Tab"); },
         {},
         false,
         0,
         0},
        {"Shift+Tab wraps to the row above",
         4,
         2,
         [](ui::test::Driver& d) { d.key("Shift+Tab"); },
         {},
         true,
         3,
         0},
        {"Tab on the last of the last row",
         29,
         0,
         [](ui::test::Driver& d) { d.key("Tab"); },
         {},
         false,
         0,
         0},
        {"Enter goes one row down", 5, 0, [](ui::test::Driver& d) { d.key("Enter"); }, {}, true, 6, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // One list serves all cases, so both records are emptied before each start; otherwise a
        // write or an end from the case before would be counted again.
        host.calls.clear();
        list.done.clear();
        ASSERT_TRUE(list.tableEdit_start(r.item, r.column));
        drv.pump();
        r.keys(drv);
        drv.pump();
        EXPECT_EQ(r.writes, writes());
        EXPECT_EQ(r.active, list.tableEdit_isActive());
        if (r.active) {
            EXPECT_EQ(r.nextItem, list.tableEdit_item());
            EXPECT_EQ(r.nextColumn, list.tableEdit_subItem());
            // Moving to the next cell is part of the same session, so its end is not yet reported.
            // The abort after it closes the editor without writing, which leaves no open editor
            // for the next case.
            EXPECT_TRUE(list.done.empty());
            list.tableEdit_abort(false);
            drv.pump();
        } else {
            EXPECT_EQ(std::vector<std::string>{"done"}, list.done);
        }
    }
    // Checked once after the whole walk: each editor opened on the way, including those replaced
    // by Tab or Enter, must have been closed.
    EXPECT_EQ(0u, InPlaceEdit::detail::open_editors());
}

TEST_F(OwnerDataEdit, ADropDownWritesTheChoiceEvenWhenEndedWithEscape) {
    list.dropDownCodec = true;
    const HWND combo = list.tableEdit_start(1, 2);
    ASSERT_TRUE(combo);
    drv.pump();
    EXPECT_EQ(1, SendMessage(combo, CB_GETCURSEL, 0, 0)) << "opens on the cell's value, MP3";
    // Setting the selection by message sends the parent no change notification, so the write
    // expected below cannot depend on one; the choice has to be picked up when the editor ends.
    SendMessage(combo, CB_SETCURSEL, 2, 0); // FLAC
    drv.key("Escape");
    drv.pump();
    EXPECT_FALSE(list.tableEdit_isActive());
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("set 1 2 FLAC", writes()[0]);
    EXPECT_EQ(std::vector<std::string>{"done"}, list.done);
}

TEST_F(OwnerDataEdit, ACellOfThreeLinesGetsAnEditorThreeRowsTall) {
    // Must be set before the editor opens, as the list learns the number of lines together with
    // the text.
    host.lines = 3;
    const HWND editor = list.tableEdit_start(1, 0);
    ASSERT_TRUE(editor);
    RECT r;
    GetWindowRect(editor, &r);
    const RECT cell = list.GetSubItemRect(1, 0);
    // The editor's rectangle is in screen and the cell's in client coordinates; heights alone are
    // compared, and those do not depend on the origin.
    EXPECT_EQ(3 * (cell.bottom - cell.top), r.bottom - r.top);
    list.tableEdit_abort(false);
}

TEST_F(OwnerDataEdit, AWalkThatNoCellAcceptsEnds) {
    host.refuseEdits = true;
    // The start succeeds although the host refuses cells, so the refusal affects where Tab can go,
    // not an explicit start.
    ASSERT_TRUE(list.tableEdit_start(0, 0));
    drv.key("Tab");
    EXPECT_FALSE(list.tableEdit_isActive());
    EXPECT_EQ(std::vector<std::string>{"done"}, list.done);
    // Two editable columns in 30 rows make 60 cells at most. The limit shows that the walk gives
    // up at the end of the list rather than going round for ever.
    EXPECT_LE(host.acceptsAsked, 2 * 30) << "each cell asked at most once";
}

TEST_F(OwnerDataEdit, NoEditableColumnNeverMoves) {
    host.editable.clear();
    // tableEdit_step takes the present cell in these two variables and writes the next one back
    // into them; the result says whether there was one. With no editable column there is nowhere
    // to go from any cell.
    size_t item = 0, column = 0;
    EXPECT_FALSE(list.tableEdit_step(item, column, InPlaceEdit::endNext));
    // One editable column exists now, but the walk starts from column 0, which is not part of it.
    // The step fails rather than looking for the nearest editable cell.
    host.editable = {2};
    column = 0; // not editable itself
    EXPECT_FALSE(list.tableEdit_step(item, column, InPlaceEdit::endNext));
}

TEST_F(OwnerDataEdit, TabFollowsTheColumnsAfterTheUserReordersThem) {
    // In the order 2 0 1 3 the codec comes first, so the step from it stays in row 0 and goes to
    // the name.
    size_t item = 0, column = 2;
    ASSERT_TRUE(list.tableEdit_step(item, column, InPlaceEdit::endNext));
    EXPECT_EQ(0u, item);
    EXPECT_EQ(0u, column);
    // The user drags "Codec" to the end: now name, URL, bit rate, codec.
    ASSERT_TRUE(list.MoveColumn(2, 3));
    // The step before has overwritten both variables, so the start cell is set again. In the new
    // order 0 1 3 2 the codec is the last editable column, and the same step now goes to the name
    // in row 1.
    item = 0, column = 2;
    ASSERT_TRUE(list.tableEdit_step(item, column, InPlaceEdit::endNext));
    EXPECT_EQ(1u, item);
    EXPECT_EQ(0u, column);
}

TEST_F(OwnerDataEdit, AbortWritesTheTextUnlessReadOnlyAndTheLateEndDoesNothing) {
    ASSERT_TRUE(list.tableEdit_start(0, 0));
    drv.chr("Z");
    drv.pump();
    // With true the abort writes the text at once, before the editor window has had its say. When
    // the editor then reports its own end through the message loop, the list must recognise a
    // session already finished; otherwise the write and the end would be recorded twice.
    list.tableEdit_abort(true);
    drv.pump();
    EXPECT_EQ(std::vector<std::string>{"set 0 0 Z"}, writes());
    EXPECT_EQ(std::vector<std::string>{"done"}, list.done);
    // Once the editor has gone, the keyboard focus must be back on the list, or the arrow keys
    // would stop working there.
    EXPECT_EQ(hwnd, GetFocus());
    drv.pump();
    EXPECT_EQ(1u, writes().size()) << "the editor's own end came later and did nothing";
    EXPECT_EQ(1u, list.done.size());

    host.calls.clear();
    // The flag comes from the host's answer for the cell, and the abort with true must respect it
    // although it asks for a write.
    host.editFlags = InPlaceEdit::editFlagReadOnly;
    ASSERT_TRUE(list.tableEdit_start(1, 0));
    list.tableEdit_abort(true);
    drv.pump();
    EXPECT_TRUE(writes().empty()) << "read-only cell";
}

TEST_F(OwnerDataEdit, TheEditorTakesTheListsColoursDarkInDarkMode) {
    const HWND edit = list.tableEdit_start(0, 0);
    ASSERT_TRUE(edit);
    // WM_CTLCOLOREDIT passes a device context that the handler sets colours on. Sending it by hand
    // with the editor's own context makes the result readable through GetTextColor and GetBkColor,
    // without comparing pixels.
    HDC dc = GetDC(edit);
    SendMessage(hwnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), GetTextColor(dc));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBkColor(dc));
    // Switches the list to dark while the editor is open. The same context is sent again, so its
    // colours have to be overwritten with the dark ones; comparing with the system colour as well
    // proves that the list's own colour really differs.
    SendMessage(hwnd, dark_mode_message_id(), 1, 0);
    SendMessage(hwnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(list.GetSysColorHook(COLOR_WINDOW), GetBkColor(dc));
    EXPECT_NE(GetSysColor(COLOR_WINDOW), GetBkColor(dc)) << "dark";
    EXPECT_EQ(list.GetSysColorHook(COLOR_WINDOWTEXT), GetTextColor(dc));
    // The context belongs to the editor window, so it is given back before the abort closes that
    // window.
    ReleaseDC(edit, dc);
    list.tableEdit_abort(false);
    drv.pump();
    // And a new editor knows it is dark.
    EXPECT_TRUE(list.tableEdit_darkMode());
}

} // namespace

namespace {

// --- drag and drop ---------------------------------------------------------------------------

class OwnerDataDrag : public OwnerData {
protected:
    // The client point in the gap before the item (the top third of its row).
    POINT gap_before(size_t item) {
        // Two pixels below the row's top, well inside the part that means the gap above. The gap
        // after item n is therefore reached as gap_before(n + 1).
        const RECT r = list.GetItemRect(item);
        return POINT{(r.left + r.right) / 2, r.top + 2};
    }
    void select(std::initializer_list<size_t> items) {
        // The first click is a plain one and replaces whatever was selected before; the others
        // hold Ctrl and add to it. The call can thus be repeated in a loop without clearing the
        // selection first.
        bool first = true;
        for (size_t i : items) {
            if (first)
                click(at(i));
            else
                click(at(i), {VK_CONTROL});
            first = false;
        }
    }
    // Picks out the reorder calls, as selecting the items first has left click entries in the
    // record.
    std::vector<std::string> reorders() {
        std::vector<std::string> out;
        for (const auto& c : host.calls) {
            if (c.rfind("reorder", 0) == 0) out.push_back(c);
        }
        return out;
    }
    // Presses on the item and moves past the threshold towards the client
    // point; the drag then waits, and idle runs (once) with the drag under way.
    void drag_and_wait(size_t item, POINT to, std::function<void()> idle) {
        // The hook can be called many times while the drag waits, but the caller's checks and
        // button release must happen once. The flag also proves afterwards that a drag started at
        // all, since without one the hook would not run.
        bool ran = false;
        detail::set_drag_idle_hook([&] {
            if (ran) return;
            ran = true;
            idle();
        });
        const POINT from = at(item);
        drv.mouse_move(hwnd, from.x, from.y);
        drv.mouse_down();
        // Eight pixels in both directions exceed the usual drag threshold of four, so this move
        // turns the press into a drag. The button stays down when the function returns unless idle
        // releases it, so the caller has to see to the release.
        drv.mouse_move(hwnd, from.x + 8, from.y + 8);
        drv.mouse_move(hwnd, (from.x + to.x) / 2, (from.y + to.y) / 2);
        drv.mouse_move(hwnd, to.x, to.y);
        drv.pump();
        // Removed before ran and idle go out of scope, as the hook refers to both.
        detail::set_drag_idle_hook(nullptr);
        EXPECT_TRUE(ran);
    }
};

TEST_F(OwnerDataDrag, DroppingTheSelectionInAGapMovesItThere) {
    host.canReorder = true;
    make(10);
    select({2, 5});
    drv.drag(hwnd, at(2), hwnd, gap_before(8));
    // The eight unmoved rows keep their order: 0 1 3 4 6 7 come before the gap, then 2 and 5, then
    // 8 and 9. The moved rows end at 6 and 7 rather than 8 and 9, because two rows above the gap
    // have left their places.
    EXPECT_EQ(std::vector<std::string>{"reorder 0 1 3 4 6 7 2 5 8 9"}, reorders());
    EXPECT_EQ("Cosmos 2", host.rows[6].name);
    EXPECT_EQ("Fresh 5", host.rows[7].name);
    EXPECT_EQ((std::vector<size_t>{6, 7}), selected()) << "the selection moved with the items";
    EXPECT_EQ(CListControlImpl::npos, list.GetDropMark());
    EXPECT_FALSE(list.IsDragScrollActive());
}

TEST_F(OwnerDataDrag, ReorderDragsThatChangeNothing) {
    host.canReorder = true;
    make(10);
    // A plain window with no drop target of its own, for a release outside the list.
    const HWND other = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 1200, 600, 200, 200, nullptr,
                                      nullptr, nullptr, nullptr);
    struct row {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<row> rows = {
        {"dropped where it is", [&] { drv.drag(hwnd, at(2), hwnd, gap_before(3)); }},
        {"released outside the list",
         [&] {
             drv.drag(hwnd, at(2), other, POINT{50, 50});
         }},
        {"Escape",
         [&] {
             // Escape is pressed while the drag waits and the button is still down; the release
             // after it must then find no drag to finish.
             drag_and_wait(2, gap_before(8), [&] {
                 drv.key_down(VK_ESCAPE);
                 drv.key_up(VK_ESCAPE);
             });
             drv.mouse_up();
             drv.pump();
         }},
        {"the right button on a reorder-only list",
         [&] { list.OnBeginDrag(list.ClientToContent(at(2)), true); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Selects item 2 afresh for each case, because a drag or a cancelled one may have altered
        // the selection; the click it records is cleared right after.
        select({2});
        host.calls.clear();
        r.act();
        EXPECT_TRUE(reorders().empty());
        EXPECT_EQ("Cosmos 2", host.rows[2].name);
        EXPECT_EQ(CListControlImpl::npos, list.GetDropMark());
        // Lets the double-click time pass, so that the press in the next case does not pair up
        // with the last one of this case.
        drv.advance(600);
    }
    DestroyWindow(other);
}

TEST_F(OwnerDataDrag, TheDropMarkIsAThickLineWithTicksDuringTheDrag) {
    host.canReorder = true;
    make(10);
    select({2});
    const RECT last = list.GetSubItemRect(7, 3);
    const int y = last.bottom; // the gap before item 8
    // The right edge of the content in client coordinates, where the tick of the mark stands. The
    // line itself is probed ten pixels further left, clear of the tick.
    const int x1 = list.ContentToClient(POINT{list.GetContentWidth() - 1, 0}).x;
    const COLORREF ink = list.GetSysColorHook(COLOR_WINDOWTEXT);
    auto shown = [&](int x, int yy) { return shown_pixel(drv, dlg, hwnd, x, yy); };
    const int x = x1 - 10;
    drag_and_wait(2, gap_before(8), [&] {
        // The mark names the item below the gap, so the gap between rows 7 and 8 is 8.
        EXPECT_EQ(8u, list.GetDropMark());
        drv.snapshot(dlg, "OwnerDataDrag-mark");
        // The line covers three pixels, from y - 1 to y + 1, and is gone three pixels away. The
        // ticks at the edge reach four pixels up and down, where the line's own column shows no
        // ink.
        for (int dy = -1; dy <= 1; ++dy)
            EXPECT_EQ(ink, shown(x, y + dy)) << "line at " << dy;
        EXPECT_NE(ink, shown(x, y - 3));
        EXPECT_NE(ink, shown(x, y + 3));
        EXPECT_EQ(ink, shown(x1, y - 4)) << "tick";
        EXPECT_EQ(ink, shown(x1, y + 4)) << "tick";
        EXPECT_NE(ink, shown(x, y - 4));
        // Releases the button from inside the drag, which ends it as a normal drop; the single
        // reorder counted at the end comes from here.
        drv.mouse_up();
    });
    drv.pump();
    EXPECT_EQ(CListControlImpl::npos, list.GetDropMark());
    EXPECT_NE(ink, shown(x, y)) << "gone after the drag";
    EXPECT_EQ(1u, reorders().size());
}

TEST_F(OwnerDataDrag, ADragOutGivesTheHostsDataAndReportsTheEffect) {
    host.dragTypes = 2;
    make();
    const HWND other = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 1200, 600, 200, 200, nullptr,
                                      nullptr, nullptr, nullptr);
    auto target = com_ptr<copy_target>::attach(copy_target::create());
    // A target has to be registered for the window before OLE can offer it data. It is revoked
    // again before the window is destroyed.
    ASSERT_EQ(S_OK, RegisterDragDrop(other, target.get()));
    select({3});
    host.calls.clear();
    drv.drag(hwnd, at(3), other, POINT{50, 50});
    // The list's own target is asked first, as the pointer leaves it.
    EXPECT_EQ((std::vector<std::string>{"make data", "accept", "succeeded 1"}), host.calls);
    ASSERT_TRUE(target->received);
    // QueryGetData just asks whether the format is there and fetches nothing, so no storage medium
    // has to be released.
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(S_OK, target->received->QueryGetData(&text));

    // Without data of the host's, an empty data object travels.
    host.giveData = false;
    // The same drag again with the record and the target's data emptied, so what is checked below
    // must come from the second drag.
    host.calls.clear();
    target->received.reset();
    drv.advance(600);
    drv.drag(hwnd, at(3), other, POINT{50, 50});
    // The list's own target is asked first, as the pointer leaves it.
    EXPECT_EQ((std::vector<std::string>{"make data", "accept", "succeeded 1"}), host.calls);
    ASSERT_TRUE(target->received);
    // The object arrives but has no text, so a host without data does not stop the drag itself.
    EXPECT_NE(S_OK, target->received->QueryGetData(&text));
    RevokeDragDrop(other);
    DestroyWindow(other);
}

TEST_F(OwnerDataDrag, DataFromOutsideIsOfferedAndDroppedWithTheScreenPoint) {
    host.dragTypes = 2;
    // The host has to answer with an effect for the drop to go through; with its default of none,
    // it would be asked and then left alone.
    host.acceptEffect = DROPEFFECT_COPY;
    make();
    auto data = com_ptr<memory_data_object>::attach(memory_data_object::create());
    data->set_text("http://radio.test/new");
    const POINT p = at(4);
    EXPECT_EQ(DROPEFFECT_COPY, drv.drop_from_outside(hwnd, p, data.get(), DROPEFFECT_COPY));
    EXPECT_EQ((std::vector<std::string>{"accept", "drop"}), host.calls);
    // The very object from outside reaches the host, not a wrapper around it.
    EXPECT_EQ(static_cast<IDataObject*>(data.get()), host.dropped.get());
    // p is in the list's client coordinates and the host is told screen coordinates, so the
    // expected point is converted first.
    POINT screen = p;
    ClientToScreen(hwnd, &screen);
    EXPECT_EQ(screen.x, host.droppedAt.x);
    EXPECT_EQ(screen.y, host.droppedAt.y);
    EXPECT_EQ(CListControlImpl::npos, list.GetDropMark());
}

TEST_F(OwnerDataDrag, AnAnswerWithDropOnItemFramesTheItemUnderThePointer) {
    host.dragTypes = 2;
    host.acceptEffect = DROPEFFECT_COPY;
    list.dropOnItem = true;
    // Six rows leave empty space below the last one, which the test needs to point at later.
    make(6);
    // The target's methods are called directly, in the order OLE uses: enter, over, leave. This
    // allows the list to be checked between the steps of a drag.
    IDropTarget* target = list.OwnTarget();
    ASSERT_TRUE(target);
    auto data = com_ptr<memory_data_object>::attach(memory_data_object::create());
    auto screen = [&](POINT p) {
        ClientToScreen(hwnd, &p);
        return POINTL{p.x, p.y};
    };
    // An in and out value: it goes in as the effects the source allows and comes back as the one
    // chosen.
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(S_OK, target->DragEnter(data.get(), 0, screen(at(4)), &effect));
    EXPECT_EQ(DROPEFFECT_COPY, effect);
    ASSERT_EQ(S_OK, target->DragOver(0, screen(at(4)), &effect));
    EXPECT_EQ(4u, list.GetDropMark());
    EXPECT_TRUE(list.IsDropMarkOnItem());
    const RECT r = list.GetItemRect(4);
    const COLORREF ink = list.GetSysColorHook(COLOR_WINDOWTEXT);
    EXPECT_EQ(ink, shown_pixel(drv, dlg, hwnd, (r.left + r.right) / 2, r.top)) << "frame top";
    EXPECT_EQ(ink, shown_pixel(drv, dlg, hwnd, r.left, (r.top + r.bottom) / 2)) << "frame left";
    const RECT lastRow = list.GetItemRect(5);
    // Twenty pixels below the last row there is no item to frame, so the mark goes, while the drag
    // is still active over the list and scrolling stays ready until the leave.
    ASSERT_EQ(S_OK, target->DragOver(0, screen(POINT{40, lastRow.bottom + 20}), &effect));
    EXPECT_EQ(CListControlImpl::npos, list.GetDropMark()) << "below the last row";
    EXPECT_TRUE(list.IsDragScrollActive());
    ASSERT_EQ(S_OK, target->DragLeave());
    EXPECT_FALSE(list.IsDragScrollActive());
}

TEST_F(OwnerDataDrag, TheListScrollsFasterNearerItsEdge) {
    make(30);
    // Starts away from the top, so that a step upwards has room; at the origin it would come out
    // as 0 and prove nothing.
    list.ScrollTo(POINT{0, 150});
    drv.pump();
    const RECT area = list.GetItemsArea();
    // The scroll zone is two rows high but at most a quarter of the items area, so in a low list
    // the top and bottom zones cannot meet. With rows of 16 pixels and an area of 200 it is
    // min(32, 50) = 32.
    const int zone = std::min(2 * list.GetItemHeight(), (area.bottom - area.top) / 4);
    // Returns how far one step moves the origin, negative for up. DragScrollStep takes no point,
    // so the pointer is placed first, and the scroll position is reset each time so that the steps
    // can be compared.
    auto step_at = [&](int y) {
        list.ScrollTo(POINT{0, 150});
        drv.mouse_move(hwnd, 40, y);
        drv.pump();
        const int before = list.GetOrigin().y;
        list.DragScrollStep();
        return list.GetOrigin().y - before;
    };
    // One pixel inside the edge against four pixels before the inner end of the zone. Both values
    // are negative, so the faster one at the edge is the smaller number.
    const int edge = step_at(area.top + 1);
    const int inner = step_at(area.top + zone - 4);
    EXPECT_LT(edge, inner) << "both scroll up";
    EXPECT_LT(inner, 0);
    EXPECT_EQ(0, step_at(area.top - 2)) << "over the header, outside the items area";
    EXPECT_EQ(0, step_at((area.top + area.bottom) / 2));
    EXPECT_GT(step_at(area.bottom - 1), 0) << "down near the bottom";
}

TEST_F(OwnerDataDrag, WithBothTypesAReleaseOverTheListReordersWithoutADrop) {
    host.canReorder = true;
    host.dragTypes = 2;
    host.acceptEffect = DROPEFFECT_COPY;
    make(10);
    select({2, 5});
    host.calls.clear();
    drv.drag(hwnd, at(2), hwnd, gap_before(8));
    // The data object is made because the drag could still leave the list. As it ends over the
    // list itself, the release is taken as a reorder, and neither "drop" nor "succeeded" is
    // recorded.
    EXPECT_EQ((std::vector<std::string>{"make data", "reorder 0 1 3 4 6 7 2 5 8 9"}), host.calls);
}

TEST_F(OwnerDataDrag, AListWithATargetOfItsOwnCannotRunAReorderDrag) {
    host.canReorder = true;
    make(10);
    auto mine = com_ptr<copy_target>::attach(copy_target::create());
    // OLE allows one target for a window, so this success shows that a list with reordering alone
    // has no target registered while no drag is running.
    ASSERT_EQ(S_OK, RegisterDragDrop(hwnd, mine.get()));
    select({2});
    POINT drop{0, 0};
    // The reorder drag needs the window's target for itself. With a foreign one in place it
    // reports failure, and the mouse drag after it must leave the order alone too.
    EXPECT_FALSE(list.RunReorderDragDrop(at(2), drop));
    drv.drag(hwnd, at(2), hwnd, gap_before(8));
    EXPECT_TRUE(reorders().empty());
    RevokeDragDrop(hwnd);
}

} // namespace

namespace {

// --- the accessible object -------------------------------------------------------------------

std::string name_of(IAccessible* a, LONG id) {
    // Child id 0 means the list itself, and ids from 1 on mean its children. The status is checked
    // here so that callers can compare the text alone.
    std::string s;
    EXPECT_EQ(S_OK, a->get_accName(child_variant(id), &s));
    return s;
}

// Takes the getter as a member pointer, because role and state share one signature. Both the
// status and the number type are checked before the value is read.
LONG long_of(HRESULT (IAccessible::*member)(VARIANT, VARIANT*), IAccessible* a, LONG id) {
    VARIANT v;
    EXPECT_EQ(S_OK, (a->*member)(child_variant(id), &v));
    EXPECT_EQ(VT_I4, v.vt);
    return v.lVal;
}

// Lists on the pages of a dialog: each named by its label, and one on a
// page not shown does not read as showing.
constexpr DialogItem kLabelledItems[] = {
    {kOther, "Static", "&Tracks:", 7, 7, 60, 8, WS_VISIBLE | SS_LEFT},
    {kPlace, "Edit", "", 7, 20, 260, 130, WS_VISIBLE | WS_TABSTOP},
};
constexpr DialogTemplate kLabelledTemplate{.id = kDialog + 1,
                                           .cx = 274,
                                           .cy = 160,
                                           .style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                           .caption = "Labelled",
                                           .point_size = 9,
                                           .items = kLabelledItems};

TEST_F(OwnerDataSession, AListIsNamedByItsLabelAndHiddenWithItsPage) {
    static const bool registered = register_dialog(module(), &kLabelledTemplate);
    (void)registered;
    station_host host;
    host.rows = make_stations(3);
    station_list list{&host};
    list.checks.assign(3, false);
    const HWND dlg = session.window({.dialog = kDialog + 1, .module = module(), .proc = dialog_proc});
    const HWND hwnd = list.CreateInDialog(dlg, kPlace);
    ASSERT_TRUE(hwnd);
    add_station_columns(list);
    session.pump();
    void* p = nullptr;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, &p));
    com_ptr<IAccessible> a = com_ptr<IAccessible>::attach(static_cast<IAccessible*>(p));
    // The name is the text of the static control that stands before the list in the template, with
    // the mnemonic mark removed.
    EXPECT_EQ("Tracks:", name_of(a.get(), 0));
    EXPECT_FALSE(long_of(&IAccessible::get_accState, a.get(), 0) & STATE_SYSTEM_INVISIBLE);
    // Its first row and its column header (the first child after the rows).
    EXPECT_FALSE(long_of(&IAccessible::get_accState, a.get(), 1) & STATE_SYSTEM_OFFSCREEN);
    // With three rows, ids 1 to 3 are the rows and 4 is the column header.
    EXPECT_FALSE(long_of(&IAccessible::get_accState, a.get(), 4) & STATE_SYSTEM_OFFSCREEN);
    // Hides the dialog, not the list. The list window keeps its own visible style, so the states
    // below have to take the parent into account.
    ShowWindow(dlg, SW_HIDE);
    EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), 0) & STATE_SYSTEM_INVISIBLE);
    EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), 0) & STATE_SYSTEM_OFFSCREEN);
    // What a hidden list holds is hidden with it.
    for (LONG child : {1, 4}) {
        SCOPED_TRACE(child);
        EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), child) & STATE_SYSTEM_INVISIBLE);
        EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), child) & STATE_SYSTEM_OFFSCREEN);
    }
    DestroyWindow(dlg);
}

// While open, the editor is the list's last child: its window, holding the
// edit box or drop-down named after its cell (the row's name beside it, the
// column's title in the first column); closed, the child is gone.
TEST_F(OwnerDataEdit, TheOpenEditorIsTheListsLastChildNamedAfterItsCell) {
    list.dropDownCodec = true;
    com_ptr<IAccessible> a = object();
    ASSERT_TRUE(a);
    LONG closed = 0;
    // The count with no editor open is the base for the rest: the editor must add exactly one
    // child, and its id is therefore the new count.
    ASSERT_EQ(S_OK, a->get_accChildCount(&closed));
    const struct {
        size_t item, column;
        const char* name;
        LONG role;
    } cells[] = {{1, 0, "Name", ROLE_SYSTEM_TEXT}, {1, 2, "Bravo 1", ROLE_SYSTEM_COMBOBOX}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        const HWND editor = list.tableEdit_start(c.item, c.column);
        ASSERT_TRUE(editor);
        drv.pump();
        LONG open = 0;
        ASSERT_EQ(S_OK, a->get_accChildCount(&open));
        ASSERT_EQ(closed + 1, open);
        com_ptr<IAccessible> frame;
        ASSERT_EQ(S_OK, a->get_accChild(child_variant(open), frame.put()));
        ASSERT_TRUE(frame);
        HWND frameWindow = nullptr;
        ASSERT_EQ(S_OK, WindowFromAccessibleObject(frame.get(), &frameWindow));
        // Two windows are involved: the list's new child is the parent window around the edit
        // control, and the control itself is the first child within that.
        EXPECT_EQ(GetParent(editor), frameWindow);
        com_ptr<IAccessible> inside;
        ASSERT_EQ(S_OK, frame->get_accChild(child_variant(1), inside.put()));
        ASSERT_TRUE(inside);
        HWND insideWindow = nullptr;
        ASSERT_EQ(S_OK, WindowFromAccessibleObject(inside.get(), &insideWindow));
        EXPECT_EQ(editor, insideWindow);
        EXPECT_EQ(c.name, name_of(inside.get(), 0));
        EXPECT_EQ(c.role, long_of(&IAccessible::get_accRole, inside.get(), 0));
        list.tableEdit_abort(false);
        drv.pump();
        LONG after = 0;
        ASSERT_EQ(S_OK, a->get_accChildCount(&after));
        EXPECT_EQ(closed, after);
    }
}

TEST_F(OwnerData, TheAccessibleObjectShowsItemsTheHeaderAndGroupHeaders) {
    list.checkColumn = true;
    make();
    // Written straight into the vector, with no event raised; the object has to read the state
    // when asked.
    list.checks[3] = true;
    com_ptr<IAccessible> a = object();
    ASSERT_TRUE(a);
    EXPECT_EQ("List Control", name_of(a.get(), 0));
    LONG count = 0;
    ASSERT_EQ(S_OK, a->get_accChildCount(&count));
    // The 30 rows, the header window, and one place for each row's possible group header. These
    // places count even while there are no groups, so ids do not shift when grouping is switched
    // on. Id 61 is the last.
    EXPECT_EQ(30 + 1 + 30, count);
    EXPECT_EQ(ROLE_SYSTEM_LIST, long_of(&IAccessible::get_accRole, a.get(), 0));
    EXPECT_EQ("Delta 3", name_of(a.get(), 4));
    EXPECT_EQ(ROLE_SYSTEM_CHECKBUTTON, long_of(&IAccessible::get_accRole, a.get(), 4));
    EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), 4) & STATE_SYSTEM_CHECKED);
    EXPECT_FALSE(long_of(&IAccessible::get_accState, a.get(), 5) & STATE_SYSTEM_CHECKED);
    // Id 30 is row 29, which a list of this height does not show before scrolling.
    EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), 30) & STATE_SYSTEM_OFFSCREEN) << "scrolled away";

    std::string d;
    ASSERT_EQ(S_OK, a->get_accDescription(child_variant(1), &d));
    // The description joins the columns after the first as title and text. The name is missing
    // because it is already the child's name.
    EXPECT_EQ("Codec: AAC; Bit rate: 128", d) << "the link column is left out";

    // Extra child 0, id 31, is the header window.
    EXPECT_EQ("Columns Header", name_of(a.get(), 31));
    EXPECT_EQ(ROLE_SYSTEM_WINDOW, long_of(&IAccessible::get_accRole, a.get(), 31));
    IAccessible* header = nullptr;
    ASSERT_EQ(S_OK, a->get_accChild(child_variant(31), &header));
    ASSERT_TRUE(header);
    // The raw pointer received from get_accChild carries a reference that has to be given back
    // here.
    header->Release();
    IAccessible* simple = nullptr;
    EXPECT_EQ(S_FALSE, a->get_accChild(child_variant(4), &simple)) << "items are simple elements";
    EXPECT_EQ(E_INVALIDARG, a->get_accName(child_variant(62), &d)) << "beyond the children";

    // A group header is extra child item + 1.
    host.groups = true;
    list.ReloadData();
    drv.pump();
    EXPECT_EQ("A", name_of(a.get(), 31 + 1));
    EXPECT_EQ(ROLE_SYSTEM_GROUPING, long_of(&IAccessible::get_accRole, a.get(), 32));
}

TEST_F(OwnerData, SelectionNavigationHitTestAndActionsThroughTheObject) {
    make();
    com_ptr<IAccessible> a = object();
    VARIANT v;
    ASSERT_EQ(S_OK, a->get_accSelection(&v));
    EXPECT_EQ(VT_EMPTY, v.vt);
    click(at(3));
    ASSERT_EQ(S_OK, a->get_accSelection(&v));
    EXPECT_EQ(VT_I4, v.vt) << "one item: its id, no enumerator";
    EXPECT_EQ(4, v.lVal);

    click(at(5), {VK_CONTROL});
    click(at(7), {VK_CONTROL});
    ASSERT_EQ(S_OK, a->get_accSelection(&v));
    ASSERT_EQ(VT_UNKNOWN, v.vt);
    IEnumVARIANT* e = nullptr;
    // The enumerator gets its own reference through QueryInterface first; VariantClear then
    // releases the one in the variant, and e stays valid.
    ASSERT_EQ(S_OK, v.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)));
    VariantClear(&v);
    VARIANT got[3];
    ULONG fetched = 0;
    EXPECT_EQ(S_OK, e->Next(2, got, &fetched));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(4, got[0].lVal);
    EXPECT_EQ(6, got[1].lVal);
    IEnumVARIANT* clone = nullptr;
    // Cloned with two of the three ids taken. The original then reads on, so the clone finding id
    // 8 again shows that the two positions are separate.
    ASSERT_EQ(S_OK, e->Clone(&clone));
    // Three are asked for and one is left: the result is S_FALSE, fetched is 1, and the unused
    // places are set to empty rather than keeping the old ids.
    EXPECT_EQ(S_FALSE, e->Next(3, got, &fetched)) << "only one left";
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(8, got[0].lVal);
    EXPECT_EQ(VT_EMPTY, got[1].vt);
    EXPECT_EQ(S_OK, clone->Next(1, got, &fetched)) << "the clone kept the position";
    EXPECT_EQ(8, got[0].lVal);
    EXPECT_EQ(S_OK, e->Reset());
    // After the reset, two of three are skipped. Skipping five more runs past the end and is
    // reported with S_FALSE, not as an error.
    EXPECT_EQ(S_OK, e->Skip(2));
    EXPECT_EQ(S_FALSE, e->Skip(5));
    EXPECT_EQ(E_INVALIDARG, e->Next(1, nullptr, &fetched));
    clone->Release();
    e->Release();

    ASSERT_EQ(S_FALSE, a->accNavigate(NAVDIR_NEXT, child_variant(30), &v));
    EXPECT_EQ(VT_EMPTY, v.vt);
    EXPECT_EQ(S_FALSE, a->accNavigate(NAVDIR_PREVIOUS, child_variant(1), &v));
    ASSERT_EQ(S_OK, a->accNavigate(NAVDIR_NEXT, child_variant(1), &v));
    EXPECT_EQ(2, v.lVal);
    ASSERT_EQ(S_OK, a->accNavigate(NAVDIR_LASTCHILD, VARIANT{}, &v));
    EXPECT_EQ(30, v.lVal);

    // Taking the selection and adding to it contradict each other, so the combination is an
    // argument error and changes nothing. The list itself, id 0, can take the focus but not be
    // selected.
    EXPECT_EQ(E_INVALIDARG, a->accSelect(SELFLAG_TAKESELECTION | SELFLAG_ADDSELECTION, child_variant(2)));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, a->accSelect(SELFLAG_TAKESELECTION, child_variant(0)));
    EXPECT_EQ(S_OK, a->accSelect(SELFLAG_TAKEFOCUS, child_variant(0)));
    EXPECT_EQ(S_OK, a->accSelect(SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS, child_variant(10)));
    EXPECT_EQ((std::vector<size_t>{9}), selected());
    EXPECT_EQ(9u, list.GetFocusItem());
    // Extends from the focus, item 9, to id 12, which is item 11, and so selects 9, 10 and 11. The
    // focus stays the anchor, which is why the same request without a focus item is turned down
    // further below.
    EXPECT_EQ(S_OK, a->accSelect(SELFLAG_EXTENDSELECTION | SELFLAG_ADDSELECTION, child_variant(12)));
    EXPECT_EQ((std::vector<size_t>{9, 10, 11}), selected());
    EXPECT_EQ(S_OK, a->accSelect(SELFLAG_REMOVESELECTION, child_variant(11)));
    EXPECT_EQ((std::vector<size_t>{9, 11}), selected());
    list.SetFocusItem(CListControlImpl::npos);
    EXPECT_EQ(S_FALSE, a->accSelect(SELFLAG_EXTENDSELECTION, child_variant(3))) << "no focus item";

    // Hit tests and locations are in screen coordinates.
    POINT p = at(3);
    ClientToScreen(hwnd, &p);
    ASSERT_EQ(S_OK, a->accHitTest(p.x, p.y, &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(4, v.lVal);
    POINT h{20, 5};
    ClientToScreen(list.GetHeaderCtrl(), &h);
    ASSERT_EQ(S_OK, a->accHitTest(h.x, h.y, &v));
    // The header is a window with an object of its own, so the answer is an interface pointer
    // instead of an id, and the variant must be cleared to release it.
    EXPECT_EQ(VT_DISPATCH, v.vt) << "the header's own object";
    VariantClear(&v);
    LONG l, t, w, ht;
    ASSERT_EQ(S_OK, a->accLocation(&l, &t, &w, &ht, child_variant(4)));
    RECT r = list.GetItemRect(3);
    POINT tl{r.left, r.top};
    ClientToScreen(hwnd, &tl);
    EXPECT_EQ(tl.x, l);
    EXPECT_EQ(tl.y, t);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, ht);

    host.calls.clear();
    EXPECT_EQ(S_OK, a->accDoDefaultAction(child_variant(6)));
    EXPECT_EQ(std::vector<std::string>{"execute 5"}, host.calls);
}

// --- events ------------------------------------------------------------------------------------

std::vector<DWORD> kinds(const std::vector<acc::win_event>& events) {
    std::vector<DWORD> out;
    for (const auto& e : events)
        out.push_back(e.event);
    return out;
}

TEST_F(OwnerData, EventsFollowTheListOnceAClientAsked) {
    list.checkColumn = true;
    make();
    click(at(1));
    // A selection and a reload have happened with nobody listening. Raising events costs time, and
    // the empty log shows that the list leaves them out until its object has been asked for.
    list.ReloadData();
    EXPECT_TRUE(list_events().empty()) << "no client yet";

    com_ptr<IAccessible> a = object();
    EXPECT_EQ((std::vector<acc::win_event>{{EVENT_OBJECT_CREATE, hwnd, OBJID_CLIENT, 0}}), list_events());

    list.SelectNone();
    list_events();
    // The first mask says which items are affected and the second what they become. Nineteen
    // changes are still reported one by one, with ids 1 to 19.
    list.SetSelection(zcl::bit_array_range(0, 19), zcl::bit_array_true());
    auto ev = list_events();
    ASSERT_EQ(19u, ev.size());
    for (size_t i = 0; i < ev.size(); ++i)
        EXPECT_EQ((acc::win_event{EVENT_OBJECT_SELECTIONADD, hwnd, OBJID_CLIENT, static_cast<LONG>(i + 1)}),
                  ev[i]);
    // Affects all items and leaves item 0 alone selected. Item 0 was selected already and does not
    // change, so 18 events come from the 19 selected rows.
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(0, 1));
    ev = list_events();
    EXPECT_EQ(18u, ev.size()) << "items 1 to 18 removed";
    for (const auto& e : ev)
        EXPECT_EQ(EVENT_OBJECT_SELECTIONREMOVE, e.event);
    // Items 1 to 20 change together. At 20 changes the list sends a single event for the whole
    // selection, where 19 still came singly, so this pair of counts fixes the limit.
    list.SetSelection(zcl::bit_array_range(1, 20), zcl::bit_array_true());
    EXPECT_EQ(std::vector<DWORD>{EVENT_OBJECT_SELECTIONWITHIN}, kinds(list_events())) << "20 at once";

    list.SetFocusItem(6);
    EXPECT_EQ((std::vector<acc::win_event>{{EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, 7}}), list_events());
    // Moves the keyboard focus to the OK button; the events of that move are discarded before the
    // focus item changes, so an empty log afterwards speaks for that change alone.
    SetFocus(GetDlgItem(dlg, IDOK));
    drv.pump();
    list_events();
    list.SetFocusItem(8);
    EXPECT_TRUE(list_events().empty()) << "not while another window has the focus";
    SetFocus(hwnd);
    drv.pump();
    list_events();

    list.ReloadData();
    EXPECT_EQ(std::vector<DWORD>{EVENT_OBJECT_REORDER}, kinds(list_events()));
    // Marks items 2 and 4, which appear as ids 3 and 5. Reloading single items announces new names
    // for these, while a full reload is one reorder event for the list.
    zcl::bit_array_bytes two(30);
    two.set(2, true);
    two.set(4, true);
    list.ReloadItems(two);
    EXPECT_EQ((std::vector<acc::win_event>{{EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, 3},
                                           {EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, 5}}),
              list_events());
    list.SetCellCheckState(3, 0, true);
    ev = list_events();
    ASSERT_FALSE(ev.empty());
    // Compared with the last event, so others raised earlier by the same call do not matter. Item
    // 3 has id 4.
    EXPECT_EQ((acc::win_event{EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, 4}), ev.back());
    list.ScrollTo(POINT{0, 60});
    ev = list_events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ((acc::win_event{EVENT_OBJECT_LOCATIONCHANGE, hwnd, OBJID_CLIENT, 0}), ev.back());

    // The test still holds the object when the window goes. From then on it must answer with
    // E_FAIL instead of reaching into a list that has lost its window.
    DestroyWindow(dlg);
    drv.pump();
    EXPECT_EQ((std::vector<acc::win_event>{{EVENT_OBJECT_DESTROY, hwnd, OBJID_CLIENT, 0}}), list_events());
    std::string name;
    EXPECT_EQ(E_FAIL, a->get_accName(child_variant(0), &name));
    EXPECT_EQ(E_FAIL, a->get_accName(child_variant(3), &name));
    LONG count;
    EXPECT_EQ(E_FAIL, a->get_accChildCount(&count));
}

TEST_F(OwnerData, ASelectionChangeOutOfViewIsStillReported) {
    make(1000);
    ASSERT_EQ(0, list.GetOrigin().y);
    com_ptr<IAccessible> a = object();
    list_events();
    // Id 501 is item 500, far below the visible rows. The event has to come from the change of
    // selection and not from repainting, and selecting through the object must not scroll.
    ASSERT_EQ(S_OK, a->accSelect(SELFLAG_TAKESELECTION, child_variant(501)));
    const auto ev = list_events();
    EXPECT_NE(ev.end(), std::find(ev.begin(), ev.end(),
                                  acc::win_event{EVENT_OBJECT_SELECTIONADD, hwnd, OBJID_CLIENT, 501}));
    EXPECT_EQ(0, list.GetOrigin().y) << "the view stays";
    drv.key("Ctrl+A");
    EXPECT_EQ(std::vector<DWORD>{EVENT_OBJECT_SELECTIONWITHIN}, kinds(list_events()));
    EXPECT_EQ(1000u, selected().size());
}

// --- a list class that answers its data itself ---------------------------------------------------

class own_list : public CListControlAccImpl<CListControlWithSelectionBase> {
public:
    std::vector<station> rows = make_stations(30);
    std::vector<std::string> executed;
    size_t GetItemCount() const override { return rows.size(); }
    // False means there is no such text, which the caller can tell from an empty one. In a valid
    // row a column above 3 gives true with an empty string.
    bool GetSubItemText(size_t item, size_t sub, std::string& out) const override {
        if (item >= rows.size()) return false;
        const station& s = rows[item];
        out = sub == 0 ? s.name : sub == 1 ? s.url : sub == 2 ? s.codec : sub == 3 ? s.bitrate : "";
        return true;
    }
    const cell_type* GetCellType(size_t item, size_t column) const override {
        if (column == 1) return &cellLink;
        return CListControlAccImpl::GetCellType(item, column);
    }
    // Requests from the user to move or remove rows are ignored, so the data stays as it was made.
    void RequestReorder(const size_t*, size_t) override {}
    void RequestRemoveSelection() override {}
    void ExecuteDefaultAction(size_t item) override { executed.push_back(std::to_string(item)); }
};

TEST_F(OwnerData, AListAnsweringItsOwnDataGivesTheSameTree) {
    make();
    click(at(2));
    // Taken while the list has the focus; it serves the check for the focused row at the end,
    // while the two trees are compared without the focus.
    const std::string expected = acc::describe(drv.accessible_tree(hwnd));

    own_list other;
    const HWND dlg2 = drv.window({.dialog = kDialog, .module = module(), .proc = dialog_proc});
    const HWND h2 = other.CreateInDialog(dlg2, kPlace);
    ASSERT_TRUE(h2);
    add_station_columns(other);
    SetFocus(h2);
    drv.pump();
    // Sets by call what the click did in the first list: row 2 is both the focus item and the sole
    // selected one.
    other.SetFocusItem(2);
    other.SelectSingle(2);
    SetFocus(hwnd);
    drv.pump();
    // The same screen place too, and which of the two has the focus aside.
    SetWindowPos(dlg2, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(dlg, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetFocus(nullptr);
    drv.pump();
    EXPECT_EQ(acc::describe(drv.accessible_tree(hwnd)), acc::describe(drv.accessible_tree(h2)));
    EXPECT_NE(std::string::npos, expected.find("listitem \"Cosmos 2\" [selected focused"));
    void* p = nullptr;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(h2, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, &p));
    auto a = com_ptr<IAccessible>::attach(static_cast<IAccessible*>(p));
    EXPECT_EQ(S_OK, a->accDoDefaultAction(child_variant(4)));
    // Id 4 is item 3, and the action arrives at the class's own override.
    EXPECT_EQ(std::vector<std::string>{"3"}, other.executed);
    DestroyWindow(dlg2);
}

} // namespace

namespace {

// --- the demonstration -------------------------------------------------------------------------

enum : int { kDemoDialog = 932, kDemoAdd = 30, kDemoRemove = 31, kDemoLabel = 32 };

constexpr DialogItem kDemoItems[] = {
    {kDemoLabel, "Static", "Stored stations:", 7, 7, 120, 9, WS_VISIBLE},
    {kPlace, "Edit", "", 7, 19, 300, 150, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
    {kDemoAdd, "Button", "&Add...", 7, 175, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kDemoRemove, "Button", "&Remove", 61, 175, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IDOK, "Button", "Close", 257, 175, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kDemoTemplate{.id = kDemoDialog,
                                       .cx = 314,
                                       .cy = 196,
                                       .style = WS_POPUP | WS_CAPTION,
                                       .caption = "Stored stations",
                                       .point_size = 9,
                                       .items = kDemoItems};

// Adds nothing to the fixture; the separate name gives the demonstration a suite of its own, which
// can be run or left out by filter.
class UiOwnerDataDemo : public OwnerData {};

// For a reviewer: a stations page whose list is edited, reordered by
// dragging and read by a screen reader.
TEST_F(UiOwnerDataDemo, AStationsPageEditedReorderedAndRead) {
    static const bool registered = register_dialog(module(), &kDemoTemplate);
    (void)registered;
    // Does not use make(), since the dialog template differs. The list starts with 30 check marks,
    // which covers these 12 rows, and rig's destructor still closes the dialog because dlg is set
    // here.
    host.rows = make_stations(12);
    host.editable = {0, 2};
    host.canReorder = true;
    list.dropDownCodec = true;
    dlg = drv.window({.dialog = kDemoDialog, .module = module(), .proc = dialog_proc});
    hwnd = list.CreateInDialog(dlg, kPlace);
    ASSERT_TRUE(hwnd);
    list.list_header_create(HDS_FULLDRAG | HDS_BUTTONS);
    list.AddColumnDLU("Name", 80);
    list.AddColumnDLU("URL", 110);
    list.AddColumnDLU("Codec", 50);
    list.AddColumnDLU("Bit rate", -1);
    list.ReloadData();
    SetFocus(hwnd);
    drv.pump();

    // Rename station 1, Tab on to its codec and choose FLAC.
    ASSERT_TRUE(list.tableEdit_start(1, 0));
    drv.pump();
    drv.key("Ctrl+A");
    drv.chr("Radio Bravo");
    drv.pump();
    // The columns stand in their original order here, so Tab from the name skips the URL, which is
    // not editable, and stays in row 1. The name is written when its editor is left.
    drv.key("Tab");
    ASSERT_TRUE(list.tableEdit_isActive());
    ASSERT_EQ(1u, list.tableEdit_item());
    ASSERT_EQ(2u, list.tableEdit_subItem()) << "the codec drop-down";
    const HWND combo = GetFocus();
    COMBOBOXINFO info;
    ASSERT_TRUE(SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    RECT choices;
    GetClientRect(info.hwndList, &choices);
    // The drop-down's client height less a pixel of frame at the top and bottom, shared by four
    // choices. The click below goes to the middle of the third: with rows of 16 pixels, 1 + 32 + 8
    // = 41.
    const int rowHeight = (choices.bottom - 2) / 4;
    drv.mouse_move(info.hwndList, 10, 1 + 2 * rowHeight + rowHeight / 2); // FLAC
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ("Radio Bravo", host.rows[1].name);
    EXPECT_EQ("FLAC", host.rows[1].codec);
    // A choice made with the mouse ends the session by itself; no key is needed to finish it.
    EXPECT_FALSE(list.tableEdit_isActive());

    // Drag stations 1 and 3 before station 6.
    drv.advance(600);
    click(at(1, 3));
    click(at(3, 3), {VK_CONTROL});
    const RECT six = list.GetItemRect(6);
    // Rows 1 and 3 leave and go in before row 6, giving 0 2 4 5 1 3 6 and so on. The moved
    // stations therefore end at 4 and 5, and station 6 keeps its place because both came from
    // above it.
    drv.drag(hwnd, at(3, 3), hwnd, POINT{40, six.top + 2});
    EXPECT_EQ("Radio Bravo", host.rows[4].name);
    EXPECT_EQ("Delta 3", host.rows[5].name);
    EXPECT_EQ("Groove 6", host.rows[6].name);
    EXPECT_EQ((std::vector<size_t>{4, 5}), selected());

    const std::string tree = acc::describe(drv.accessible_tree(hwnd));
    std::printf("%s\n", tree.c_str());
    EXPECT_NE(std::string::npos, tree.find("listitem \"Radio Bravo\" [selected"));
    drv.lint_layout();
    drv.snapshot(dlg, "UiOwnerDataDemo");
}

} // namespace

namespace {

TEST_F(OwnerDataEdit, ClosingTheDialogWhileEditingWritesNothingAndOpensNoEditor) {
    ASSERT_TRUE(list.tableEdit_start(0, 0));
    drv.chr("W");
    drv.pump();
    // The editor goes down together with its parents. That must count neither as a confirmed edit
    // nor as a step to the next cell, so the typed letter is dropped and no new editor appears.
    DestroyWindow(dlg);
    drv.pump();
    EXPECT_EQ(0u, InPlaceEdit::detail::open_editors());
    EXPECT_FALSE(list.tableEdit_isActive());
    // Other entries, such as the key presses, are allowed; just a recorded write would fail this
    // loop.
    for (const auto& c : host.calls)
        EXPECT_NE(0u, c.rfind("set ", 0)) << c;
}

} // namespace

namespace {

TEST_F(OwnerData, TheDragObjectsKeepTheirRules) {
    make(10);
    const HWND other = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 1200, 600, 200, 200, nullptr,
                                      nullptr, nullptr, nullptr);
    // Moves the pointer itself, because QueryContinueDrag receives no position and the source has
    // to find out what lies under the pointer.
    auto over = [&](HWND w) {
        drv.mouse_move(w, 20, 20);
        drv.pump();
    };
    // The source: a release over the list with reordering allowed is a
    // drop here (recorded, no OLE drop); outside it drops only when the
    // check-window flag lets it.
    auto source = com_ptr<list_drop_source>::attach(list_drop_source::create(hwnd, false, true));
    EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, source->GiveFeedback(DROPEFFECT_MOVE));
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(TRUE, MK_LBUTTON));
    // A second button pressed during the drag cancels it, as Escape does in the line before. With
    // one button held the drag goes on.
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(FALSE, MK_LBUTTON | MK_RBUTTON));
    EXPECT_EQ(S_OK, source->QueryContinueDrag(FALSE, MK_LBUTTON));
    over(other);
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(FALSE, 0)) << "released outside";
    over(hwnd);
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(FALSE, 0));
    // The source returns cancel to OLE so that no target receives a drop, and keeps the real
    // outcome in droppedHere and dropPoint, the latter in screen coordinates. The caller has to
    // read these after the drag instead of trusting the cancel.
    EXPECT_TRUE(source->droppedHere);
    POINT p{20, 20};
    ClientToScreen(hwnd, &p);
    EXPECT_EQ(p.x, source->dropPoint.x);
    auto out = com_ptr<list_drop_source>::attach(list_drop_source::create(hwnd, true, false));
    EXPECT_EQ(DRAGDROP_S_CANCEL, out->QueryContinueDrag(FALSE, 0)) << "nothing accepted it";
    // The source learns from the feedback whether the window under the pointer accepts the data.
    // Without an effect a release cancels; after a copy effect the same release outside the list
    // is a drop.
    out->GiveFeedback(DROPEFFECT_COPY);
    over(other);
    EXPECT_EQ(DRAGDROP_S_DROP, out->QueryContinueDrag(FALSE, 0));
    void* q = nullptr;
    EXPECT_EQ(E_NOINTERFACE, out->QueryInterface(IID_IDropTarget, &q));
    EXPECT_EQ(E_INVALIDARG, out->QueryInterface(IID_IDropSource, nullptr));

    // The target: arguments first, then whether it is still registered.
    auto target = com_ptr<list_drop_target>::attach(list_drop_target::create());
    int overs = 0;
    // Counts the calls passed on, so the test can tell a DragOver that merely returned S_OK from
    // one that reached the list.
    target->onOver = [&](POINTL, DWORD) { ++overs; };
    auto data = com_ptr<memory_data_object>::attach(memory_data_object::create());
    DWORD effect = 0;
    EXPECT_EQ(E_INVALIDARG, target->DragEnter(nullptr, 0, POINTL{}, &effect));
    EXPECT_EQ(E_INVALIDARG, target->DragEnter(data.get(), 0, POINTL{}, nullptr));
    EXPECT_EQ(S_OK, target->DragEnter(data.get(), 0, POINTL{}, &effect));
    EXPECT_EQ(DROPEFFECT_MOVE, effect) << "no enter callable";
    EXPECT_EQ(S_OK, target->DragOver(0, POINTL{}, &effect));
    EXPECT_EQ(1, overs);
    // With an answer of none the data is refused. DragOver still succeeds, as OLE expects, but is
    // not passed on, and the count stays at 1.
    target->onEnter = [](IDataObject*, DWORD, POINTL) { return DROPEFFECT_NONE; };
    EXPECT_EQ(S_OK, target->DragEnter(data.get(), 0, POINTL{}, &effect));
    EXPECT_EQ(S_OK, target->DragOver(0, POINTL{}, &effect));
    EXPECT_EQ(1, overs) << "not accepted: no over";
    // Stands for a target that the list has given up while someone still holds a reference. Enter
    // and over then fail instead of calling into the list.
    target->active = false;
    EXPECT_EQ(E_FAIL, target->DragEnter(data.get(), 0, POINTL{}, &effect));
    EXPECT_EQ(E_FAIL, target->DragOver(0, POINTL{}, &effect));
    DestroyWindow(other);
}

TEST_F(OwnerData, TheAccessibleObjectChecksItsArguments) {
    make(5);
    com_ptr<IAccessible> a = object();
    std::string s;
    VARIANT bad;
    // Child ids have to be VT_I4, so a variant of another type is an argument error wherever the
    // id is looked at.
    bad.vt = VT_DISPATCH;
    EXPECT_EQ(E_INVALIDARG, a->get_accName(bad, &s));
    EXPECT_EQ(E_INVALIDARG, a->get_accName(child_variant(0), nullptr));
    // Five rows, the header and five group places make 11 children, so id 12 lies beyond the end,
    // and the output is null as well.
    EXPECT_EQ(E_INVALIDARG, a->get_accRole(child_variant(12), nullptr));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, a->put_accName(child_variant(1), "x"));
    EXPECT_EQ(S_FALSE, a->get_accValue(child_variant(1), &s));
    EXPECT_EQ(S_FALSE, a->get_accKeyboardShortcut(bad, &s)) << "the variant is not looked at";
    EXPECT_EQ(S_FALSE, a->get_accDescription(child_variant(0), &s));
    void* q = nullptr;
    EXPECT_EQ(E_NOINTERFACE, a->QueryInterface(IID_IDropTarget, &q));
    EXPECT_EQ(E_INVALIDARG, a->QueryInterface(IID_IAccessible, nullptr));
    IAccessible* parent = nullptr;
    ASSERT_EQ(S_OK, a->get_accParent(&parent));
    ASSERT_TRUE(parent);
    // The parent arrives with a reference for the caller, which is given back here.
    parent->Release();

    VARIANT v;
    SetFocus(GetDlgItem(dlg, IDOK));
    drv.pump();
    ASSERT_EQ(S_OK, a->get_accFocus(&v));
    EXPECT_EQ(VT_EMPTY, v.vt) << "the list does not have the focus";
    SetFocus(hwnd);
    list.SetFocusItem(2);
    drv.pump();
    ASSERT_EQ(S_OK, a->get_accFocus(&v));
    EXPECT_EQ(3, v.lVal);
    EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), 3) & STATE_SYSTEM_FOCUSED);
    LONG l, t, w, h;
    // Id 0 stands for the list itself, whose size must be that of the client area.
    ASSERT_EQ(S_OK, a->accLocation(&l, &t, &w, &h, child_variant(0)));
    RECT cr;
    GetClientRect(hwnd, &cr);
    EXPECT_EQ(cr.right, w);
    EXPECT_EQ(cr.bottom, h);
    EXPECT_EQ(E_INVALIDARG, a->accLocation(nullptr, &t, &w, &h, child_variant(0)));
}

} // namespace

namespace {

TEST_F(OwnerData, AFocusedGroupHeaderIsAFocusedExtraChild) {
    // Switched on before the list is made. Each row starts a group of its own, so the header of
    // "B" lies directly above item 1.
    host.groups = true;
    make();
    click(at(1));
    com_ptr<IAccessible> a = object();
    list_events();
    drv.key("Up"); // onto the header of group "B", which starts at item 1
    ASSERT_EQ(1u, list.GetGroupFocus());
    // Extra child 2 (item 1's group header) has id 30 + 2 + 1.
    EXPECT_EQ((std::vector<acc::win_event>{{EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, 33}}), list_events());
    VARIANT v;
    // The focused header is reported in place of an item, and the state, name and location of the
    // same id must agree with it.
    ASSERT_EQ(S_OK, a->get_accFocus(&v));
    EXPECT_EQ(33, v.lVal);
    EXPECT_TRUE(long_of(&IAccessible::get_accState, a.get(), 33) & STATE_SYSTEM_FOCUSED);
    EXPECT_EQ("B", name_of(a.get(), 33));
    LONG l, t, w, h;
    ASSERT_EQ(S_OK, a->accLocation(&l, &t, &w, &h, child_variant(33)));
    RECT r;
    ASSERT_TRUE(list.GetGroupHeaderRect(1, r));
    EXPECT_EQ(r.bottom - r.top, h);
    // Focusing it from the object.
    ASSERT_EQ(S_OK, a->accSelect(SELFLAG_TAKEFOCUS, child_variant(31 + 1)));
    EXPECT_EQ(0u, list.GetGroupFocus());
}

} // namespace
