// The Properties window headless under the test driver, over tracks of the
// test input format: the commands and the tabs they open, the tab keys, OK,
// Cancel and the save question, fonts, the Tools menu, and the tabs' lists
// (Details, Metadata, Artwork) and their list base.
#include "player/properties/dialog/properties_commands.h"
#include "player/properties/dialog/properties_window.h"
#include "player/properties/fields/split_values_dialog.h"
#include "player/properties/fields/value_editor.h"
#include "player/properties/fields/value_suggestions.h"
#include "player/properties/tabs/artwork_tab.h"
#include "player/properties/tabs/image_viewer.h"
#include "player/properties/tabs/tab_list_base.h"
#include "player/properties/tests/support/imaging_env.h"

#include "platform/ui/controls/fonts/font_description.h"
#include "platform/ui/controls/fonts/font_dialog.h"
#include "player/core/config/config_store.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/recording_ui_control.h"
#include "sdk/ui/modal_dialog.h"

#include "platform/shared/text.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/ui/status_text_routing.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/metadb/library_autocomplete.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/taskbar_progress.h"
#include "sdk/ui/user_interface.h"
#include "sdk/ui_control.h"
#include "uilib/clipboard.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace MultiProperties {
namespace {

using ui::test::Driver;

// The colours it is told to answer; tells its listeners when they change.
class scripted_ui_config : public ui_config_manager {
public:
    // Matching uses Data1 alone, so two GUIDs that share that word would get the same answer. The
    // starting answer 0xFFFFFF is what the dark mode test later goes back to in order to leave
    // dark mode.
    std::map<uint32_t, uint32_t> answers{{0x9050BCA9, 0xFFFFFF}}; // by the GUID's first word
    std::vector<ui_config_callback*> listeners;
    // Listeners are held as plain pointers that nobody here owns, so a listener has to remove
    // itself before it dies. One added twice is told twice, while a single removal erases both
    // entries.
    void add_callback(ui_config_callback* c) override { listeners.push_back(c); }
    void remove_callback(ui_config_callback* c) override { std::erase(listeners, c); }
    bool query_color(const GUID& what, uint32_t& out) override {
        const auto it = answers.find(what.Data1);
        // A GUID without an entry returns false and leaves the output unwritten, so the asker has
        // to fall back on a colour of its own.
        if (it == answers.end()) return false;
        out = it->second;
        return true;
    }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
    // The new answers are in place before anyone is told, because listeners query the colours
    // again from inside the notice. The notice goes out even when the map equals the old one, and
    // the colour scheme test uses that to send a change that changes nothing.
    void change(std::map<uint32_t, uint32_t> to) {
        answers = std::move(to);
        // The loop runs over a copy of the list, since a listener may add or remove itself while
        // it handles the notice, and that would invalidate iterators into the member.
        for (ui_config_callback* c : std::vector(listeners))
            c->ui_colors_changed();
    }
};

// Message boxes: each query is kept with its reply for the test to answer.
class scripted_box : public popup_message_v3 {
public:
    // The texts are copied: the caller's live only through the call.
    struct asked : query {
        std::string messageText, titleText;
    };
    std::vector<asked> queries;
    void show_query_async(const query& q) override {
        asked a;
        // Copies the query part as a whole, including the buttons, icon and reply. The two text
        // pointers come along with it and are replaced just below.
        static_cast<query&>(a) = q;
        a.messageText = q.message ? q.message : "";
        a.titleText = q.title ? q.title : "";
        // The copied pointers would dangle once the caller returns, so they are nulled and tests
        // read messageText and titleText. A null text from the caller is kept as an empty string.
        a.message = a.title = nullptr;
        queries.push_back(std::move(a));
    }
    // The blocking form is recorded in the same list and returns 0 at once. Nothing waits here for
    // answer().
    uint32_t show_query(const query& q) override {
        show_query_async(q);
        return 0;
    }
    // Replies to the newest question and leaves it in the list, so a test that asks twice gets the
    // second question here and still sees both in queries. With no question recorded the assertion
    // ends this helper, not the calling test.
    void answer(uint32_t button) {
        ASSERT_FALSE(queries.empty());
        // The reply is held in a local pointer because completing it may ask another question,
        // which can reallocate the vector that holds the original.
        service_ptr_t<completion_notify> reply = queries.back().reply;
        if (reply.is_valid()) reply->on_completion(button);
    }
};

// Both length arguments are ignored, so the recorded strings run up to their terminating null.
class recording_popup : public popup_message_service {
public:
    std::vector<std::pair<std::string, std::string>> shown; // text, title
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        shown.emplace_back(message, title);
    }
};

// The test format's info readers; while the gate is closed every open waits
// for it or for the abort.
class gated_inputs : public sdk_test::test_input_manager {
public:
    // Atomic because the test opens and closes the gate on the main thread while a job polls it on
    // another. The opens have to run off the main thread, or a closed gate would stop the very
    // thread that is to open it again.
    std::atomic<bool> closed{false};
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool pass,
                 const service_ptr_t<event_logger>& log, abort_callback& abort, GUID* found) override {
        // Other classes are refused before the gate, so a closed gate holds back info readers and
        // nothing else.
        if (cls != input_info_reader::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        // Polls once a millisecond and leaves when the gate opens or the caller aborts. Without
        // the abort condition, a cancelled job would sit here until the test reopened the gate.
        while (closed && !abort.is_aborting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // This check comes after the wait, so it also catches a caller that had aborted before
        // arriving at an open gate. In both cases no reader is made.
        if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
        test_input_manager::open_v2(out, cls, hint, path, pass, log, abort, found);
    }
};

// Handles are made fresh on each request and not looked up, so two requests for one location give
// two different objects. Locking does nothing, and query_location leaves the caller's record as it
// was.
class location_metadb : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = new service_impl_t<sdk_test::location_handle>(location);
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

class accepting_optimizer : public file_optimizer {
public:
    // The comparison is exact: lower case and without a dot, so "tone" is accepted while "TONE"
    // and ".tone" are not. The path plays no part, which makes each track written by tracks() a
    // match.
    bool can_optimize(const char*, const char* extension) override {
        return std::string(extension) == "tone";
    }
    // Reports success without touching a file. The tests here look at whether the command is
    // offered, not at its result.
    bool optimize(const char*, bool, tamberlyne_io::abort_callback&) override { return true; }
};

// A tab standing for the one another module registers.
class stand_in_tab : public IPropertiesTab {
public:
    // The child window is made without the visible style and belongs to this object, whose
    // destructor destroys it. That makes the tab's lifetime the window's lifetime, as the tab host
    // expects from getWindow().
    explicit stand_in_tab(ui::HWND parent) {
        m_window = ui::CreateWindowEx(0, "Static", "", ui::WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr,
                                      nullptr);
    }
    ~stand_in_tab() override { ui::DestroyWindow(m_window); }
    bool appendSelectionMenu(ui::HMENU) override { return false; }
    bool runCommand(unsigned) override { return false; }
    ui::HWND getWindow() override { return m_window; }
    void setFocusToTab() override {}
    std::string tabName() override { return "ReplayGain"; }
    void setTabFont(ui::HFONT) override {}

private:
    ui::HWND m_window;
};

// The launcher entry's indicator: what its items are told, in order. An
// item's last release may come from a worker.
struct taskbar_log {
    // Guards events alone. The live count is atomic and may be read without the lock.
    std::mutex lock;
    std::vector<std::string> events;
    std::atomic<int> live{0};
    void add(std::string e) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(e));
    }
    // Hands over the events so far and leaves the list empty under one lock, so an event added by
    // a worker lands either in this batch or in the next and is not lost between the two.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(events, {});
    }
};

class recording_taskbar : public taskbar_progress {
public:
    explicit recording_taskbar(taskbar_log& log) : m_log(log) {}
    // The item refers to the log and not to the service that made it. A worker may hold the last
    // reference for a while, so the log has to outlive each item; the test does this by waiting
    // for live to reach 0.
    void create_item(taskbar_progress_item::ptr& out) override { out = new service_impl_t<item>(m_log); }

private:
    class item : public taskbar_progress_item {
    public:
        explicit item(taskbar_log& log) : m_log(log) {
            ++m_log.live;
            m_log.add("created");
        }
        ~item() {
            // The event is written before the count drops. A test that sees live at 0 can
            // therefore rely on "released" being in the list already.
            m_log.add("released");
            --m_log.live;
        }
        // Progress is a fraction from 0 to 1 and is logged as a rounded percentage: 0.256 becomes
        // 25.6 and is logged as "progress 26". Reports must arrive on the main thread, although
        // the release may not.
        void set_progress(float fraction) override {
            EXPECT_TRUE(core_api::is_main_thread());
            m_log.add("progress " + std::to_string(static_cast<int>(std::lround(fraction * 100))));
        }
        void set_paused(bool) override {}

    private:
        taskbar_log& m_log;
    };
    taskbar_log& m_log;
};

// The control service's status texts through the program's router: menu
// descriptions go to the registered host of the active window. The hosts
// registered are kept by window.
class routing_control : public ui_control_v2 {
public:
    class silent_host : public status_text_override {
    public:
        void override_text(const char*) override {}
        void revert_text() override {}
    };
    // Declared before the router, which takes a reference to it in its initializer. Members are
    // built in declaration order and destroyed in reverse, so the router never sees a fallback
    // that does not exist yet or is already gone.
    service_impl_single_t<silent_host> fallback;
    tlyn_shell::status_text_router router{fallback};
    // A second record beside the router's own, keyed by the window handle's value. Tests use it to
    // see whether the dialog registered and unregistered itself, and to get its real host back
    // after putting another in front.
    std::map<uint64_t, service_ptr_t<status_text_override>> hosts;

    bool is_visible() override { return true; }
    void activate() override {}
    void hide() override {}
    ui_control_icon* get_main_icon() override { return nullptr; }
    ui_control_icon* load_main_icon(unsigned, unsigned) override { return nullptr; }
    void show_preferences(const GUID&) override {}
    bool override_status_text_create(service_ptr_t<status_text_override>& out) override {
        out = router.create_override();
        return true;
    }
    // Both records change together here and in unregister_status_host. A second registration for
    // the same window replaces the first in this map.
    void register_status_host(platform::window_handle window, service_ptr_t<status_text_override> host) override {
        hosts[window.value] = host;
        router.register_host(window, host);
    }
    void unregister_status_host(platform::window_handle window) override {
        hosts.erase(window.value);
        router.unregister_host(window);
    }
};

// The library's known values: ARTIST (and the fields grouped with it) has
// two; other fields are not completed.
class scripted_library : public library_autocomplete_background {
public:
    class values : public value_enumerator {
    public:
        explicit values(std::vector<std::string> all) : m_all(std::move(all)) {}
        // The return value tells whether the whole request was filled, and fetched tells how much
        // was. With two values, next(3) writes two, sets fetched to 2 and returns end_of_list;
        // next(2) returns ok, and the call after that fetches 0. A null output array is refused,
        // while fetched may be null.
        int32_t next(std::size_t count, std::string* out, std::size_t* fetched) override {
            if (!out) return value_enumerator_result::invalid_argument;
            std::size_t n = 0;
            for (; n < count && m_at < m_all.size(); ++n)
                out[n] = m_all[m_at++];
            if (fetched) *fetched = n;
            return n == count ? value_enumerator_result::ok : value_enumerator_result::end_of_list;
        }
        int32_t skip(std::size_t count) override {
            m_at = std::min(m_all.size(), m_at + count);
            return m_at < m_all.size() ? value_enumerator_result::ok : value_enumerator_result::end_of_list;
        }
        void reset() override { m_at = 0; }
        ptr clone() override { return new service_impl_t<values>(m_all); }

    private:
        std::vector<std::string> m_all;
        std::size_t m_at = 0;
    };
    std::vector<std::string> asked;
    // The field is recorded before it is judged, so asked also lists refused fields. An empty list
    // therefore proves that the library was not consulted at all, which the pending row check
    // relies on. Two spellings are accepted, compared exactly.
    bool get_values(const char* field, value_enumerator::ptr& out) override {
        asked.push_back(field);
        const std::string name = field;
        if (name != "ARTIST" && name != "artist") return false;
        out = new service_impl_t<values>(std::vector<std::string>{"Alpha", "Beta"});
        return true;
    }
};

// Every text a completion source gives, from its start.
std::vector<std::string> completion_texts(const InPlaceEdit::completion_info& info) {
    std::vector<std::string> out;
    if (!info.source) return out;
    // The source may already have been read by the time it comes here, so it is put back to its
    // start first.
    info.source->Reset();
    char* text = nullptr;
    ui::ULONG fetched = 0;
    while (info.source->Next(1, &text, &fetched) == ui::S_OK && fetched == 1) {
        out.emplace_back(text);
        // Each string returned by Next belongs to the caller and comes from the task allocator. It
        // is copied into the vector first and then freed with the matching function.
        ui::CoTaskMemFree(text);
    }
    return out;
}

// Every command id of a menu, submenus included, with its grayed state.
void collect_ids(ui::HMENU menu, std::map<unsigned, bool>& out) {
    // An invalid menu gives a count of -1, and the loop then does not run.
    const int count = ui::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        ui::MENUITEMINFO info;
        info.fMask = ui::MIIM_ID | ui::MIIM_SUBMENU | ui::MIIM_STATE;
        if (!ui::GetMenuItemInfo(menu, i, ui::TRUE, &info)) continue;
        // An item that opens a submenu is entered and not recorded itself. Separators carry id 0
        // and are skipped. When one id appears more than once, the state of the last one met stays
        // in the map.
        if (info.hSubMenu)
            collect_ids(info.hSubMenu, out);
        else if (info.wID != 0)
            out[info.wID] = (info.fState & ui::MFS_GRAYED) != 0;
    }
}

// Runs the real dialog over a registry in which the services it talks to are replaced by scripted
// ones. A test opens windows through open(), drives them through the driver, and uses settle() to
// let workers and the main queue catch up. Each window has to be listed in opened, so that the
// destructor can close it before the workers are joined.
class PropertiesWindow : public ::testing::Test {
protected:
    PropertiesWindow() {
        // For each service the registered class is cleared before the fake is added, so that the
        // dialog finds the fake alone and not one of two entries.
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(service_ptr_t<input_manager>(inputs.get_ptr()));
        env.api.clear_class(metadb::class_guid);
        env.api.add<metadb>(service_ptr_t<metadb>(new service_impl_t<location_metadb>()));
        env.api.clear_class(ui_config_manager::class_guid);
        env.api.add<ui_config_manager>(service_ptr_t<ui_config_manager>(config.get_ptr()));
        env.api.clear_class(popup_message_v3::class_guid);
        env.api.add<popup_message_v3>(service_ptr_t<popup_message_v3>(box.get_ptr()));
        env.api.clear_class(popup_message_service::class_guid);
        env.api.add<popup_message_service>(service_ptr_t<popup_message_service>(popups.get_ptr()));
        // Cleared without a replacement: no optimizer exists until a test adds one, so Optimize
        // size is absent by default.
        env.api.clear_class(file_optimizer::class_guid);
        env.api.clear_class(library_autocomplete_background::class_guid);
        env.api.add<library_autocomplete_background>(
            service_ptr_t<library_autocomplete_background>(library.get_ptr()));
        // Marks this thread as the main one, which the main thread checks in the code under test
        // and in the taskbar items compare against.
        env.api.pin_main_thread();
        // The driver pumps messages in place of the program's loop, so the accelerator filter has
        // to be hooked in here. Without it the Ctrl+Tab and Ctrl+PageDown tests would send plain
        // keys and no tab would change.
        driver.set_pretranslate([](ui::MSG& msg) { return properties_translate_accelerator(msg); });
    }
    ~PropertiesWindow() override {
        // The order of this teardown matters. The gate opens first, because a worker still polling
        // it without an abort would keep join_all waiting for ever. The windows go next, then the
        // workers, and last the main queue runs what the workers posted at their end.
        inputs->closed = false;
        for (ui::HWND w : opened)
            if (ui::IsWindow(w)) ui::DestroyWindow(w);
        settle([] { return false; }, 20);
        env.pool->join_all();
        env.mainQueue->run_all();
        // The tab factory is not part of this fixture and would survive it. Left in place, it
        // would give the next test four tabs where it expects three.
        register_replaygain_tab(nullptr);
    }

    // Pumps the windows and the main-thread queue until pred holds.
    template <typename Pred> bool settle(Pred pred, int rounds = 20000) {
        // Each round pumps the windows, then runs the main queue, then tests the condition, so
        // work that a worker posted shows its effect in the same round. The default of 20000
        // rounds with 200 microseconds of sleep allows at least 4 seconds. A condition that is
        // always false runs a fixed number of rounds, which tests use to let late work arrive.
        for (int i = 0; i < rounds; ++i) {
            driver.pump();
            env.mainQueue->run_all();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return pred();
    }

    metadb_handle_list_t tracks(std::initializer_list<const char*> names) {
        metadb_handle_list_t list;
        for (const char* name : names) {
            const std::string path = env.dir + "/" + name;
            // The file is written anew on each call, so a name used twice in one test ends up with
            // the same content. Each entry of the list gets its own handle, with subsong 0 of that
            // file.
            imaging_test::writeFile(path, "subsongs=1", 10);
            list.add_item(new service_impl_t<sdk_test::location_handle>(
                playable_location(("file://" + path).c_str(), 0)));
        }
        return list;
    }

    // Opens through the context-menu command and waits for the first load.
    ui::HWND open(const metadb_handle_list_t& list, uint32_t index = 0, bool waitForLoad = true) {
        // The count before the command is what tells a new dialog from those already open. If the
        // command opens none, the function returns null and nothing is added to opened.
        const std::size_t before = properties_open_windows().size();
        service_enum_t<contextmenu_item> items;
        service_ptr_t<contextmenu_item> item;
        while (items.next(item)) {
            // The group of five commands is recognised by its size and its first GUID. The size is
            // tested first, so a menu item with no entries is never asked for entry 0.
            if (item->item_count() != 5 || item->item_guid(0) != properties_command_guid) continue;
            item->execute_by_guid(index, zcl::guid_null, list, zcl::guid_null);
            break;
        }
        driver.pump();
        const std::vector<ui::HWND> now = properties_open_windows();
        if (now.size() <= before) return nullptr;
        // The open dialogs are listed in the order they were opened, so the last one is the new
        // one.
        ui::HWND found = now.back();
        opened.push_back(found);
        if (waitForLoad) loaded(found);
        // Later clicks and keys go to the window named here. A test with two dialogs therefore
        // acts on the one opened last until it calls use() itself.
        driver.use(found);
        return found;
    }
    void loaded(ui::HWND w) {
        // Fields alone are not enough: OK stays disabled while a job runs, so waiting for it to be
        // enabled also waits for the job to end. A timeout fails the test but returns only from
        // this helper.
        ASSERT_TRUE(settle([&] {
            auto s = properties_state_of(w);
            return s && s->fields != nullptr && ui::IsWindowEnabled(ui::GetDlgItem(w, ui::IDOK));
        }));
    }

    Driver driver;
    imaging_test::env env;
    // The fixture keeps its own reference to each fake beside the one in the registry, so a test
    // can script it and read its records while the dialog uses it.
    service_ptr_t<gated_inputs> inputs = new service_impl_t<gated_inputs>();
    service_ptr_t<scripted_ui_config> config = new service_impl_t<scripted_ui_config>();
    service_ptr_t<scripted_box> box = new service_impl_t<scripted_box>();
    service_ptr_t<recording_popup> popups = new service_impl_t<recording_popup>();
    service_ptr_t<scripted_library> library = new service_impl_t<scripted_library>();
    std::vector<ui::HWND> opened;
};

TEST_F(PropertiesWindow, EachCommandOpensItsTabAndShiftChoosesDetails) {
    register_replaygain_tab([](ui::HWND parent, const CPropertiesState::ptr&) -> IPropertiesTab::ptr {
        return make_properties_tab<stand_in_tab>(parent);
    });
    const auto list = tracks({"a.tone"});
    const int expected[5] = {0, 0, 1, 3, 2};
    for (uint32_t index = 0; index < 5; ++index) {
        ui::HWND w = open(list, index);
        ASSERT_NE(nullptr, w) << index;
        EXPECT_EQ(4u, properties_tabs(w).size());
        EXPECT_EQ(expected[index], properties_current_tab(w)) << index;
        ui::DestroyWindow(w);
    }
    // Asks the rule directly for both states of Shift. The part below then proves that the command
    // reads the key from the real keyboard state.
    EXPECT_EQ(tabDetails, properties_command_tab(0, true));
    EXPECT_EQ(tabMetadata, properties_command_tab(0, false));

    driver.key_down(ui::VK_SHIFT);
    driver.pump();
    ui::HWND shifted = open(list, 0);
    // Released before the assertions, so a failure there does not leave Shift held down for
    // whatever the driver does next.
    driver.key_up(ui::VK_SHIFT);
    ASSERT_NE(nullptr, shifted);
    EXPECT_EQ(1, properties_current_tab(shifted));
}

// A track naming a subsong its file no longer has: Yes to the question
// opens a second dialog on the subsongs the file has, and the first stays.
TEST_F(PropertiesWindow, YesToTheChapterQuestionReopensOnTheFilesOwnSubsongs) {
    // The program's way from a command GUID to the item that owns it.
    env.api.clear_class(command_locator::class_guid);
    env.api.add<command_locator>(
        service_ptr_t<command_locator>(&tlyn_shell::command_locator_impl::program()));
    const std::string path = env.dir + "/two.tone";
    imaging_test::writeFile(path, "subsongs=2", 10);
    metadb_handle_list_t list;
    // The file has the subsongs 0 and 10, as the last check confirms, so the entry with 20 is the
    // stray one that brings up the question.
    for (uint32_t subsong : {0u, 20u})
        list.add_item(new service_impl_t<sdk_test::location_handle>(
            playable_location(("file://" + path).c_str(), subsong)));
    ui::HWND first = open(list);
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(1u, box->queries.size());
    EXPECT_NE(box->queries[0].messageText.find("Do you want to reopen Properties"), std::string::npos);
    const std::size_t before = properties_open_windows().size();
    box->answer(popup_message_v3::buttonYes);
    driver.pump();
    const std::vector<ui::HWND> now = properties_open_windows();
    ASSERT_EQ(before + 1, now.size()) << "a second dialog";
    // This dialog was not opened through open(), so it has to be listed by hand for the destructor
    // to close it.
    opened.push_back(now.back());
    EXPECT_TRUE(ui::IsWindow(first));
    auto reopened = properties_state_of(now.back());
    ASSERT_TRUE(reopened);
    std::vector<uint32_t> subsongs;
    for (std::size_t i = 0; i < reopened->tracks.get_count(); ++i)
        subsongs.push_back(reopened->tracks[i]->get_location().get_subsong());
    // The list holds the file's two subsongs and no longer the 20 that was asked for.
    EXPECT_EQ((std::vector<uint32_t>{0, 10}), subsongs);
}

namespace {
// The pixels a top-level window shows over a child's client area.
std::vector<uint32_t> shown_over(Driver& driver, ui::HWND top, ui::HWND child) {
    const auto* shown = driver.backend().find(top);
    // A window that has not painted yet has no pixels and gives an empty result. The caller
    // asserts against that, since two empty lists would compare equal and prove nothing.
    if (!shown || !shown->pixels) return {};
    ui::RECT client;
    ui::GetClientRect(child, &client);
    ui::POINT at{0, 0};
    ui::ClientToScreen(child, &at);
    std::vector<uint32_t> out;
    const ui::backing_store& store = *shown->pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            // Goes from the child's client area to the screen and from there to the top-level
            // window's own pixels. With the window at (100, 50) and the child's origin at screen
            // (110, 80), the first pixel is px 10, py 30, at index 30 * width + 10. Points outside
            // the window's pixels are left out.
            const int px = at.x + x - shown->rect.left, py = at.y + y - shown->rect.top;
            if (px >= 0 && py >= 0 && px < store.width && py < store.height)
                out.push_back(store.pixels[static_cast<size_t>(py) * store.width + px]);
        }
    return out;
}
} // namespace

TEST_F(PropertiesWindow, ATabShownForTheFirstTimeShowsWhatARepaintWouldShow) {
    // A second Details page stands at position 2, so the loop below shows two pages of the same
    // kind for the first time, one after the other.
    register_replaygain_tab([](ui::HWND parent, const CPropertiesState::ptr& state) -> IPropertiesTab::ptr {
        return make_details_tab(parent, state);
    });
    ui::HWND w = open(tracks({"a.tone"}));
    for (int position : {1, 2}) {
        SCOPED_TRACE(position);
        properties_select_tab(w, position);
        settle([] { return false; }, 5);
        const ui::HWND page = properties_tabs(w)[position]->getWindow();
        const std::vector<uint32_t> first = shown_over(driver, w, page);
        ASSERT_FALSE(first.empty());
        // Repaints the window and its children from scratch and at once. If the first showing had
        // left pixels of the previous page, or the host had painted over the new one, the two
        // pictures would differ.
        ui::RedrawWindow(w, nullptr, nullptr,
                         ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_ALLCHILDREN | ui::RDW_UPDATENOW);
        // Compared as a bool so that a failure prints the message and not two long lists of
        // pixels.
        EXPECT_TRUE(first == shown_over(driver, w, page)) << "the page is painted over";
    }
}

TEST_F(PropertiesWindow, TabKeysWrapAround) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(0, properties_current_tab(w));
    // Going back from position 0 wraps to the last of three tabs, and the next step forward wraps
    // to 0 again. Both key pairs are used, so each direction is tested with one of them at a wrap
    // and with the other inside the range.
    driver.key("Ctrl+Shift+Tab");
    EXPECT_EQ(2, properties_current_tab(w)); // Metadata, Details, Artwork
    driver.key("Ctrl+PageDown");
    EXPECT_EQ(0, properties_current_tab(w));
    driver.key("Ctrl+Tab");
    EXPECT_EQ(1, properties_current_tab(w));
    driver.key("Ctrl+PageUp");
    EXPECT_EQ(0, properties_current_tab(w));
}

TEST_F(PropertiesWindow, OkWithoutEditsClosesAtOnce) {
    ui::HWND w = open(tracks({"a.tone", "b.tone"}));
    ASSERT_NE(nullptr, w);
    // The title counts the tracks of the list the dialog was opened on.
    EXPECT_EQ("Properties - 2 items", driver.title());
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(w, 1074))); // Apply: nothing to apply
    driver.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(w));
    EXPECT_TRUE(box->queries.empty());
}

TEST_F(PropertiesWindow, CancelDuringTheFirstLoadAbortsItAndCloses) {
    // The gate closes before the dialog opens, so the first load cannot finish. For the same
    // reason open() is told not to wait for it.
    inputs->closed = true;
    ui::HWND w = open(tracks({"a.tone"}), 0, false);
    ASSERT_NE(nullptr, w);
    // This shared pointer keeps the state alive after the window is gone, so the abort can be
    // checked afterwards.
    auto state = properties_state_of(w);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(w, ui::IDOK))); // a job runs
    driver.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(w));
    EXPECT_TRUE(state->closing.is_aborting());
    inputs->closed = false;
}

TEST_F(PropertiesWindow, CancelDuringALaterJobKeepsTheDialogWithTheNotice) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    inputs->closed = true;
    // The menu's answer is scripted before the click, because the menu opens and is answered while
    // the click is still being handled.
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Reload info"); });
    driver.click(1100);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(w, ui::IDOK)));
    // Cancel means something else once the dialog has been filled: it ends the running job, leaves
    // the window open and makes OK available again. During the first load the same button closes
    // the window.
    driver.click(ui::IDCANCEL);
    ASSERT_TRUE(ui::IsWindow(w));
    EXPECT_EQ("Cancelled.", properties_status_text(w));
    EXPECT_EQ("Cancelled.", driver.status_text(1300, 0));
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(w, ui::IDOK)));
    inputs->closed = false;
    settle([] { return false; }, 50);
    EXPECT_TRUE(ui::IsWindow(w)); // the late completion of the aborted load touches nothing
}

TEST_F(PropertiesWindow, CancelWithEditsAsksYesNoCancelWithYesTheDefault) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    auto state = properties_state_of(w);
    // Setting the flag tells nobody. The window learns of it through modifiedChanged, and Apply is
    // enabled after that.
    state->metadataModified = true;
    state->modifiedChanged->fire();
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(w, 1074)));
    driver.click(ui::IDCANCEL);
    ASSERT_EQ(1u, box->queries.size());
    const auto& q = box->queries[0];
    EXPECT_EQ("Save changes?", q.messageText);
    EXPECT_EQ("Properties", q.titleText);
    EXPECT_EQ(popup_message_v3::buttonYes | popup_message_v3::buttonNo | popup_message_v3::buttonCancel,
              q.buttons);
    EXPECT_EQ(popup_message_v3::buttonYes, q.defaultButton);
    EXPECT_EQ(popup_icon::question, q.icon);
    // Walks through two of the answers on one dialog. Cancel leaves it open with its edits, so the
    // next click on Cancel asks again, and No then closes it. The second answer goes to the second
    // question, because answer() takes the newest.
    box->answer(popup_message_v3::buttonCancel);
    driver.pump();
    EXPECT_TRUE(ui::IsWindow(w));
    driver.click(ui::IDCANCEL);
    box->answer(popup_message_v3::buttonNo);
    driver.pump();
    EXPECT_FALSE(ui::IsWindow(w));
}

TEST_F(PropertiesWindow, AFontChangeRefontsEveryOpenDialog) {
    ui::HWND a = open(tracks({"a.tone"}));
    ui::HWND b = open(tracks({"b.tone"}));
    ASSERT_TRUE(a && b && a != b);
    ui::t_font_description font = properties_font();
    font.m_facename = "DejaVu Sans";
    // Heights in the record count 480 to the inch, so 12 points are 12 * 480 / 72 = 80 units. At
    // 96 dots per inch that makes 16 pixels.
    font.m_height = 12 * 480 / 72;
    properties_set_font(font);
    // Compares font handles and not descriptions: each tab of both dialogs has to use the one
    // shared font that properties_tab_font() returns.
    for (ui::HWND w : {a, b})
        for (const auto& tab : properties_tabs(w))
            EXPECT_EQ(reinterpret_cast<ui::LRESULT>(properties_tab_font()),
                      ui::SendMessage(tab->getWindow(), ui::WM_GETFONT, 0, 0))
                << tab->tabName();
}

TEST_F(PropertiesWindow, AReaderTellsTheTabsListsApartByTheirTabsAndOnlyTheShownOneShows) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_TRUE(w);
    int shown = 0;
    for (const auto& tab : properties_tabs(w)) {
        const ui::acc::node n = driver.accessible_tree(tab->getWindow());
        // Each list takes its tab's name, which is how a screen reader can tell three otherwise
        // similar lists apart.
        EXPECT_EQ(tab->tabName(), n.name);
        if (!(n.state & ui::STATE_SYSTEM_INVISIBLE)) ++shown;
    }
    EXPECT_EQ(1, shown);
}

// The dialog-font record under its configuration key.
constexpr const char* dialog_font_key = "cfg_var.BBF834C9-4075-4676-BA37-63AAEB8498C5";

tlyn::memBlock::ptr stored_font() {
    // The default passed is null, so an invalid pointer means that nothing is stored.
    return tlyn::configStore::get()->getConfigBlob(dialog_font_key, nullptr);
}

ui::LOGFONT logfont_of(ui::HWND window) {
    ui::LOGFONT lf;
    // The handle is asked of the window itself, so the result is the font the window really uses
    // and not the one the setting describes.
    const auto font = reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(window, ui::WM_GETFONT, 0, 0));
    EXPECT_EQ(static_cast<int>(sizeof lf), ui::GetObject(font, sizeof lf, &lf));
    return lf;
}

// The face, em height and weight every tab of the dialog shows.
void expect_tab_fonts(ui::HWND dialog, const char* face, ui::LONG height, ui::LONG weight) {
    for (const auto& tab : properties_tabs(dialog)) {
        const ui::LOGFONT lf = logfont_of(tab->getWindow());
        EXPECT_STREQ(face, lf.lfFaceName) << tab->tabName();
        EXPECT_EQ(height, lf.lfHeight) << tab->tabName();
        EXPECT_EQ(weight, lf.lfWeight) << tab->tabName();
    }
}

TEST_F(PropertiesWindow, TheFontChosenInTheToolsMenuIsStoredAndRefontsEveryOpenDialog) {
    ui::HWND a = open(tracks({"a.tone"}));
    ui::HWND b = open(tracks({"b.tone"}));
    ASSERT_TRUE(a && b);
    expect_tab_fonts(a, "MS Shell Dlg", -11, ui::FW_NORMAL);
    // The driver still points at the dialog opened last. The menu is opened from the first one to
    // show that the other follows as well.
    driver.use(a);
    // The chooser runs inside the menu command, which runs inside the click. Both scripts
    // therefore have to be in place before the click that starts them.
    driver.expect_modal(ui::font_dialog::template_id, [](Driver& d) {
        // It starts at the font the tabs show.
        EXPECT_EQ("MS Shell Dlg", d.text(ui::font_dialog::family));
        EXPECT_EQ("8", d.text(ui::font_dialog::size));
        d.select(ui::font_dialog::family, "DejaVu Serif");
        d.select(ui::font_dialog::style, "Bold");
        d.select(ui::font_dialog::size, "14");
        d.click(ui::IDOK);
    });
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Font..."); });
    driver.click(1100);
    // 14 points at 96 dots per inch are 14 * 96 / 72 = 18.67 pixels, rounded to 19.
    for (ui::HWND w : {a, b})
        expect_tab_fonts(w, "DejaVu Serif", -19, ui::FW_BOLD);
    const tlyn::memBlock::ptr block = stored_font();
    ASSERT_TRUE(block.is_valid());
    // The record has a fixed size, and a block of any other size is not taken as a font, as the
    // tests with 75 bytes show.
    ASSERT_EQ(76u, block->size());
    const auto record = ui::t_font_description::from_bytes(block->data(), block->size());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ("DejaVu Serif", record->m_facename);
    // 19 pixels are stored as 19 * 480 / 96 = 95 units. The pixel size has been rounded before it
    // is stored, so the record does not hold the exact 14 points, which would be 93.3.
    EXPECT_EQ(95u, record->m_height); // 19 pixels at 96 dots per inch
    EXPECT_EQ(700u, record->m_weight);
}

TEST_F(PropertiesWindow, CancelInTheFontChooserStoresNothing) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    driver.expect_modal(ui::font_dialog::template_id, [](Driver& d) {
        // A choice is made before cancelling, so the test would notice a chooser that applied its
        // selection at once.
        d.select(ui::font_dialog::family, "DejaVu Serif");
        d.click(ui::IDCANCEL);
    });
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Font..."); });
    driver.click(1100);
    EXPECT_FALSE(stored_font().is_valid());
    expect_tab_fonts(w, "MS Shell Dlg", -11, ui::FW_NORMAL);
}

TEST_F(PropertiesWindow, TheStoredFontIsReadBackWhenTheWindowAndTheConfigurationStartAgain) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    driver.expect_modal(ui::font_dialog::template_id, [](Driver& d) {
        d.select(ui::font_dialog::family, "DejaVu Sans Mono");
        d.select(ui::font_dialog::style, "Italic");
        d.select(ui::font_dialog::size, "10");
        d.click(ui::IDOK);
    });
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Font..."); });
    driver.click(1100);
    driver.click(ui::IDOK);
    // The window has to be gone before the next one opens: the stored record is read again only
    // when a dialog opens while no other is open.
    ASSERT_TRUE(settle([&] { return !ui::IsWindow(w); }));

    // A new store over the same file: what the next run of the program reads.
    tlyn::configStore::get()->flushPendingWrites();
    config_store_impl::options options;
    // The new store reads the same profile folder, so the pending writes have to be flushed first
    // or it would find the old contents.
    options.folder = env.profile;
    // Work that this store posts is dropped, since no program loop stands behind it in the test.
    options.poster = [](std::function<void()>) {};
    auto store = std::make_shared<service_impl_single_t<config_store_impl>>(options);
    env.api.clear_class(tlyn::configStore::class_guid);
    env.api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get()));
    // The registry's pointer does not keep an object of this kind alive, so the environment takes
    // ownership. This comes after the new store is registered, so the old one is no longer looked
    // up when it is let go.
    env.config = store;

    ui::HWND again = open(tracks({"b.tone"}));
    ASSERT_NE(nullptr, again);
    // 10 points at 96 dots per inch are 13.33 pixels, rounded to 13. Italic is a style of its own,
    // so the weight stays normal.
    expect_tab_fonts(again, "DejaVu Sans Mono", -13, ui::FW_NORMAL);
    for (const auto& tab : properties_tabs(again))
        EXPECT_EQ(1, logfont_of(tab->getWindow()).lfItalic) << tab->tabName();
}

TEST_F(PropertiesWindow, AStoredBlockThatIsNoFontRecordGivesTheSystemFont) {
    ui::t_font_description serif = ui::t_font_description::g_from_system();
    serif.m_facename = "DejaVu Serif";
    const auto record = serif.to_bytes();
    std::vector<uint8_t> unterminated(record.begin(), record.end());
    // Overwrites the whole face name in the record with letters, which leaves it without a
    // terminating null. The size is still right, so this case is refused for its content and not
    // for its length.
    std::fill(unterminated.begin() + 10, unterminated.begin() + 74, 'A');
    struct stored_case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* face;
    };
    // The first case proves that a valid block written this way is used at all. Without it, the
    // two refusals would also pass if the stored block were never read.
    const std::vector<stored_case> cases = {
        {"a record another run stored", std::vector<uint8_t>(record.begin(), record.end()), "DejaVu Serif"},
        {"one byte short", std::vector<uint8_t>(record.begin(), record.end() - 1), "MS Shell Dlg"},
        {"a face without its end", unterminated, "MS Shell Dlg"},
    };
    for (const stored_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written while no dialog is open, so the next open reads it. For the same reason each
        // round destroys its window before the next case.
        tlyn::configStore::get()->setConfigBlob(dialog_font_key, c.bytes.data(), c.bytes.size());
        ui::HWND w = open(tracks({"a.tone"}));
        ASSERT_NE(nullptr, w);
        expect_tab_fonts(w, c.face, -11, ui::FW_NORMAL);
        ui::DestroyWindow(w);
        driver.pump();
    }
}

TEST_F(PropertiesWindow, TheFontRecordOfTheLegacyConfigurationIsTaken) {
    ui::t_font_description serif = ui::t_font_description::g_from_system();
    serif.m_facename = "DejaVu Serif";
    const auto record = serif.to_bytes();
    const GUID guid = {0xBBF834C9, 0x4075, 0x4676, {0xBA, 0x37, 0x63, 0xAA, 0xEB, 0x84, 0x98, 0xC5}};
    // Builds one entry of the old format: the 16 bytes of the GUID as they lie in memory, the size
    // in four bytes with the lowest first, then the data. A size of 76 is written as 4C 00 00 00.
    auto legacy = [&](const void* data, uint32_t size) {
        std::string stream(reinterpret_cast<const char*>(&guid), sizeof guid);
        for (int i = 0; i < 4; ++i)
            stream.push_back(static_cast<char>(size >> (8 * i)));
        stream.append(static_cast<const char*>(data), size);
        tamberlyne_io::memory_stream_reader reader(stream.data(), stream.size());
        cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
    };
    // A block of another size is refused and leaves nothing stored.
    legacy(record.data(), 75);
    EXPECT_FALSE(stored_font().is_valid());
    // The same bytes at full length are accepted, so the refusal above came from the size. The
    // blob stored under the new key then equals the old record byte for byte.
    legacy(record.data(), static_cast<uint32_t>(record.size()));
    const tlyn::memBlock::ptr block = stored_font();
    ASSERT_TRUE(block.is_valid());
    EXPECT_EQ(0, std::memcmp(record.data(), block->data(), record.size()));
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    expect_tab_fonts(w, "DejaVu Serif", -11, ui::FW_NORMAL);
}

// Another modal dialog runs: choosers wait and the running one comes forward.
class busy_modal_state : public modal_dialog_state {
public:
    // Counts how often the running dialog was asked to come forward. Refusing a new dialog in
    // can_create_new() is what sends a chooser down that path.
    int pokes = 0;
    bool can_create_new() override { return false; }
    void poke_existing() override { ++pokes; }
};

TEST_F(PropertiesWindow, WhileAnotherModalDialogRunsFontBringsItForward) {
    service_impl_single_t<busy_modal_state> modal;
    env.api.clear_class(modal_dialog_state::class_guid);
    env.api.add<modal_dialog_state>(service_ptr_t<modal_dialog_state>(&modal));
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    // No chooser is scripted: one that opened would fail the test.
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Font..."); });
    driver.click(1100);
    EXPECT_EQ(1, modal.pokes);
    EXPECT_FALSE(stored_font().is_valid());
    // The object lives on this test's stack, so it is taken out of the registry before the
    // function returns.
    env.api.clear_class(modal_dialog_state::class_guid);
}

TEST_F(PropertiesWindow, AdditionalSettingsOpensThePreferencesAtThePropertiesBranch) {
    service_impl_single_t<tam_testing::recording_ui_control> control;
    env.api.clear_class(ui_control::class_guid);
    env.api.add<ui_control>(service_ptr_t<ui_control>(&control));
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    // The command leaves the dialog open and passes one page GUID to the control service, which
    // keeps the pages it was asked for.
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Additional settings..."); });
    driver.click(1100);
    ASSERT_EQ(1u, control.pages.size());
    EXPECT_EQ((GUID{0x5D59D46E, 0x6B72, 0x48D1, {0xAE, 0xB4, 0x55, 0x86, 0x85, 0x10, 0x27, 0x0E}}), control.pages[0]);
    // The window is closed here and not left to the destructor, so that it ends while the control
    // service it was opened with still exists. The service is a local and goes at the end of this
    // function.
    ui::DestroyWindow(w);
    driver.pump();
    env.api.clear_class(ui_control::class_guid);
}

TEST_F(PropertiesWindow, EachJobShowsOnTheLauncherEntryUntilItEndsIsCancelledOrTheWindowCloses) {
    // Declared before the service that refers to it, so it is destroyed after it.
    taskbar_log log;
    service_impl_single_t<recording_taskbar> taskbar(log);
    env.api.clear_class(taskbar_progress::class_guid);
    env.api.add<taskbar_progress>(service_ptr_t<taskbar_progress>(&taskbar));
    auto idle = [&] { return log.live == 0; };

    ui::HWND w = open(tracks({"a.tone", "b.tone"}));
    ASSERT_NE(nullptr, w);
    // The item's last reference may be dropped by the worker a little after the load is done, so
    // the test waits for that before it reads the events.
    ASSERT_TRUE(settle(idle));
    std::vector<std::string> events = log.take();
    // The least a job can leave is created, progress 0 and released. Whatever lies between the
    // second event and the last has to be progress too, and the loop below checks that by its
    // prefix.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ("created", events.front());
    EXPECT_EQ("progress 0", events[1]);
    EXPECT_EQ("released", events.back());
    for (std::size_t i = 2; i + 1 < events.size(); ++i)
        EXPECT_EQ(0u, events[i].rfind("progress ", 0)) << events[i];

    // A job cancelled with the window kept.
    inputs->closed = true;
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Reload info"); });
    driver.click(1100);
    // No settling is needed: the item is there as soon as the click returns.
    EXPECT_EQ(1, log.live);
    driver.click(ui::IDCANCEL);
    ASSERT_TRUE(ui::IsWindow(w));
    EXPECT_TRUE(settle(idle)) << "the worker ends on the abort and drops its copy";
    inputs->closed = false;
    settle([] { return false; }, 50);
    EXPECT_EQ(0, log.live) << "the aborted job's late reports make no new item";

    // The window closed while a job runs.
    log.take();
    inputs->closed = true;
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Reload info"); });
    driver.click(1100);
    EXPECT_EQ(1, log.live);
    // Destroys the window directly. A click on Cancel would only stop the job at this point and
    // keep the dialog open.
    ui::DestroyWindow(w);
    // The gate is still closed here, so the worker can end in no other way than by the abort that
    // closing the window brings.
    EXPECT_TRUE(settle(idle));
    inputs->closed = false;
    env.api.clear_class(taskbar_progress::class_guid);
}

TEST_F(PropertiesWindow, MenuDescriptionsShowInTheStatusBarWhileTheWindowIsActive) {
    service_ptr_t<routing_control> control = new service_impl_t<routing_control>();
    env.api.clear_class(ui_control::class_guid);
    env.api.add<ui_control>(service_ptr_t<ui_control>(control.get_ptr()));
    ui::HWND w = open(tracks({"a.tone", "b.tone"}));
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(1u, control->hosts.count(ui::detail::to_handle(w).value));
    // The router sends texts to the host of the active window. If another window were active, the
    // status bar checks below would fail for a reason that has nothing to do with them.
    ASSERT_EQ(w, ui::GetActiveWindow());
    auto state = properties_state_of(w);
    state->setStatusText("Ready");

    // An override stands in for the state's text until it is reverted; the
    // state's changes meanwhile show afterwards.
    service_ptr_t<status_text_override> client;
    ASSERT_TRUE(control->override_status_text_create(client));
    client->override_text("Busy elsewhere");
    EXPECT_EQ("Busy elsewhere", driver.status_text(1300, 0));
    // The state keeps the new text while the override covers it. After the revert the bar shows
    // "Changed", not the "Ready" from before the override.
    state->setStatusText("Changed");
    EXPECT_EQ("Busy elsewhere", driver.status_text(1300, 0));
    client->revert_text();
    EXPECT_EQ("Changed", driver.status_text(1300, 0));
    client.release();

    // A tab's menu: the highlighted command's description, then the normal
    // text once the menu is gone.
    auto* tab = static_cast<CListControlTabBase*>(properties_tabs(w)[0].get());
    auto& list = tab->list();
    // One row is selected and focused, so that the menu has something to work on and a row to open
    // at.
    list.SelectSingle(0);
    list.SetFocusItem(0);
    std::vector<std::string> shown;
    // The window's own host is kept, because the wrapper below passes texts on to it and it has to
    // be put back afterwards.
    const service_ptr_t<status_text_override> host = control->hosts[ui::detail::to_handle(w).value];
    // Passes each text on to the real host and then notes it. The status bar behaves as usual
    // while the test sees descriptions that are gone again by the time the menu has closed.
    class watching : public status_text_override {
    public:
        watching(service_ptr_t<status_text_override> inner, std::vector<std::string>& log)
            : m_inner(std::move(inner)), m_log(log) {}
        void override_text(const char* text) override {
            m_inner->override_text(text);
            m_log.push_back(text);
        }
        void revert_text() override { m_inner->revert_text(); }

    private:
        service_ptr_t<status_text_override> m_inner;
        std::vector<std::string>& m_log;
    };
    // Registered with the router directly and not through the control, so the hosts map still
    // holds the window's own host.
    control->router.register_host(ui::detail::to_handle(w),
                                  new service_impl_t<watching>(host, shown));
    driver.expect_menu([&](ui::test::Menu& menu) { menu.choose("Copy"); });
    // A position of -1, -1 is how the system reports a context menu opened from the keyboard, so
    // the menu opens for the focused row and not at a mouse point.
    ui::SendMessage(list.m_hWnd, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list.m_hWnd),
                    static_cast<ui::LPARAM>(0xFFFFFFFF));
    driver.pump();
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(commandDescription(cmdCopy))), shown.end());
    EXPECT_EQ("Changed", driver.status_text(1300, 0));
    // Removes the wrapper, which writes into a local vector, and gives the window its own host
    // back before it closes and unregisters.
    control->router.register_host(ui::detail::to_handle(w), host);

    ui::DestroyWindow(w);
    EXPECT_TRUE(control->hosts.empty()) << "the window unregisters its host as it goes";
    env.api.clear_class(ui_control::class_guid);
}

TEST_F(PropertiesWindow, ADoubleClickOnTheStatusBarShowsTheLogWhenThereIsOne) {
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    auto state = properties_state_of(w);
    const ui::HWND bar = ui::GetDlgItem(w, 1300);
    // Two presses and releases at one spot, close together, are what the system turns into a
    // double click. Going through the mouse tests that the bar really receives it.
    auto double_click = [&] {
        driver.mouse_move(bar, 10, 5);
        for (int i = 0; i < 2; ++i) {
            driver.mouse_down();
            driver.mouse_up();
        }
        driver.pump();
    };
    state->statusLog.clear();
    // With an empty log the double click shows nothing, not an empty message.
    double_click();
    EXPECT_TRUE(popups->shown.empty());
    state->statusLog = "a.tone: could not write";
    double_click();
    ASSERT_EQ(1u, popups->shown.size());
    EXPECT_EQ("a.tone: could not write", popups->shown[0].first);
    EXPECT_EQ("Information", popups->shown[0].second);
}

TEST_F(PropertiesWindow, OptimizeSizeIsOfferedOnlyWhenAnOptimizerTakesATrack) {
    ui::HWND without = open(tracks({"a.tone"}));
    EXPECT_FALSE(properties_offers_optimize(without));
    env.api.add<file_optimizer>(service_ptr_t<file_optimizer>(new service_impl_t<accepting_optimizer>()));
    EXPECT_FALSE(properties_offers_optimize(without)); // asked once per window
    ui::HWND with = open(tracks({"b.tone"}));
    std::vector<ui::test::menu_item_state> items;
    driver.expect_menu([&](ui::test::Menu& menu) {
        // The items are copied while the menu is open, since they are examined after it has been
        // dismissed.
        items = menu.items();
        menu.dismiss();
    });
    driver.click(1100);
    EXPECT_TRUE(properties_offers_optimize(with));
    EXPECT_TRUE(
        std::any_of(items.begin(), items.end(), [](const auto& i) { return i.text == "Optimize size"; }));
}

TEST_F(PropertiesWindow, ColourSchemeChangesRepaintEveryTabAndAnUnchangedNoticeDoesNoWork) {
    ui::HWND w = open(tracks({"a.tone"}));
    auto tabs = properties_tabs(w);
    ASSERT_EQ(3u, tabs.size());
    // Opening the window may already count as a change of scheme, so the test compares against
    // these starting counts and not against zero.
    std::vector<int> before;
    for (auto& t : tabs)
        before.push_back(static_cast<CListControlTabBase*>(t.get())->schemeChanges());
    // The second answer carries 0xFF in its top byte. The scheme keeps the lower three, so
    // 0xFF202122 is expected as 0x202122.
    config->change({{0x9050BCA9, 0}, {0xAB614919, 0xFF202122}});
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        auto* tab = static_cast<CListControlTabBase*>(tabs[i].get());
        EXPECT_EQ(before[i] + 1, tab->schemeChanges());
        EXPECT_TRUE(tab->colorScheme().dark);
        EXPECT_EQ(0x202122u, tab->colorScheme().color);
        EXPECT_TRUE(tab->list().IsDark());
    }
    // Sends the same answers again. The listeners are told, find the scheme equal to the one they
    // have, and the counts stay where they were.
    config->change({{0x9050BCA9, 0}, {0xAB614919, 0xFF202122}});
    for (std::size_t i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(before[i] + 1, static_cast<CListControlTabBase*>(tabs[i].get())->schemeChanges());
}

TEST_F(PropertiesWindow, TheWindowItsTabHostAndItsProgressPanelFollowThePlayersDarkMode) {
    static dark_test::hooks_service hooks; // outlives the registry; follows the registered configuration
    // The service is static and keeps its count between runs in one process, so the count starts
    // again here.
    hooks.made = 0;
    env.api.clear_class(optional_object_service::class_guid);
    env.api.add<optional_object_service>(service_ptr_t<optional_object_service>(&hooks));
    // The old value is kept and put back at the end, because the flag outlives this test.
    const bool was = services_available.exchange(true);
    ui::HWND w = open(tracks({"a.tone"}));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(2, hooks.made) << "the window and its tab host";
    // The list's parent is the tab host's content window. It is probed as well as the dialog,
    // since the two have separate hooks.
    ui::HWND content = ui::GetParent(static_cast<CListControlTabBase*>(properties_tabs(w)[0].get())->list().m_hWnd);
    EXPECT_FALSE(dark_colors_probe(w));
    config->change({{0x9050BCA9, 0}});
    EXPECT_TRUE(dark_colors_probe(w));
    EXPECT_TRUE(dark_colors_probe(content));
    config->change({{0x9050BCA9, 0xFFFFFF}});
    EXPECT_FALSE(dark_colors_probe(w));
    EXPECT_FALSE(dark_colors_probe(content));
    const std::size_t listening = config->listeners.size();
    ui::DestroyWindow(w);
    settle([] { return false; }, 20);
    // At least two listeners fewer, one for each hook. The tabs may remove theirs too, so the test
    // sets an upper bound and not an exact number.
    EXPECT_LE(config->listeners.size(), listening - 2) << "both hooks let go";
    services_available = was;
    env.api.clear_class(optional_object_service::class_guid);
}

TEST_F(PropertiesWindow, ATabReleasedLastOnAWorkerGoesLaterOnTheMainThread) {
    const ui::HWND parent = open(tracks({"b.tone"}));
    ASSERT_NE(nullptr, parent);
    // This state belongs to no dialog, and the tab made on it is in no tab host. The test
    // therefore holds the last reference, which it needs in order to choose the thread that drops
    // it.
    auto state = std::make_shared<CPropertiesState>(tracks({"a.tone"}), 0);
    IPropertiesTab::ptr tab = make_details_tab(parent, state);
    const ui::HWND list = tab->getWindow();
    ASSERT_TRUE(ui::IsWindow(list));
    // The pointer is moved into the thread, so the reset there is the final release, and join
    // makes sure that it has happened before the checks.
    std::thread([t = std::move(tab)]() mutable { t.reset(); }).join();
    // A window can be destroyed only by the thread that created it, so the release on the worker
    // has to leave it standing. The removal waits in the main queue, and running that queue
    // completes it.
    EXPECT_TRUE(ui::IsWindow(list));
    env.mainQueue->run_all();
    EXPECT_FALSE(ui::IsWindow(list));
}

TEST_F(PropertiesWindow, DetailsCopiesTheSelectedRowsAndStoresTheColumnWidth) {
    ui::HWND w = open(tracks({"a.tone"}), 2);
    auto state = properties_state_of(w);
    state->detailGroups = std::make_shared<detailGroups_t>();
    state->detailGroups->groups = {"Location"};
    // The first number of a row names its group, counted from 1, with 0 for none. Row 0 therefore
    // shows "Location", and the 7 points past the single group, so that row has no header and is
    // still listed.
    state->detailGroups->rows = {{1, "File name", "a.tone"}, {0, "Comment", "x\r\ny"}, {7, "Far", "z"}};
    state->fieldsReset->fire();
    auto* details = static_cast<CListControlTabBase*>(properties_tabs(w)[1].get());
    auto& list = details->list();
    ASSERT_EQ(3u, list.GetItemCount());
    std::string header;
    EXPECT_TRUE(list.GetGroupHeaderText(0, header) && header == "Location");
    EXPECT_FALSE(list.GetGroupHeaderText(1, header) && !header.empty());
    EXPECT_FALSE(list.GetGroupHeaderText(2, header) && !header.empty());

    details->runCommand(cmdDetailsCopy);
    {
        clipboard_scope scope(nullptr);
        std::string text;
        // The command with nothing selected leaves an empty text on the clipboard.
        EXPECT_TRUE(clipboard_get_text(text));
        EXPECT_EQ("", text); // nothing selected
    }
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_true());
    EXPECT_TRUE(details->runCommand(cmdDetailsCopy));
    EXPECT_FALSE(details->runCommand(cmdCopy));
    {
        clipboard_scope scope(nullptr);
        std::string text;
        EXPECT_TRUE(clipboard_get_text(text));
        // Rows are joined by a line break with none after the last one. A line break inside a
        // value is copied as it is, so three rows can give four lines.
        EXPECT_EQ("File name : a.tone\r\nComment : x\r\ny\r\nFar : z", text);
    }
    EXPECT_EQ(100, list.GetColumnWidth(0)); // 400 at 96 per inch
    list.ResizeColumn(0, 150);
    ASSERT_EQ(150, list.GetColumnWidth(0));
    // The stored value comes back as the next dialog's width.
    ui::HWND next = open(tracks({"b.tone"}), 2);
    // The first dialog is still open, so the width is stored when the column is resized and not
    // when its window closes.
    EXPECT_EQ(150,
              static_cast<CListControlTabBase*>(properties_tabs(next)[1].get())->list().GetColumnWidth(0));
}

TEST_F(PropertiesWindow, MetadataMenuOffersAutoTrackNumbersOnlyForSeveralTracks) {
    for (int n : {1, 2}) {
        ui::HWND w = n == 1 ? open(tracks({"a.tone"})) : open(tracks({"a.tone", "b.tone"}));
        auto tab = properties_tabs(w)[0];
        ui::HMENU menu = ui::CreatePopupMenu();
        EXPECT_TRUE(tab->appendSelectionMenu(menu));
        std::map<unsigned, bool> ids;
        collect_ids(menu, ids);
        ui::DestroyMenu(menu);
        // The command is expected with two tracks and absent with one, and absent means not in the
        // menu at all, not grayed.
        EXPECT_EQ(n > 1, ids.count(cmdAutoTrackNumbers) == 1) << n;
        EXPECT_EQ(1u, ids.count(cmdAddField));
        EXPECT_EQ(1u, ids.count(cmdPasteFields));
        EXPECT_EQ(0u, ids.count(cmdRemove)) << "no selection, no field commands";
        ui::DestroyWindow(w);
    }
}

TEST_F(PropertiesWindow, MetadataCellsSuggestNamesFromTheHistoryAndValuesFromTheLibrary) {
    ui::HWND w = open(tracks({"a.tone", "b.tone"}));
    auto state = properties_state_of(w);
    auto artist = std::make_shared<metaField_t>("ARTIST", 2);
    auto mood = std::make_shared<metaField_t>("MOOD", 2);
    // Empties and refills the existing list, so the tab keeps the object it already refers to. The
    // event afterwards makes it rebuild its rows: ARTIST in row 0 and MOOD in row 1.
    state->fields->clear();
    state->fields->push_back(artist);
    state->fields->push_back(mood);
    state->fieldsReset->fire();
    auto* tab = static_cast<CListControlTabBase*>(properties_tabs(w)[0].get());
    auto& list = tab->list();
    const std::vector<std::string> known{"Alpha", "Beta"};

    // A value the library completes: suggested, appended only when the
    // setting is on.
    service_ptr_t<advconfig_checkbox_item_v2> append;
    ASSERT_TRUE(advconfig_find_by_guid(
        GUID{0x2F1398A1, 0xAB53, 0x4B5F, {0xBB, 0xFA, 0x1F, 0x5A, 0x7C, 0xFF, 0x2C, 0xB5}}, append));
    EXPECT_FALSE(append->get_state()) << "off by default";
    InPlaceEdit::completion_info info = list.tableEdit_completion(0, 1);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(known, completion_texts(info));
    EXPECT_EQ(ui::ACO_AUTOSUGGEST, info.options);
    // The same cell is asked again after the switch. The options have to follow at once, so the
    // setting is read on each request.
    append->set_state(true);
    info = list.tableEdit_completion(0, 1);
    EXPECT_EQ(ui::ACO_AUTOSUGGEST | ui::ACO_AUTOAPPEND, info.options);
    append->set_state(false);
    // A field the library does not complete, and the read-only name cell.
    EXPECT_FALSE(list.tableEdit_completion(1, 1).valid);
    EXPECT_FALSE(list.tableEdit_completion(0, 0).valid);

    // The pending row: names from the history, suggested and appended; its
    // value by the pending name once there is one.
    tab->runCommand(cmdAddField);
    // The command does not open the edit box before it returns, so the test has to wait for it.
    ASSERT_TRUE(settle([&] { return list.tableEdit_isActive(); }));
    // The pending row comes after the last real field, so its index equals the number of fields.
    // It is not in the state's list yet.
    const std::size_t pending = state->fields->size();
    info = list.tableEdit_completion(pending, 0);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(ui::ACO_AUTOSUGGEST | ui::ACO_AUTOAPPEND, info.options);
    ASSERT_FALSE(field_name_suggestions().empty());
    EXPECT_EQ(field_name_suggestions(), completion_texts(info));
    // Cleared so that the emptiness check below speaks for this one request. Until a name has been
    // entered, the library must not even be asked.
    library->asked.clear();
    EXPECT_FALSE(list.tableEdit_completion(pending, 1).valid) << "the prompt is no name";
    EXPECT_TRUE(library->asked.empty());
    // Ends the open edit without keeping it, so no half-made field is left when the window goes.
    list.tableEdit_abort(false);
}

TEST_F(PropertiesWindow, MetadataCutWithoutSelectionPutsAnEmptyCopyAndRemovesNothing) {
    ui::HWND w = open(tracks({"a.tone", "b.tone"}));
    auto state = properties_state_of(w);
    const std::size_t before = state->fields->size();
    ASSERT_GT(before, 0u);
    auto tab = properties_tabs(w)[0];
    // The command counts as handled even with nothing selected. Neither the fields nor the
    // modified flag change, so closing afterwards would ask no question.
    EXPECT_TRUE(tab->runCommand(cmdCut));
    EXPECT_EQ(before, state->fields->size());
    EXPECT_FALSE(state->metadataModified);
    const auto contents = driver.clipboard();
    ASSERT_EQ(2u, contents.size());
    // The copy is still well formed: its four bytes are a field count of zero.
    EXPECT_EQ(std::vector<ui::BYTE>(4, 0), contents[0].bytes); // no fields
}

TEST_F(PropertiesWindow, PastingWhileAnEditIsOpenCommitsTheEditFirst) {
    ui::HWND w = open(tracks({"a.tone"}));
    auto state = properties_state_of(w);
    auto* tab = static_cast<CListControlTabBase*>(properties_tabs(w)[0].get());
    auto& list = tab->list();
    ASSERT_GE(state->fields->size(), 1u);
    // SIZE_MAX stands for not found and is asserted against before it is used as a row. The name
    // is compared without regard to case.
    std::size_t title = SIZE_MAX;
    for (std::size_t i = 0; i < state->fields->size(); ++i)
        if (stricmp_utf8((*state->fields)[i]->name().c_str(), "title") == 0) title = i;
    ASSERT_NE(SIZE_MAX, title);
    {
        // The braces close the clipboard before the paste command has to open it.
        clipboard_scope scope(nullptr);
        ui::EmptyClipboard();
        clipboard_set_text("pasted");
    }
    list.SelectSingle(title);
    list.SetFocusItem(title);
    // An edit is left open with text typed into it, so the paste meets a pending change to the
    // very cell it is about to replace.
    ASSERT_NE(nullptr, list.tableEdit_start(title, 1));
    driver.chr("typed");
    EXPECT_TRUE(tab->runCommand(cmdPaste));
    EXPECT_FALSE(list.tableEdit_isActive());
    // Gives messages left over from the closed edit box time to arrive. A late write of "typed"
    // over the pasted text would show up in the check that follows.
    settle([] { return false; }, 20);
    // The edit went in first; the paste then replaced it, and nothing wrote
    // the typed text back afterwards.
    EXPECT_EQ("pasted", (*state->fields)[title]->joined(0));
    EXPECT_TRUE(state->metadataModified);
}

TEST_F(PropertiesWindow, ArtworkCellsClearsImportsAndDrops) {
    ui::HWND w = open(tracks({"a.tone", "b.tone", "c.tone"}), 3);
    auto state = properties_state_of(w);
    auto* tab = static_cast<CListControlTabBase*>(properties_tabs(w)[2].get());
    // Before the art load: one placeholder row, and edits are refused.
    state->artLoaded = false;
    state->albumArtChanged->fire();
    EXPECT_EQ("Loading album art...", artwork_cell_text(*state, 0, 0));
    // The refusal depends on the load and not on the path, which names no real file: the status
    // text speaks of loading and not of a missing file.
    EXPECT_FALSE(artwork_import_file(*state, 0, "/nowhere.png"));
    EXPECT_EQ("Album art is still loading; try again when it is shown.", state->statusText);
    EXPECT_FALSE(tab->runCommand(cmdArtClear));

    // The tracks disagree about the front cover; a disc picture is common.
    state->artLoaded = true;
    state->albumArt.clear();
    artEntry_t differing;
    // Two of the three files looked at have a picture, but the entry holds no data because they do
    // not agree. The row therefore shows a count where a common picture would show its size.
    differing.fileCount = 2;
    differing.filesLooked = 3;
    state->albumArt[album_art_ids::cover_front] = differing;
    artEntry_t disc;
    disc.data = tlyn::makeMemBlock("1234", 4);
    state->albumArt[album_art_ids::disc] = disc;
    state->albumArtChanged->fire();
    auto& list = tab->list();
    // There are five rows although the map has two entries, so a kind without a picture still has
    // its row. Row 0 is the front cover, 1 the back cover, 2 the artist and 3 the disc.
    ASSERT_EQ(5u, list.GetItemCount());
    EXPECT_EQ("\xC2\xAB"
              "N/A\xC2\xBB",
              artwork_cell_text(*state, 0, 1));
    EXPECT_EQ("\xC2\xAB"
              "2 of 3 files have album art\xC2\xBB",
              artwork_cell_text(*state, 0, 2));
    EXPECT_EQ("\xC3\x97", artwork_cell_text(*state, 0, 3));
    EXPECT_EQ("+", artwork_cell_text(*state, 1, 1));
    EXPECT_EQ("\xC2\xAB"
              "none\xC2\xBB",
              artwork_cell_text(*state, 1, 2));
    EXPECT_EQ("4 B", artwork_cell_text(*state, 3, 2));

    int changes = 0;
    auto token = state->albumArtChanged->subscribe([&] { ++changes; });
    list.SelectSingle(0);
    // The first argument limits the change to row 3, so the selection of row 0 made just before
    // stays.
    list.SetSelection(zcl::bit_array_one(3), zcl::bit_array_true());
    list.RequestRemoveSelection(); // Del
    // Two pictures are removed with a single notice, so the list is rebuilt once for the whole
    // command.
    EXPECT_EQ(1, changes);
    EXPECT_TRUE(state->albumArt.empty());
    EXPECT_TRUE(state->artModified);
    EXPECT_EQ("+", artwork_cell_text(*state, 0, 1));

    // A file of 64 MiB and one byte: the popup, nothing changed.
    const std::string big = env.dir + "/big.png";
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        // Seeking ahead and writing one byte gives the file its size of 67108865 bytes without
        // writing the rest.
        std::fseek(f, 64 * 1024 * 1024, SEEK_SET);
        std::fputc(0, f);
        std::fclose(f);
    }
    changes = 0;
    EXPECT_FALSE(artwork_import_file(*state, 1, ("file://" + big).c_str()));
    ASSERT_EQ(1u, popups->shown.size());
    EXPECT_EQ("Album art import failed: File too large", popups->shown[0].first);
    EXPECT_EQ(0, changes);
    std::remove(big.c_str());

    // Drops: a picture named cover.JPG onto the back-cover row, a text file refused.
    const std::string cover = env.dir + "/cover.JPG";
    // The picture is really a JPEG, while the name ends in capitals, so the check of the extension
    // has to ignore case.
    imaging_test::make({"convert", "-size", "8x6", "xc:red", "jpg:" + cover});
    EXPECT_TRUE(artwork_accepts_file(cover));
    EXPECT_FALSE(artwork_accepts_file(env.dir + "/notes.txt"));
    // A newly created object already carries one reference. Attaching takes that one over and adds
    // none, so the object is freed when the pointer goes.
    auto object = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    object->set(ui::CF_HDROP, ui::hdrop_bytes({cover}));
    // The drop lands a few pixels inside row 1, and the row under the pointer decides which
    // picture is replaced.
    const ui::RECT row = list.GetItemRect(1);
    const ui::DWORD effect =
        driver.drop_from_outside(list.m_hWnd, {row.left + 5, row.top + 3}, object.get(), 7);
    EXPECT_EQ(ui::DROPEFFECT_COPY, effect);
    ASSERT_TRUE(state->albumArt.count(album_art_ids::cover_back));
    // The width is that of the dropped 8 by 6 picture, so the file was decoded and not merely
    // stored.
    EXPECT_EQ(8u, state->albumArt[album_art_ids::cover_back].width);
    ASSERT_TRUE(state->albumArt[album_art_ids::cover_back].thumbnail.is_valid());
    driver.pump();
    driver.snapshot(w); // the back cover's thumbnail in its row
    auto refused = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    refused->set(ui::CF_HDROP, ui::hdrop_bytes({env.dir + "/notes.txt"}));
    EXPECT_EQ(ui::DROPEFFECT_NONE,
              driver.drop_from_outside(list.m_hWnd, {row.left + 5, row.top + 3}, refused.get(), 7));
}

TEST_F(PropertiesWindow, EnterOnARowWithAPictureShowsItInAViewerOwnedByTheDialog) {
    ui::HWND w = open(tracks({"a.tone", "b.tone"}), 3);
    auto state = properties_state_of(w);
    // Waits for the dialog's own load to end, which could otherwise replace the entries set below.
    ASSERT_TRUE(settle([&] { return state->artLoaded; }));
    const std::string picture = env.dir + "/wide.png";
    imaging_test::make({"convert", "-size", "2000x1000", "xc:red", "png:" + picture});
    const std::vector<uint8_t> bytes = imaging_test::readFile(picture);
    artEntry_t front, broken;
    front.data = tlyn::makeMemBlock(bytes.data(), bytes.size());
    // Four bytes that are no image: there is data to show, but it cannot be decoded.
    broken.data = tlyn::makeMemBlock("1234", 4);
    artEntry_t differing;
    differing.fileCount = 1;
    differing.filesLooked = 2;
    state->albumArt = {{album_art_ids::cover_front, front},
                       {album_art_ids::artist, differing},
                       {album_art_ids::disc, broken}};
    state->albumArtChanged->fire();
    auto& list = static_cast<CListControlTabBase*>(properties_tabs(w)[2].get())->list();
    ASSERT_EQ(5u, list.GetItemCount());

    // Enter on a row: the viewer when the row has picture data; else nothing.
    auto enter_on = [&](std::size_t row) -> ui::HWND {
        // A viewer from an earlier call may have taken the activation, so the dialog is made
        // active again before the key is sent.
        ui::SetActiveWindow(w);
        list.SelectSingle(row);
        list.SetFocusItem(row);
        ui::SetFocus(list.m_hWnd);
        driver.key("Enter");
        const ui::HWND active = ui::GetActiveWindow();
        // A window counts as the viewer when it has become active and the dialog owns it. If Enter
        // opened nothing, the dialog is still active and the result is null.
        return active != w && ui::GetWindow(active, ui::GW_OWNER) == w ? active : nullptr;
    };
    const ui::HWND viewer = enter_on(0);
    ASSERT_NE(nullptr, viewer);
    char title[64] = {};
    ui::GetWindowText(viewer, title, sizeof title);
    EXPECT_STREQ("Image viewer", title);
    // Scaled down to fit the largest first size, keeping its shape.
    EXPECT_EQ(1024, image_viewer_shown_size(viewer).cx);
    EXPECT_EQ(512, image_viewer_shown_size(viewer).cy);
    driver.key("Escape");
    EXPECT_FALSE(ui::IsWindow(viewer));

    EXPECT_EQ(nullptr, enter_on(1)) << "no entry";
    EXPECT_EQ(nullptr, enter_on(2)) << "the files differ: no data to show";

    // Data that does not decode opens the viewer with its notice.
    const ui::HWND notice = enter_on(3);
    ASSERT_NE(nullptr, notice);
    EXPECT_EQ(0, image_viewer_shown_size(notice).cx);
    ui::DestroyWindow(notice);
}

TEST_F(PropertiesWindow, ArtworkDefaultFolderIsTheFirstLocalTracksFolder) {
    metadb_handle_list_t remote;
    remote.add_item(new service_impl_t<sdk_test::location_handle>(playable_location("http://host/a.mp3", 0)));
    // A remote track has no folder on this machine, and the result is an empty string, not an
    // error. The import test shows that no folder is then set on the file dialog.
    EXPECT_EQ("", artwork_default_folder(remote));
    const auto local = tracks({"a.tone"});
    EXPECT_EQ(env.dir + "/", artwork_default_folder(local));
}

// Opens the value editor by itself, without a Properties window behind it. The dialog reports its
// end through a callback that writes into this fixture, so a test closes its dialogs before it
// ends.
class ValueEditor : public ::testing::Test {
protected:
    Driver driver;
    imaging_test::env env;
    // The tests below rely on what this sets up: ARTIST is shown as "Artist" and splits at the
    // separator, while COMMENT is edited on several lines.
    fieldInfo_t info = fieldInfo_t::parse("Artist=ARTIST;", "COMMENT", "ARTIST");
    // Starts at 0, which neither ending reports: 1 means OK with a change, 2 means cancelled or
    // nothing changed.
    int result = 0;

    ui::HWND open(const fieldList_t& fields) {
        // The fields in these tests have two values each, and the two item names label the rows
        // for them.
        ui::HWND w =
            value_editor_dialog(nullptr, fields, info, {"one", "two"}, [this](int code) { result = code; });
        driver.use(w);
        return w;
    }
};

TEST_F(ValueEditor, TheListShowsTheDialogFont) {
    ui::t_font_description mono = properties_font();
    mono.m_facename = "DejaVu Sans Mono";
    mono.m_height = 80;
    properties_set_font(mono);
    ui::HWND w = open({std::make_shared<metaField_t>("ARTIST", 2)});
    const ui::LOGFONT lf = logfont_of(value_editor_list(w)->m_hWnd);
    EXPECT_STREQ("DejaVu Sans Mono", lf.lfFaceName);
    // 80 units at 480 to the inch are 80 * 96 / 480 = 16 pixels.
    EXPECT_EQ(-16, lf.lfHeight);
    ui::DestroyWindow(w);
}

TEST_F(ValueEditor, ColumnsAreNumberItemAndOnePerField) {
    auto artist = std::make_shared<metaField_t>("ARTIST", 2);
    auto album = std::make_shared<metaField_t>("ALBUM", 2);
    auto date = std::make_shared<metaField_t>("DATE", 2);
    ui::HWND one = open({artist});
    EXPECT_EQ(3u, value_editor_list(one)->GetColumnCount());
    EXPECT_EQ("Edit values - Artist", driver.title());
    ui::HWND three = open({artist, album, date});
    // The number and item columns come first, so three fields give 2 + 3 = 5 columns. Field n is
    // therefore edited in column n + 2.
    EXPECT_EQ(5u, value_editor_list(three)->GetColumnCount());
    ui::DestroyWindow(one);
    ui::DestroyWindow(three);
}

TEST_F(ValueEditor, AnEditOfOneTrackSplitsItsValuesAndOkReportsIt) {
    auto artist = std::make_shared<metaField_t>("ARTIST", 2);
    artist->setValue(0, "X");
    artist->setValue(1, "Y");
    ui::HWND w = open({artist});
    driver.click(ui::IDOK);
    // OK without a change reports the same code as Cancel, so the caller has no edit to apply.
    EXPECT_EQ(2, result); // no edit
    EXPECT_FALSE(ui::IsWindow(w));

    w = open({artist});
    CListControlOwnerData* list = value_editor_list(w);
    // Column 2 is the first field. The text is split into two values for the first track, and the
    // second track keeps its "Y".
    list->tableEdit_writeCell(0, 2, "A;B");
    driver.click(ui::IDOK);
    EXPECT_EQ(1, result);
    EXPECT_EQ((metaField_t::values_t{"A", "B"}), artist->values(0));
    EXPECT_EQ((metaField_t::values_t{"Y"}), artist->values(1));
}

TEST_F(ValueEditor, AMultiLineFieldEditsMultiLineAndShowsItsFirstLine) {
    auto comment = std::make_shared<metaField_t>("COMMENT", 2);
    comment->setValue(0, "first\r\nsecond");
    ui::HWND w = open({comment});
    CListControlOwnerData* list = value_editor_list(w);
    std::string text;
    ASSERT_TRUE(list->GetSubItemText(0, 2, text));
    // A cell shows one line, with a mark that more follows. The edit box reads the text through
    // tableEdit_readCell and gets both lines, so opening and committing an edit does not cut the
    // value short.
    EXPECT_EQ("first (...)", text);
    EXPECT_NE(0u, list->tableEdit_cellFlags(0, 2) & InPlaceEdit::editFlagMultiLine);
    size_t lines = 0;
    list->tableEdit_readCell(0, 2, text, lines);
    EXPECT_EQ("first\r\nsecond", text);
    driver.click(ui::IDCANCEL);
    EXPECT_EQ(2, result);
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

TEST_F(PropertiesWindow, TheMetadataContextMenuRunsItsCommandsOnTheSelection) {
    ui::HWND w = open(tracks({"a.tone", "b.tone"}));
    auto state = properties_state_of(w);
    auto* tab = static_cast<CListControlTabBase*>(properties_tabs(w)[0].get());
    auto& list = tab->list();
    auto mood = std::make_shared<metaField_t>("MOOD", 2);
    // Only the first of the two tracks gets a value, so the field is one the tracks do not share.
    mood->setValue(0, "calm");
    state->fields->push_back(mood); // a field that is not a standard one
    state->fieldsReset->fire();
    const std::size_t before = state->fields->size();
    const std::size_t last = before - 1;
    // The row to be removed must not be a standard field, since the check further down expects the
    // list to become one shorter.
    ASSERT_FALSE(state->isStandardField(last));
    list.SelectSingle(last);
    list.SetFocusItem(last);
    std::vector<ui::test::menu_item_state> items;
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        // Choosing the command runs it as part of the menu call, so the list is already shorter
        // once the message has been handled.
        menu.choose("Remove");
    });
    ui::SendMessage(list.m_hWnd, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list.m_hWnd),
                    static_cast<ui::LPARAM>(0xFFFFFFFF));
    driver.pump();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ("Edit...", items[0].text);
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [](const auto& i) { return i.text == "Auto track numbers"; }));
    EXPECT_EQ(before - 1, state->fields->size());
    EXPECT_TRUE(state->metadataModified);
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(w, 1074))); // Apply follows the edit
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

TEST_F(ValueEditor, TheSplitDialogFillsTheRequestFromItsControlsAndStoresThem) {
    // The dialog writes into this shared object, and the caller reads it after the callback has
    // reported 1.
    auto request = std::make_shared<split_settings>();
    int code = 0;
    ui::HWND w = split_values_dialog(nullptr, request, [&](int c) { code = c; });
    driver.use(w);
    driver.lint_layout();
    EXPECT_EQ(default_split_separators, driver.text(split_separators_edit));
    EXPECT_TRUE(driver.checked(split_lines_check));
    driver.check(split_lines_check, false);
    driver.click(ui::IDOK);
    EXPECT_EQ(1, code);
    EXPECT_FALSE(ui::IsWindow(w));
    EXPECT_EQ(default_split_separators, request->separators);
    EXPECT_FALSE(request->splitLines);
    // Loaded anew from the settings, which shows that OK stores the choice as well as filling the
    // request.
    EXPECT_FALSE(split_settings::load().splitLines);

    code = 0;
    w = split_values_dialog(nullptr, request, [&](int c) { code = c; });
    driver.use(w);
    EXPECT_FALSE(driver.checked(split_lines_check)); // as stored
    driver.click(ui::IDCANCEL);
    EXPECT_EQ(2, code);
    // Puts the default settings back, since OK has changed the stored ones.
    split_settings{default_split_separators, true}.store();
}

TEST_F(PropertiesWindow, SplitValuesDisablesTheWindowWhileItsDialogIsOpen) {
    ui::HWND w = open(tracks({"a.tone"}));
    auto state = properties_state_of(w);
    auto* tab = static_cast<CListControlTabBase*>(properties_tabs(w)[0].get());
    tab->list().SelectSingle(0);
    // The command returns while its dialog is still open. From then on the state's flag and the
    // disabled window keep the user from editing the same fields in two places.
    EXPECT_TRUE(tab->runCommand(cmdSplit));
    EXPECT_TRUE(state->editorOpen);
    EXPECT_FALSE(ui::IsWindowEnabled(w));
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

// Open dialogs answered by the test: what each was set up with, and the
// file it chooses.
class scripted_open_dialog : public tlyn::fileDialogSetup {
public:
    // The log belongs to the provider and is shared by the dialogs it makes, so a test reads one
    // list in the order of the calls. The choice is copied, so it has to be set before the command
    // that opens the dialog.
    explicit scripted_open_dialog(std::vector<std::string>& log, std::string choice)
        : m_log(log), m_choice(std::move(choice)) {}
    void setTitle(const char* title) override { m_log.push_back(std::string("title ") + title); }
    void setMultiSelect(int) override {}
    void setFileTypes(const char* types) override { m_log.push_back(std::string("types ") + types); }
    void setDefaultType(int) override {}
    void setDefaultExtension(const char* e) override { m_log.push_back(std::string("extension ") + e); }
    void setDirectory(const char* folder) override { m_log.push_back(std::string("folder ") + folder); }
    void setFileName(const char*) override {}
    void setParent(platform::window_handle) override {}
    void reserved() override {}
    // The form that answers through a notification does nothing and never calls back. The tests
    // get their file through runSync.
    void run(const tlyn::fileDialogNotify::ptr&) override {}
    bool query() override { return false; }
    // Answers as a user who picks one file would: an array with a single path in it.
    tlyn::array::ptr runSync() override {
        auto out = tlyn::makeArrayMutable();
        out->insert(tlyn::makeString(m_choice.c_str()), 0);
        return out;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_choice;
};

class scripted_file_dialogs : public tlyn::fileDialogProvider {
public:
    std::vector<std::string> log;
    std::string choice;
    service_ptr setupOpen() override { return new service_impl_t<scripted_open_dialog>(log, choice); }
    service_ptr setupSave() override { return new service_impl_t<scripted_open_dialog>(log, choice); }
    service_ptr setupFolder() override { return {}; }
    service_ptr setupAddLocation() override { return {}; }
    service_ptr setupSavePlaylist() override { return {}; }
};

TEST_F(PropertiesWindow, ImportOpensTheFileDialogInTheTracksFolderOrInNoneAndTheClickedRowTakesThePicture) {
    service_ptr_t<scripted_file_dialogs> dialogs = new service_impl_t<scripted_file_dialogs>();
    env.api.clear_class(tlyn::fileDialogProvider::class_guid);
    env.api.add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(dialogs.get_ptr()));
    const std::string picture = env.dir + "/pick.png";
    imaging_test::make({"convert", "-size", "5x4", "xc:blue", "png:" + picture});
    dialogs->choice = "file://" + picture;

    // Tracks without a local path: no folder is set.
    metadb_handle_list_t remote;
    remote.add_item(new service_impl_t<sdk_test::location_handle>(playable_location("http://host/a.mp3", 0)));
    // Built by hand on a track with no local path. Its tab needs a parent window, but the dialog
    // it sits in has a different state and is not touched.
    auto state = std::make_shared<CPropertiesState>(remote, tabArtwork);
    // No load runs for this state, and imports are refused until the flag is set.
    state->artLoaded = true;
    IPropertiesTab::ptr tab = make_artwork_tab(
        properties_open_windows().empty() ? open(tracks({"x.tone"})) : properties_open_windows()[0], state);
    auto* artwork = static_cast<CListControlTabBase*>(tab.get());
    artwork->list().ReloadData();
    artwork->list().SelectSingle(2);
    EXPECT_TRUE(tab->runCommand(cmdArtImport));
    // Compares the whole log, so a "folder" entry would make the test fail. That is the proof that
    // no folder was set.
    EXPECT_EQ(
        (std::vector<std::string>{"types Image files|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp|All files|*.*",
                                  "title Import image file"}),
        dialogs->log);
    ASSERT_TRUE(state->albumArt.count(album_art_ids::artist));
    EXPECT_EQ(5u, state->albumArt[album_art_ids::artist].width);

    // A local track: its folder; the click on "+" of the back-cover row imports there.
    dialogs->log.clear();
    auto local = std::make_shared<CPropertiesState>(tracks({"a.tone"}), tabArtwork);
    local->artLoaded = true;
    IPropertiesTab::ptr second = make_artwork_tab(properties_open_windows()[0], local);
    auto& list = static_cast<CListControlTabBase*>(second.get())->list();
    list.ReloadData();
    // A click on a cell, as the list reports it.
    auto click = [&](std::size_t item, std::size_t column) {
        IListControlOwnerDataHost* host = static_cast<CListControlTabBase*>(second.get());
        host->listSubItemClicked(&list, item, column);
    };
    click(1, 1);
    EXPECT_NE(std::find(dialogs->log.begin(), dialogs->log.end(), "folder " + env.dir + "/"),
              dialogs->log.end());
    // The picture went to the clicked row. No row had been selected in this list, so the click
    // itself has to name the target.
    ASSERT_TRUE(local->albumArt.count(album_art_ids::cover_back));
    // The cross on the row clears it again, and the image cell offers "+".
    click(1, 3);
    EXPECT_FALSE(local->albumArt.count(album_art_ids::cover_back));
    EXPECT_EQ("+", artwork_cell_text(*local, 1, 1));
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

TEST_F(PropertiesWindow, ExportSavesThePictureWithTheExtensionOfItsFormat) {
    service_ptr_t<scripted_file_dialogs> dialogs = new service_impl_t<scripted_file_dialogs>();
    env.api.clear_class(tlyn::fileDialogProvider::class_guid);
    env.api.add<tlyn::fileDialogProvider>(service_ptr_t<tlyn::fileDialogProvider>(dialogs.get_ptr()));
    const std::string picture = env.dir + "/front.png";
    imaging_test::make({"convert", "-size", "3x3", "xc:green", "png:" + picture});
    const std::string target = env.dir + "/saved.png";
    dialogs->choice = "file://" + target;

    ui::HWND w = open(tracks({"a.tone"}), 3);
    auto state = properties_state_of(w);
    ASSERT_TRUE(settle([&] { return state->artLoaded; }));
    // Puts the picture in place directly, without the file dialog. The log then holds nothing but
    // what the export asks for.
    ASSERT_TRUE(artwork_import_file(*state, 0, ("file://" + picture).c_str()));
    auto tab = properties_tabs(w)[2];
    static_cast<CListControlTabBase*>(tab.get())->list().SelectSingle(0);
    EXPECT_TRUE(tab->runCommand(cmdArtExport));
    EXPECT_NE(std::find(dialogs->log.begin(), dialogs->log.end(), "extension png"), dialogs->log.end());
    EXPECT_NE(std::find(dialogs->log.begin(), dialogs->log.end(), "folder " + env.dir + "/"),
              dialogs->log.end());
    // The export may still be writing when the command returns, so the test waits until the sizes
    // agree and then compares the contents.
    ASSERT_TRUE(settle(
        [&] { return imaging_test::readFile(target).size() == imaging_test::readFile(picture).size(); },
        5000));
    EXPECT_EQ(imaging_test::readFile(picture), imaging_test::readFile(target));
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

TEST_F(PropertiesWindow, TheDetailsEditBoxTakesNoTypingAndEnterOrEscapeCloseIt) {
    ui::HWND w = open(tracks({"a.tone"}), 2);
    auto state = properties_state_of(w);
    state->detailGroups = std::make_shared<detailGroups_t>();
    state->detailGroups->rows = {{0, "Codec", "FLAC"}};
    state->fieldsReset->fire();
    auto& list = static_cast<CListControlTabBase*>(properties_tabs(w)[1].get())->list();
    for (const char* closing : {"Enter", "Escape"}) {
        // Opened again for each key, so Enter and Escape are tested on separate edits. The box
        // must open even though the cell is read-only, because it is there for selecting and
        // copying the value.
        ui::HWND edit = list.tableEdit_start(0, 1);
        ASSERT_NE(nullptr, edit) << closing;
        EXPECT_NE(0u, list.tableEdit_cellFlags(0, 1) & InPlaceEdit::editFlagReadOnly);
        driver.chr("typed");
        char text[64] = {};
        ui::GetWindowText(edit, text, sizeof text);
        EXPECT_STREQ("FLAC", text) << closing;
        driver.key(closing);
        // The box may close a little after the key, so up to 100 rounds are allowed, and the
        // result is checked on its own afterwards.
        settle([&] { return !list.tableEdit_isActive(); }, 100);
        EXPECT_FALSE(list.tableEdit_isActive()) << closing;
        EXPECT_EQ("FLAC", state->detailGroups->rows[0].value);
    }
    IListControlOwnerDataHost* host = static_cast<CListControlTabBase*>(properties_tabs(w)[1].get());
    host->listSubItemClicked(&list, 0, 0);
    EXPECT_FALSE(list.tableEdit_isActive()) << "a click on the name opens nothing";
    host->listSubItemClicked(&list, 0, 1);
    EXPECT_TRUE(list.tableEdit_isActive()) << "a click on the value opens the box";
    list.tableEdit_abort(false);
}

} // namespace
} // namespace MultiProperties

namespace MultiProperties {
namespace {

TEST_F(PropertiesWindow, TheNextWindowOpensAtTheSizeTheLastOneClosedWith) {
    ui::HWND first = open(tracks({"a.tone"}));
    // Changes the size alone: the two flags make the call ignore the position and the place in the
    // window order.
    ui::SetWindowPos(first, nullptr, 0, 0, 720, 520, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    driver.pump();
    // The size is kept as the window goes, and the second dialog is opened after that. Both sizes
    // are those of the whole window with its frame, so they compare without conversion.
    ui::DestroyWindow(first);
    ui::HWND second = open(tracks({"b.tone"}));
    ui::RECT r;
    ASSERT_TRUE(ui::GetWindowRect(second, &r));
    EXPECT_EQ(720, r.right - r.left);
    EXPECT_EQ(520, r.bottom - r.top);
    // The tabs follow the window.
    ui::RECT list;
    ASSERT_TRUE(ui::GetWindowRect(properties_tabs(second)[0]->getWindow(), &list));
    // A list wider than 600 in a window of 720 shows that the layout ran for the restored size.
    // The margin leaves room for borders and spacing, so the test does not fix the exact layout.
    EXPECT_GT(list.right - list.left, 600);
}

} // namespace
} // namespace MultiProperties
