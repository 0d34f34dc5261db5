// A host for the "Search on Site" window's end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder,
// runs start-up as the player does, maps the site's hosts to loopback
// through the HTTP worker's test hooks, opens the window through the
// plug-in's View menu command and works it with the test driver as a user
// does. The player's side is played by the host: playlists kept in memory,
// a track database of paths, the progress runner that runs a job on a
// worker while the main thread goes on; the plug-in's log is read through
// its service.
//
//   search_host <module> <profile> <settings.json> <connect-to,...> <ca-file> <script>
//
// Scripts:
//   search    type "ab" into the box, choose the first suggestion with Down
//             and Enter, take "...get more", send every row to a new
//             playlist, close the window, quit.
//   restore   open the window, read it, close it, quit.
//   close-while-fetching
//             search "abc", take "...get more" and close the window while
//             that page is fetched, quit.
//   suggest   paste "ab" into the box and wait until the suggestion request
//             has ended.
//
// Lines printed:
//   suggestions<TAB>text...   the list under the box, once shown
//   rows<TAB>title...         the result rows' titles
//   box<TAB>text              the query box
//   playlist<TAB>name<TAB>entry...
//   log<TAB>line              the plug-in's lines about suggestions
//   list<TAB>shown|none       whether a suggestion list is open at the end
//   fetching<TAB>yes|no       whether the next page's job runs as the window closes
//   after close<TAB>fetching|ended
//   error<TAB>text            a step that did not come in time
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <strings.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/testing/modeless_runner.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/testing/playlists_by_name.h"
#include "plugins/video/tests/support/host_lines.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/initquit.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/info_track.h"
#include "sdk/testing/main_thread_fakes.h"

namespace {

using video_test::PrintLine;

using ui::HWND;

constexpr int kQueryBox = 3101;
constexpr int kResults = 3102;
constexpr int kOptions = 3103;

service_factory_single_t<tam_testing::held_queue> g_main_queue;

using video_testing::path_database;
using video_testing::playlists_by_name;

service_factory_single_t<playlists_by_name> g_playlists;

service_factory_single_t<path_database> g_database;

service_factory_single_t<video_testing::ModelessRunner> g_runner;

class Session {
public:
    explicit Session(ui::test::Driver& drv) : m_drv(drv) {}

    // Pumps the window system and the main-thread queue until done holds;
    // false (and an error line) after 30 s.
    bool WaitFor(const char* what, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            m_drv.pump();
            g_main_queue.get_static_instance().run_all();
            m_logged |= TakeLog();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) {
                PrintLine("error", {std::string("no ") + what + " in time"});
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Runs the plug-in's View menu command "Search on Site".
    bool RunCommand(const char* name) {
        bool ran = false;
        module_host::each<mainmenu_commands>([&](mainmenu_commands& commands) {
            for (uint32_t i = 0; i < commands.command_count() && !ran; ++i) {
                zcl::stringLite text;
                commands.command_name(i, text);
                if (std::strcmp(text.c_str(), name) == 0) {
                    commands.execute_command(i, {});
                    ran = true;
                }
            }
        });
        if (!ran) PrintLine("error", {std::string("no command ") + name});
        return ran;
    }

    HWND Open() {
        if (!RunCommand("Search on Site")) return nullptr;
        HWND found = nullptr;
        WaitFor("window", [&] { return (found = TopLevel([](HWND w) {
                                            return ui::get_window_text(w) == "Search on Site" && ui::IsWindowVisible(w);
                                        })) != nullptr; });
        if (found) m_drv.use(found);
        return found;
    }

    // The open suggestion list, or null.
    HWND SuggestionList() {
        return TopLevel([](HWND w) {
            char name[32] = {};
            ui::GetClassName(w, name, sizeof name);
            return strcasecmp(name, "LISTBOX") == 0 && ui::IsWindowVisible(w);
        });
    }

    std::vector<std::string> Entries(HWND list) {
        std::vector<std::string> out;
        const auto n = ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            std::string text(static_cast<std::size_t>(ui::SendMessage(list, ui::LB_GETTEXTLEN, i, 0)) + 1, '\0');
            ui::SendMessage(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LPARAM>(text.data()));
            text.pop_back();
            out.push_back(text);
        }
        return out;
    }

    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (const auto& cells : m_drv.cells(kResults)) out.push_back(cells.size() > 1 ? cells[1] : "");
        return out;
    }

    // Focus in the box's edit, then the characters as keys (or all of them
    // at once, as a paste gives them).
    void TypeIntoBox(const std::string& text, bool paste = false) {
        HWND box = m_drv.item(kQueryBox);
        HWND edit = ui::GetWindow(box, ui::GW_CHILD);
        ui::SetFocus(edit ? edit : box);
        m_drv.pump();
        if (paste) {
            ui::SendMessage(edit ? edit : box, ui::EM_REPLACESEL, 1, reinterpret_cast<ui::LPARAM>(text.c_str()));
            m_drv.pump();
            return;
        }
        for (char c : text) {
            m_drv.chr(std::string(1, c));
            m_drv.pump();
        }
    }

    void ClickRow(int row, ui::test::button b) {
        HWND list = m_drv.item(kResults);
        ui::RECT r{};
        ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&r));
        m_drv.mouse_move(list, 30, (r.top + r.bottom) / 2);
        m_drv.mouse_down(b);
        m_drv.mouse_up(b);
        m_drv.pump();
        m_drv.advance(1000); // no double click with the next one
    }

    // The plug-in's new lines about suggestions, printed; true when any.
    bool TakeLog() {
        bool any = false;
        for (const auto& line : std_api_get<util::log::Log>()->fetchNew(m_cursor))
            if (line.find("search suggestions") != std::string::npos) {
                PrintLine("log", {line});
                any = true;
            }
        return any;
    }

private:
    static HWND TopLevel(const std::function<bool(HWND)>& match) {
        struct Find {
            const std::function<bool(HWND)>* match;
            HWND found = nullptr;
        } find{&match};
        ui::EnumThreadWindows(
            0,
            [](HWND w, ui::LPARAM p) -> ui::BOOL {
                auto* f = reinterpret_cast<Find*>(p);
                if ((*f->match)(w)) {
                    f->found = w;
                    return 0;
                }
                return 1;
            },
            reinterpret_cast<ui::LPARAM>(&find));
        return find.found;
    }
    ui::test::Driver& m_drv;
    uint64_t m_cursor = 0;

public:
    bool m_logged = false;
};

// The options link's first link opens the options menu; the search kind
// is chosen there.
bool ChooseKind(Session& s, ui::test::Driver& drv, const std::string& kind) {
    HWND link = drv.item(kOptions);
    ui::RECT r{};
    ui::GetClientRect(link, &r);
    bool chosen = false;
    drv.expect_menu([&](ui::test::Menu& menu) {
        std::vector<std::string> texts;
        for (const auto& item : menu.items()) {
            texts.push_back(item.text);
            chosen |= item.text == kind;
        }
        if (!chosen) {
            PrintLine("menu", texts);
            menu.dismiss();
            return;
        }
        menu.choose(kind);
    });
    // The link acts on the button's press: the menu is open before the
    // release, which would otherwise close it.
    drv.mouse_move(link, 20, (r.top + r.bottom) / 2);
    drv.mouse_down();
    drv.pump();
    drv.mouse_up();
    drv.pump();
    drv.advance(1000);
    s.m_logged |= s.TakeLog();
    PrintLine("options", {ui::get_window_text(link)});
    if (!chosen) PrintLine("error", {"no kind " + kind + " in the options menu"});
    return chosen;
}

bool Search(Session& s, ui::test::Driver& drv) {
    HWND window = s.Open();
    if (!window) return false;
    if (!ChooseKind(s, drv, "deridod.api.video")) return false;
    s.TypeIntoBox("ab");
    HWND list = nullptr;
    if (!s.WaitFor("suggestions", [&] { return (list = s.SuggestionList()) && s.Entries(list).size() >= 2; }))
        return false;
    PrintLine("suggestions", s.Entries(list));
    drv.key("Down");
    drv.key("Enter");
    PrintLine("box", {drv.text(kQueryBox)});
    // The search's own item shows as "...get more" until the first page
    // has come; the next page is asked for once the search's job has ended.
    if (!s.WaitFor("first page", [&] {
            const auto rows = s.Titles();
            return rows.size() > 1 && rows.back() == "...get more" && !g_runner.get_static_instance().busy();
        }))
        return false;
    PrintLine("rows", s.Titles());
    s.ClickRow(static_cast<int>(s.Titles().size()) - 1, ui::test::button::left);
    if (!s.WaitFor("second page", [&] {
            const auto rows = s.Titles();
            return rows.size() >= 6 && rows.back() != "...get more" && !g_runner.get_static_instance().busy();
        }))
        return false;
    PrintLine("rows", s.Titles());
    s.ClickRow(0, ui::test::button::left);
    drv.key("Ctrl+A");
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Send to new playlist"); });
    s.ClickRow(0, ui::test::button::right);
    auto& playlists = g_playlists.get_static_instance();
    for (std::size_t p = 0; p < playlists.names.size(); ++p) {
        std::vector<std::string> fields{playlists.names[p]};
        fields.insert(fields.end(), playlists.entries[p].begin(), playlists.entries[p].end());
        PrintLine("playlist", fields);
    }
    ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
    return s.WaitFor("close", [&] { return !ui::IsWindow(window); });
}

// Searches "abc" typed into the box, asks for the next page and closes the
// window while that page is still being fetched.
bool CloseWhileFetching(Session& s, ui::test::Driver& drv) {
    HWND window = s.Open();
    if (!window) return false;
    if (!ChooseKind(s, drv, "deridod.api.video")) return false;
    s.TypeIntoBox("abc", true);
    drv.key("Enter");
    auto& runner = g_runner.get_static_instance();
    if (!s.WaitFor("first page", [&] {
            const auto rows = s.Titles();
            return rows.size() > 1 && rows.back() == "...get more" && !runner.busy();
        }))
        return false;
    s.ClickRow(static_cast<int>(s.Titles().size()) - 1, ui::test::button::left);
    PrintLine("fetching", {runner.busy() ? "yes" : "no"});
    const auto start = std::chrono::steady_clock::now();
    ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
    const bool closed = s.WaitFor("close", [&] { return !ui::IsWindow(window); });
    PrintLine("after close", {runner.busy() ? "fetching" : "ended"});
    PrintLine("closed in", {std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()) +
                            " ms"});
    s.m_logged |= s.TakeLog();
    return closed;
}

bool Restore(Session& s, ui::test::Driver& drv) {
    HWND window = s.Open();
    if (!window) return false;
    PrintLine("rows", s.Titles());
    PrintLine("box", {drv.text(kQueryBox)});
    ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
    return s.WaitFor("close", [&] { return !ui::IsWindow(window); });
}

bool Suggest(Session& s, ui::test::Driver&) {
    HWND window = s.Open();
    if (!window) return false;
    s.TypeIntoBox("ab", true);
    const bool ended = s.WaitFor("suggestion request's end", [&] { return s.m_logged; });
    PrintLine("list", {s.SuggestionList() ? "shown" : "none"});
    ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
    s.WaitFor("close", [&] { return !ui::IsWindow(window); });
    return ended;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: search_host module profile settings connect-to,... ca-file script\n");
        return 2;
    }
    const std::string script = argv[6];
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    int rc = 1;
    {
        // The module's windows are made once the settings are loaded; the
        // driver's session is in place before the first.
        ui::test::Driver drv;
        module_host::StartWithWindows(argv[3]);
        std_api_get<inet::TestNetworkHooks>()->Set(module_host::Split(argv[4], ','), argv[5]);
        Session session(drv);
        bool ok = false;
        if (script == "search") ok = Search(session, drv);
        else if (script == "restore") ok = Restore(session, drv);
        else if (script == "suggest") ok = Suggest(session, drv);
        else if (script == "close-while-fetching") ok = CloseWhileFetching(session, drv);
        else
            PrintLine("error", {"unknown script " + script});
        rc = ok ? 0 : 1;
        g_runner.get_static_instance().close();
        g_main_queue.get_static_instance().run_all();
        module_host::each<initquit>([](initquit& q) { q.on_quit(); });
        drv.pump();
        g_main_queue.get_static_instance().run_all();
    }
    client->services_init(false);
    return rc;
}
