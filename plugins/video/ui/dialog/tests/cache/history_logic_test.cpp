// The analysis cache tree: roots that follow the cache's entries (a change
// the snapshot already holds is not applied twice), filters, properties and
// wiping.
#include "plugins/video/ui/cache/history_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/ui/popup_message.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/repo/builtins.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using ui::HWND;

// Runs the analysis cache tree against a fake cache and checks roots, children, filters,
// properties and popups through tree view messages. Adding to the fake changes its entries
// immediately but queues the notices, so a test chooses whether the tree learns of a change from
// its snapshot on attaching or from a notice run later. Change numbers tie the two together.
// Properties are those of the selected tree item and go either to a callback or to the player's
// popup service. The helper below builds a medium with one stream of the given type.
sa::MediaPtr medium(const std::string& url, const char* type) {
    auto m = std::make_shared<sa::Media>();
    m->props.Set("url", url);
    m->props.Set("streams_count", "1");
    ctx::MutableImpl stream;
    stream.Set("media_type", type);
    m->streams.push_back(std::move(stream));
    return m;
}

// Media alternate by index: two media give a video at /0 and an audio at /1. The differing
// addresses also keep their details distinct, and none of them is a subtitle, which the filter
// test relies on.
history::Item entry(const std::string& title, int media) {
    history::Item item;
    item.info = zu::ItemInfo("https://www.deridod.test/watch?v=" + title);
    item.properties[sa::Property::title] = title;
    for (int i = 0; i < media; ++i)
        item.media.push_back(medium("https://media.test/" + title + "/" + std::to_string(i), i % 2 ? "audio" : "video"));
    return item;
}

// A cache of entries whose changes reach the observers through a queue the
// test runs, numbered as the real cache numbers them.
class FakeCache : public history::History {
public:
    std::deque<history::Item> entries;
    std::vector<history::Callback*> observers;
    std::deque<std::function<void()>> posted;
    // Goes up by one per notice, whether it is an addition or a removal. GetAllAt hands it out
    // with the entries, so that a reader can tell which queued notices its snapshot already
    // covers.
    uint64_t changes = 0;
    std::size_t limit = 1000;

    void AddCallback(history::Callback* c) override { observers.push_back(c); }
    void RemoveCallback(history::Callback* c) override { std::erase(observers, c); }
    // The whole wipe is a single change carrying the number of entries removed, counted before
    // they are cleared. Unlike Add it calls the observers directly, so the tree is up to date when
    // the call returns.
    void Wipe() override {
        const auto n = static_cast<int32_t>(entries.size());
        entries.clear();
        const uint64_t at = ++changes;
        for (auto* o : observers) o->OnRemovedAt(n, at);
    }
    void Establish(history::Item&, bool, tamberlyne_io::abort_callback&) override {}
    std::vector<history::Item> GetAll() override { return {entries.begin(), entries.end()}; }
    // The number and the entries are taken together. After two additions it gives 2, and a queued
    // notice numbered 1 or 2 describes something the entries already hold.
    std::vector<history::Item> GetAllAt(uint64_t& change) override {
        change = changes;
        return GetAll();
    }
    history::Item GetAt(std::size_t i) override { return entries.at(i); }
    bool Find(const zu::ItemInfo&, history::Item*) override { return false; }
    sa::MediaPtr FindMedium(const std::string&, zu::ItemInfo&, std::string&) override { return nullptr; }

    void Add(const history::Item& item) {
        entries.push_back(item);
        // The queued notice shares ownership of its own copy, so it stays valid even if the entry
        // has left the cache by the time it runs.
        auto added = std::make_shared<const history::Item>(item);
        const uint64_t at = ++changes;
        posted.push_back([this, added, at] {
            for (auto* o : observers) o->OnAddedAt(added, at);
        });
        // Going over the limit makes a second change. With a limit of 3 and three entries numbered
        // 1 to 3, a fourth is added as 4 and the oldest is removed as 5; the notices run in that
        // order, so observers briefly hold four.
        if (entries.size() > limit) {
            entries.pop_front();
            const uint64_t gone = ++changes;
            posted.push_back([this, gone] {
                for (auto* o : observers) o->OnRemovedAt(1, gone);
            });
        }
    }
    void RunPosted() {
        while (!posted.empty()) {
            // Taken out of the queue before it runs, so a notice that posts another does not
            // disturb the one running. The loop goes on until those are done too.
            auto f = std::move(posted.front());
            posted.pop_front();
            f();
        }
    }
};

class TestLogic : public zu::cache::Logic {
public:
    explicit TestLogic(history::History& cache) : Logic(zu::cache::kTreeId, cache) {}
    // Held here in place of stored settings: a test can set the view before Attach and read back
    // what a command changed.
    pb::HistoryLogic config;

protected:
    pb::HistoryLogic& GetConfig() override { return config; }
    // A stock font, which nobody has to delete.
    ui::HFONT GetFont() override { return reinterpret_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)); }
};

class CacheTree : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // The "view" criteria the filters name, as the plug-in registers them.
        cr::repo::TheMgr()->AddReadOnlyRepo("view", cr::repo::ToNamedList(cr::repo::MakeViewList()), {});
        ui::register_controls();
        host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    void TearDown() override {
        // The hook is static and outlives the test, while its lambda refers to this fixture, so it
        // must not be left for the next test to call.
        zu::cache::Logic::AttachHook() = nullptr;
        // The logic goes while both its host window and the cache it refers to still exist.
        logic.reset();
        ui::DestroyWindow(host);
    }
    // Creates and attaches in one step. A test that needs a stored setting in place first does the
    // two steps itself.
    TestLogic& attach() {
        logic = std::make_unique<TestLogic>(cache);
        logic->Attach(host);
        return *logic;
    }
    std::vector<std::string> texts(ui::HTREEITEM parent) {
        std::vector<std::string> out;
        HWND tree = logic->Tree();
        // A null parent lists the roots; otherwise the walk starts at the parent's first child.
        // Either way it goes on through the siblings until there are none.
        const auto first = parent ? ui::TVGN_CHILD : ui::TVGN_ROOT;
        for (auto i = reinterpret_cast<ui::HTREEITEM>(
                 ui::SendMessage(tree, ui::TVM_GETNEXTITEM, first, reinterpret_cast<ui::LPARAM>(parent)));
             i; i = reinterpret_cast<ui::HTREEITEM>(
                    ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(i)))) {
            char text[512] = {};
            ui::TVITEM item;
            item.mask = ui::TVIF_TEXT;
            item.hItem = i;
            item.pszText = text;
            // The control writes the text into this buffer, so a label longer than 511 characters
            // would come back cut.
            item.cchTextMax = sizeof text;
            ui::SendMessage(tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }
    // Counts along the siblings from the first root and gives null when there are too few. Since
    // texts() reads null as the list of roots, pass it only an index that exists.
    ui::HTREEITEM root(std::size_t i) {
        HWND tree = logic->Tree();
        auto r = reinterpret_cast<ui::HTREEITEM>(ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_ROOT, 0));
        for (std::size_t k = 0; k < i && r; ++k)
            r = reinterpret_cast<ui::HTREEITEM>(
                ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(r)));
        return r;
    }
    // Moves the caret, which decides the item that PropertiesText describes.
    void select(ui::HTREEITEM item) {
        ui::SendMessage(logic->Tree(), ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(item));
    }

    ui::test::Driver drv;
    service_impl_single_t<FakeCache> cache;
    std::unique_ptr<TestLogic> logic;
    HWND host = nullptr;
};

// An entry without a title is named by the last path segment of its
// location: decoded for a local file, with its query for the others.
TEST_F(CacheTree, AnUntitledEntryIsNamedByItsLocation) {
    for (const char* location : {"zu+file:///tmp/a%20b.mp4", "zu+https://media.test/dir/clip.mp4?x=1"}) {
        history::Item item;
        item.info = zu::ItemInfo(location);
        // Put straight into the entries without a notice, so the tree can only get it from the
        // snapshot.
        cache.entries.push_back(item);
    }
    attach();
    EXPECT_EQ(texts(nullptr), (std::vector<std::string>{"a b.mp4", "clip.mp4?x=1"}));
}

TEST_F(CacheTree, AtTheLimitANewEntryGoesToTheBottomAndTheTopOneGoes) {
    cache.limit = 3;
    for (const char* t : {"a", "b", "c"})
        cache.Add(entry(t, 2));
    // Drops the three queued notices: the tree starts from the snapshot alone, and the only
    // notices run later are the addition of "d" and the removal of "a".
    cache.posted.clear();
    attach();
    EXPECT_EQ(texts(nullptr), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(texts(root(0)).size(), 2u);
    cache.Add(entry("d", 1));
    cache.RunPosted();
    EXPECT_EQ(texts(nullptr), (std::vector<std::string>{"b", "c", "d"}));
    drv.snapshot(host, "CacheTree");
}

TEST_F(CacheTree, AnEntryAddedBetweenTheSnapshotAndTheRegistrationAppearsOnce) {
    cache.Add(entry("a", 1));
    // No observer is registered yet, so this notice reaches nobody and "a" can only come from the
    // snapshot.
    cache.RunPosted();
    // Posted before the page attaches, run after it.
    zu::cache::Logic::AttachHook() = [&] { cache.Add(entry("late", 1)); };
    // Change 2 is in the entries before the page attaches, yet its notice is still queued. Applied
    // again by RunPosted, it would give a second "b". The hook adds "late" as change 3 during the
    // attach, and that one must not be lost.
    cache.Add(entry("b", 1));
    attach();
    cache.RunPosted();
    EXPECT_EQ(texts(nullptr), (std::vector<std::string>{"a", "b", "late"}));
    // Every root's properties are its own entry's.
    for (std::size_t i = 0; i < 3; ++i) {
        select(root(i));
        const std::string text = logic->PropertiesText();
        // rfind from position 0 tests for a prefix. The line break makes the title match as a
        // whole first line, so "a" would not pass for a longer title.
        EXPECT_EQ(text.rfind(cache.entries[i].properties[sa::Property::title] + "\n", 0), 0u) << text;
    }
}

TEST_F(CacheTree, FiltersAndPropertiesAndTheSameFilterAgainRebuildsNothing) {
    cache.Add(entry("a", 4));
    cache.RunPosted();
    TestLogic& l = attach();
    EXPECT_EQ(texts(root(0)).size(), 4u);
    // The second argument is the id of the menu's first item, and the first is that base plus a
    // position. Positions 0 and 1 are the properties and the pseudo-table, filters start at 2, and
    // wiping is at 12; so 1 + 2 + 6 is the seventh filter.
    l.OnMenuCommand(1 + 2 + 6, 1); // "Subtitles": none of these
    EXPECT_TRUE(texts(root(0)).empty());
    EXPECT_EQ(l.config.view(), "view.subtitle");
    // Taken after the filter was set, so choosing it again must leave the count as it is.
    const int rebuilds = l.Rebuilds();
    l.OnMenuCommand(1 + 2 + 6, 1);
    EXPECT_EQ(l.Rebuilds(), rebuilds);
    select(root(0));
    const std::string properties = l.PropertiesText();
    EXPECT_NE(properties.find("Filtered"), std::string::npos) << properties;
    EXPECT_NE(properties.find("https://www.deridod.test/watch?v=a"), std::string::npos);
    // A medium's properties are its details: each child names a medium of
    // its own, whatever order the filter shows them in.
    l.OnMenuCommand(1 + 2 + 0, 1);
    ASSERT_EQ(texts(root(0)).size(), 4u);
    std::vector<std::string> details;
    // The expected texts are collected from the cache's own media and compared as a group, because
    // the order of the children belongs to the filter.
    for (const sa::MediaPtr& m : cache.entries[0].media) {
        std::ostringstream out;
        cr::mdesc::WriteDetails(*m, out);
        details.push_back(out.str());
    }
    std::set<std::string> seen;
    for (auto child = reinterpret_cast<ui::HTREEITEM>(
             ui::SendMessage(l.Tree(), ui::TVM_GETNEXTITEM, ui::TVGN_CHILD, reinterpret_cast<ui::LPARAM>(root(0))));
         child; child = reinterpret_cast<ui::HTREEITEM>(ui::SendMessage(l.Tree(), ui::TVM_GETNEXTITEM, ui::TVGN_NEXT,
                                                                         reinterpret_cast<ui::LPARAM>(child)))) {
        select(child);
        const std::string text = l.PropertiesText();
        EXPECT_NE(std::find(details.begin(), details.end(), text), details.end()) << text;
        seen.insert(text);
    }
    // Each text was found among the details, and four different ones were seen, so no two children
    // stand for the same medium.
    EXPECT_EQ(seen.size(), 4u);
    // "Wipe cache" empties the cache and the tree.
    l.OnMenuCommand(1 + 12, 1);
    // No RunPosted is needed here, because the fake reports a wipe directly.
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(texts(nullptr).empty());
}

TEST_F(CacheTree, AnUnknownStoredFilterLogsPerEntryAndLeavesRootsWithoutChildren) {
    video_test::LogRecorder log;
    for (const char* t : {"a", "b"})
        cache.Add(entry(t, 2));
    cache.RunPosted();
    logic = std::make_unique<TestLogic>(cache);
    // Has to be set before Attach, which fills the tree using the stored filter.
    logic->config.set_view("view.nothing_such");
    logic->Attach(host);
    EXPECT_EQ(texts(nullptr), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(texts(root(0)).empty());
    // One message for each of the two entries: a failure on the first does not stop the second,
    // and both roots are still there.
    EXPECT_EQ(log.count("analysis cache UIE: failed to append cache item: "), 2);
}

TEST_F(CacheTree, AHundredEntriesOfFiftyMediaLoad) {
    // 100 entries of 50 media make 5000 children. The fake's limit of 1000 counts entries, so
    // nothing is dropped and root 99 is the last one.
    for (int i = 0; i < 100; ++i)
        cache.Add(entry("e" + std::to_string(i), 50));
    cache.RunPosted();
    attach();
    EXPECT_EQ(texts(nullptr).size(), 100u);
    EXPECT_EQ(texts(root(99)).size(), 50u);
}

} // namespace

namespace {

TEST_F(CacheTree, PropertiesShowInCourierNewWhileThePseudoTableIsOn) {
    cache.Add(entry("a", 2));
    cache.RunPosted();
    TestLogic& l = attach();
    std::string shown;
    std::string face;
    // Takes the place of the popup, so the text and the font can be checked without a window. The
    // face name is read during the call, while the font handle is in use.
    l.SetShowText([&](HWND, const std::string& text, ui::HFONT font) {
        shown = text;
        ui::LOGFONT lf{};
        ui::GetObject(font, sizeof lf, &lf);
        face = lf.lfFaceName;
    });
    // Nothing selected: nothing shows, and the item is grayed.
    l.OnMenuCommand(1, 1);
    EXPECT_TRUE(shown.empty());
    ui::HMENU menu = ui::CreatePopupMenu();
    l.BuildMenu(menu, 1);
    ui::MENUITEMINFO properties;
    properties.fMask = ui::MIIM_STATE;
    // TRUE means the 0 is a position and not a command id: the properties item comes first in the
    // menu.
    ui::GetMenuItemInfo(menu, 0, ui::TRUE, &properties);
    EXPECT_TRUE(properties.fState & ui::MFS_GRAYED);
    ui::DestroyMenu(menu);
    select(root(0));
    l.OnMenuCommand(1, 1);
    EXPECT_EQ(shown, l.PropertiesText());
    EXPECT_EQ(face, "Courier New");
    // The pseudo-table starts switched on, so this one command turns it off, and plain_list in the
    // settings becomes true.
    l.OnMenuCommand(2, 1); // Pseudo-table off: the host's font
    l.OnMenuCommand(1, 1);
    EXPECT_NE(face, "Courier New");
    EXPECT_TRUE(l.config.plain_list());
}

// The player's popup window shows the properties, owned by the host, titled
// with the plug-in's name, its text box in the font of the lines: Courier New
// while the pseudo-table is on, the host's font once it is off. The box keeps
// its own copy, which outlives the logic and its fixed-pitch font.
// The player's popup service, as the player's shell gives it.
class ShellPopups : public popup_message_v2 {
public:
    // Text arrives as a pointer and a length, and is turned into strings before the window is
    // opened.
    void show(platform::window_handle parent, const char* message, std::ptrdiff_t message_length, const char* title,
              std::ptrdiff_t title_length) override {
        tlyn_shell::popup_window::show(parent, tlyn_shell::bounded_text(message, message_length),
                                       tlyn_shell::bounded_text(title, title_length));
    }
};

TEST_F(CacheTree, ThePopupsTextBoxShowsThePropertiesInTheirFont) {
    using tlyn_shell::popup_window;
    service_impl_single_t<ShellPopups> popups;
    // Clears the class first, so that the service added next is the only one the logic can find.
    video_test::core().clear_class(popup_message_v2::class_guid);
    video_test::core().add<popup_message_v2>(service_ptr_t<popup_message_v2>(&popups));
    // Declared after popups and therefore destroyed before it: the registration is gone before the
    // object it points to. It also runs when an ASSERT leaves the test early.
    struct restore {
        ~restore() { video_test::core().clear_class(popup_message_v2::class_guid); }
    } restored;
    cache.Add(entry("a", 2));
    cache.RunPosted();
    TestLogic& l = attach();
    select(root(0));
    const auto face_of = [](ui::HFONT font) {
        ui::LOGFONT lf{};
        // A handle that no longer names a font gives a readable text instead of an empty face
        // name, so the later check on the kept font fails clearly.
        return ui::GetObject(font, sizeof lf, &lf) ? std::string(lf.lfFaceName) : std::string("(no font)");
    };
    const auto box_font = [](const popup_window* popup) {
        // The popup exposes its handle and owner as plain values, so they are cast back to window
        // handles before the ui calls.
        const auto box = ui::GetDlgItem(reinterpret_cast<HWND>(static_cast<uintptr_t>(popup->handle().value)),
                                        popup_window::text_control_id);
        return reinterpret_cast<ui::HFONT>(ui::SendMessage(box, ui::WM_GETFONT, 0, 0));
    };
    l.OnMenuCommand(1, 1);
    ASSERT_EQ(popup_window::open_windows().size(), 1u);
    const popup_window* aligned = popup_window::open_windows().back();
    EXPECT_EQ(aligned->text(), tlyn_shell::popup_display_text(l.PropertiesText()));
    EXPECT_EQ(aligned->title(), "Deridod");
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(aligned->owner().value)), host);
    EXPECT_EQ(face_of(box_font(aligned)), "Courier New");

    l.OnMenuCommand(2, 1); // Pseudo-table off: the host's font
    l.OnMenuCommand(1, 1);
    // The first popup is still open, so the second makes two, and back() is the newer one.
    ASSERT_EQ(popup_window::open_windows().size(), 2u);
    const popup_window* plain = popup_window::open_windows().back();
    ui::LOGFONT host_font{};
    ui::GetObject(ui::GetStockObject(ui::DEFAULT_GUI_FONT), sizeof host_font, &host_font);
    EXPECT_EQ(face_of(box_font(plain)), std::string(host_font.lfFaceName));

    // The handle is fetched while the logic exists and examined after it is gone. If the box
    // shared the logic's font, deleting that font would leave this handle dead.
    const ui::HFONT kept = box_font(aligned);
    logic.reset();
    EXPECT_EQ(face_of(kept), "Courier New") << "the box's font outlives the logic";
    // Walks a copy of the list, because closing a popup takes it out of open_windows(). The list
    // is shared, so windows left open would be counted by later tests.
    for (const popup_window* popup : std::vector<popup_window*>(popup_window::open_windows()))
        ui::SendMessage(reinterpret_cast<HWND>(static_cast<uintptr_t>(popup->handle().value)), ui::WM_COMMAND,
                        ui::IDOK, 0);
    EXPECT_TRUE(popup_window::open_windows().empty());
}

} // namespace
