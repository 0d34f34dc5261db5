/*
 * Splits command text into tokens and joins them again, finds start-up switches among them, and
 * dispatches a token list to the registered commandline_handler services. dispatch_command_line
 * walks the tokens in order. A file argument goes through file_argument_sink, which sends it to
 * the handler now collecting files or else to the caller's list. A switch first ends that
 * collection, then is dealt with on the spot or offered to the handlers, some of which are defined
 * here. A summary of the latest dispatch stays in one main-thread record for
 * last_command_line_outcome.
 */
#include "player/core/startup/command_line.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/core/startup/app_state.h"
#include "player/core/services/async_task_manager.h"
#include "player/core/config/config_store.h"
#include "player/core/startup/startup_state.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/menu_helpers.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"

namespace tlyn_core {

// One pass over the text. Only a space outside quotes separates tokens. Quotes may open and close
// inside a token and are dropped, so a"b c"d gives the single token ab cd; a quote left open runs
// to the end of the text.
std::vector<std::string> split_command_line(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    // Tracked apart from current, so that a pair of quotes with nothing between them yields an
    // empty token while a run of spaces yields none.
    bool in_token = false;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            std::size_t run = 1;
            while (i + run < text.size() && text[i + run] == '\\')
                ++run;
            const bool before_quote = i + run < text.size() && text[i + run] == '"';
            // Backslashes are themselves except right before a quote, where
            // each pair stands for one and an odd one makes the quote literal.
            current.append(before_quote ? run / 2 : run, '\\');
            // Leaves i on the last backslash of the run; the loop's own step moves past it. With
            // three backslashes and a quote, one backslash and a literal quote are added, and the
            // extra step below skips that quote. With two, the quote is left for the next round,
            // where it opens or closes quoting.
            i += run - 1;
            if (before_quote && run % 2 == 1) {
                current.push_back('"');
                ++i;
            }
            in_token = true;
        } else if (c == '"') {
            quoted = !quoted;
            in_token = true;
        } else if (c == ' ' && !quoted) {
            if (in_token) tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // is built.
            current.clear();
            in_token = false;
        } else {
            current.push_back(c);
            in_token = true;
        }
    }
    if (in_token) tokens.push_back(std::move(current));
    return tokens;
}

// The inverse of split_command_line: splitting the result gives the same tokens again. A token
// without a space or quote is written as it is, since its backslashes then stand for themselves.
// An empty token is written as two quotes, or it would vanish.
std::string join_command_line(const std::vector<std::string>& tokens) {
    std::string text;
    for (const std::string& token : tokens) {
        if (!text.empty()) text.push_back(' ');
        if (!token.empty() && token.find_first_of(" \"") == std::string::npos) {
            text += token;
            continue;
        }
        text.push_back('"');
        std::size_t backslashes = 0;
        for (char c : token) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes ahead of a quote are doubled, and the quote escaped.
            text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            text.push_back(c);
        }
        // Ahead of the closing quote too.
        text.append(backslashes * 2, '\\');
        text.push_back('"');
    }
    return text;
}

// Gives the index of the first token that is a slash followed by exactly this name, or -1. The
// match is case-sensitive, name comes without the slash, and token 0 is not looked at.
std::ptrdiff_t startup_switches::find(const char* name) const {
    for (std::size_t i = 1; i < m_tokens.size(); ++i) {
        const std::string& token = m_tokens[i];
        if (!token.empty() && token[0] == '/' && token.compare(1, std::string::npos, name) == 0)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// The token right after the switch is taken as it is, even if it looks like a switch itself. When
// the switch is absent or comes last, the result is false and out keeps its value.
bool startup_switches::argument(const char* name, std::string& out) const {
    const std::ptrdiff_t index = find(name);
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= m_tokens.size()) return false;
    out = m_tokens[static_cast<std::size_t>(index) + 1];
    return true;
}

// A string literal with static storage, so callers never free it. Nothing ties the text to the
// handlers: a change to a switch has to be made here as well.
const char* command_line_help_text() {
    return "Available command line parameters:\n"
           "/add <list of files> - adds the given files to the current playlist instead of replacing its "
           "contents and playing them at once\n"
           "/immediate - no delay when adding files\n"
           "/play, /pause, /playpause, /prev, /next, /rand, /stop - playback control\n"
           "/exit - exits tamberlyne\n"
           "/show, /hide - shows or hides the main window (only once a window exists)\n"
           "/config - opens the preferences (only once a window exists)\n"
           "/garbage-collect - trims the track database; given alone, ends with its status\n"
           "/dump-version <file> - writes the version to the file and ends\n"
           "--version, --help - print the version or this text and end\n"
           "/command:<menu command> - runs the given main-menu command\n"
           "/playlist_command:<context menu command> - runs the given context-menu command on the selected "
           "items of the active playlist\n"
           "/playing_command:<context menu command> - runs the given context-menu command on the playing "
           "track\n"
           "/context_command:<context menu command> <files> - runs the given context-menu command on the "
           "given files\n"
           "Without a window (no display, or none made yet) everything above works except /show, /hide and "
           "/config. /help, /garbage-collect and unknown switches given alone end the program: status 0, or "
           "1 "
           "for an unknown switch.";
}

namespace {

// A local static is built on first use, so the hook can be reached from other static initialisers
// whatever their order.
std::function<void(const std::string&)>& url_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

bool config_bool(const char* name, bool default_value) {
    service_ptr_t<tlyn::configStore> store;
    if (!std_api_try_get(store)) return default_value;
    return store->getConfigBool(name, default_value);
}

// The file arguments of one dispatch: where they go and how folders and
// patterns are taken apart.
class file_argument_sink {
public:
    // Only a reference is kept, so the vector must outlive the sink.
    explicit file_argument_sink(std::vector<std::string>& collected) : m_collected(collected) {}

    // The handler that receives the file arguments at the moment; while it is empty they go to the
    // collected list.
    service_ptr_t<commandline_handler> collector;

    // Takes the collector out of the member before telling it that its list has ended, so later
    // files go to the collected list again. With no collector it does nothing, which lets the
    // dispatch loop call it ahead of each switch without a test.
    void end_collector() {
        if (collector.is_empty()) return;
        service_ptr_t<commandline_handler> ending = std::move(collector);
        ending->end_of_file_arguments();
    }

    void add_file(const std::string& path) {
        zcl::stringLite canonical;
        tamberlyne_io::filesystem::g_get_canonical_path(path.c_str(), canonical);
        if (collector.is_valid())
            collector->add_file_argument(canonical.c_str());
        else
            m_collected.emplace_back(canonical.c_str());
    }

    void add_folder(std::string path) {
        if (collector.is_empty() || collector->takes_folders()) {
            // The size test keeps the root folder as a single slash.
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            add_file(path);
        } else {
            if (path.empty() || path.back() != '/') path.push_back('/');
            expand_pattern(path + "*");
        }
    }

    // Cuts at the last slash and matches the mask against the entries of that one folder:
    // /music/a*.flac gives the folder /music and the mask a*.flac. Matching subfolders go back
    // through add_folder, which expands them in turn if the collector takes no folders.
    void expand_pattern(const std::string& pattern) {
        const std::size_t cut = pattern.rfind('/');
        const std::string folder = cut == std::string::npos ? std::string(".") : pattern.substr(0, cut);
        const std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
        if (zcl::has_wildcards(folder.c_str())) {
            console_broadcast("Error: compound wildcard levels are not supported");
            return;
        }
        // Name order, so that a pattern gives the same list on every file
        // system.
        std::vector<std::pair<std::string, bool>> entries;
        if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                if (!zcl::wildcard_match(name, mask.c_str(), false)) continue;
                const std::string full = folder + "/" + name;
                struct stat st;
                // stat follows links, so a link to a folder counts as a folder, and a broken link
                // is left out.
                if (::stat(full.c_str(), &st) != 0) continue;
                entries.emplace_back(name, S_ISDIR(st.st_mode));
            }
            ::closedir(dir);
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, is_folder] : entries) {
            const std::string full = folder + "/" + name;
            // The dot test applies to folders only: a matching hidden file is added, a hidden
            // folder is passed over.
            if (!is_folder)
                add_file(full);
            else if (name[0] != '.')
                add_folder(full);
        }
    }

    // Sorts one argument into address, folder, pattern or plain file. The dispatch loop has
    // already skipped empty tokens, so there is a first character to test.
    void add_argument(const std::string& token, const std::string& base_folder) {
        // An address is neither joined to the base folder nor looked up on disk here. The hook, if
        // set, hears of it before it is added.
        if (token.find("://") != std::string::npos) {
            if (url_hook()) url_hook()(token);
            add_file(token);
            return;
        }
        std::string path = token;
        if (path[0] != '/') {
            std::string base = base_folder;
            if (base.rfind("file://", 0) == 0) base.erase(0, 7);
            if (base.empty() || base.back() != '/') base.push_back('/');
            path = base + path;
        }
        struct stat st;
        // The folder test comes before the wildcard test, so an existing folder with a wildcard
        // character in its name still goes to add_folder. A trailing slash is enough to count as a
        // folder, whether or not it exists.
        if (path.back() == '/' || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            add_folder(path);
        else if (zcl::has_wildcards(path.c_str()))
            expand_pattern(path);
        else
            add_file(path);
    }

private:
    std::vector<std::string>& m_collected;
};

// Switches start with '/' or '-'. An absolute path starts with '/' too: a
// token whose part before the first ':' holds another '/' ("/home/a/x.flac",
// "/music/*.flac"), or that names an existing file or folder, is a file
// argument; "/playlist:Rock/Pop" stays a switch.
bool is_switch(const std::string& token) {
    if (token[0] == '-') return true;
    if (token[0] != '/') return false;
    // find gives npos, the largest value, when there is no match. For /music/x.flac this compares
    // 6 with npos, so it is a file; for /playlist:Rock/Pop it compares 14 with 9, so the test
    // below decides.
    if (token.find('/', 1) < token.find(':')) return false;
    struct stat st;
    return ::stat(token.c_str(), &st) != 0;
}

} // namespace

namespace {
command_line_outcome g_last_outcome; // main thread
} // namespace

command_line_outcome last_command_line_outcome() {
    return g_last_outcome;
}

// Replaces the earlier hook; an empty function turns it off, since add_argument tests the hook
// before calling it.
void set_command_line_url_hook(std::function<void(const std::string& url)> hook) {
    url_hook() = std::move(hook);
}

// mode goes in and out: the enqueue bit is set or cleared on each completed call, the immediate
// bit is only ever added, and other bits stay as they were. collected is appended to, not emptied
// first.
void dispatch_command_line(const std::vector<std::string>& tokens, std::vector<std::string>& collected,
                           uint32_t& mode, const std::string& base_folder) {
    bool enqueue = config_bool("core.shell.equeueDefault", false);
    bool files_given = false;

    std::vector<service_ptr_t<commandline_handler>> handlers;
    {
        service_enum_t<commandline_handler> e;
        service_ptr_t<commandline_handler> handler;
        while (e.next(handler))
            handlers.push_back(handler);
    }

    file_argument_sink sink(collected);
    command_line_outcome outcome;
    bool other = false; // files, playback or any other switch that was taken
    if (tokens.size() < 2) {
        enqueue = true;
    } else {
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const std::string& token = tokens[i];
            if (token.empty()) continue;
            if (!is_switch(token)) {
                sink.add_argument(token, base_folder);
                files_given = true;
                other = true;
                continue;
            }
            // Ends the current file list before the switch is acted on: with /context_command:X
            // a.flac /stop, the command gets its end of list before /stop is looked at.
            sink.end_collector();
            if (zcl::stricmp_ascii_equal(token.c_str(), "/immediate")) {
                other = true;
                mode |= command_line_immediate;
            } else if (zcl::stricmp_ascii_equal(token.c_str(), "/add")) {
                // The last of /add and /playnow wins over the configured default. The choice is
                // applied after the loop, so it also covers files named earlier on the line.
                enqueue = true;
                other = true;
            } else if (zcl::stricmp_ascii_equal(token.c_str(), "/playnow")) {
                enqueue = false;
                other = true;
            } else {
                const bool help = zcl::stricmp_ascii_equal(token.c_str(), "/help") ||
                                  zcl::stricmp_ascii_equal(token.c_str(), "/?");
                bool taken = false;
                // The first handler to take the switch ends the search. For help the answers are
                // ignored, so the token reaches all the handlers and is not reported as unknown.
                for (const auto& handler : handlers) {
                    const commandline_handler::result answer = handler->on_token(token.c_str());
                    if (help) continue;
                    if (answer == commandline_handler::handled) {
                        taken = true;
                        break;
                    }
                    if (answer == commandline_handler::collect_files) {
                        sink.collector = handler;
                        taken = true;
                        break;
                    }
                }
                if (!taken && !help) {
                    const std::string text = "Unrecognized command line parameter: " + token;
                    popup_message_show(text.c_str(), "Error", 1);
                    // The start-up's own switches that lacked their file
                    // still start a player.
                    if (zcl::stricmp_ascii_equal(token.c_str(), "/dump-version") ||
                        zcl::stricmp_ascii_equal(token.c_str(), "/crashed"))
                        other = true;
                    else
                        outcome.unknown_switch = true;
                } else if (token == "/garbage-collect") {
                    outcome.garbage_collect = true;
                } else if (!help) {
                    other = true;
                }
                outcome.only_one_shot = true;
            }
        }
        sink.end_collector();
    }
    // Until here the flag only says that some switch was offered to the handlers. /garbage-collect
    // alone keeps it; adding a file or /immediate clears it.
    outcome.only_one_shot = outcome.only_one_shot && !other;
    g_last_outcome = outcome;

    // The bit is cleared only when files were given and are not to be added. With the default off,
    // a.flac alone clears it, while /add a.flac or a line without files sets it.
    if (files_given && !enqueue)
        mode &= ~command_line_enqueue;
    else
        mode |= command_line_enqueue;
}

namespace {

// These ids are the keys by which the switches below find their main-menu commands. An id that
// matches no command makes its switch do nothing, without a message.
constexpr GUID guid_preferences = {
    0x11213A01, 0x9F36, 0x4E69, {0xA1, 0xBB, 0x7A, 0x72, 0xF4, 0x18, 0xDE, 0x3A}};
constexpr GUID guid_play = {0xD3F83B15, 0xD4AF, 0x4586, {0x8B, 0xD0, 0x4E, 0xA4, 0x15, 0xE3, 0x1F, 0xE1}};
constexpr GUID guid_pause = {0xFCEF5262, 0x7FA5, 0x452E, {0xA5, 0x27, 0xC1, 0x4E, 0x0C, 0xB5, 0x82, 0xDE}};
constexpr GUID guid_playpause = {
    0x8DEBC44E, 0xEDA2, 0x48D4, {0x86, 0x96, 0x31, 0xFC, 0x29, 0xD1, 0xF3, 0x83}};
constexpr GUID guid_prev = {0x059C4566, 0x4708, 0x4EBF, {0x81, 0x39, 0x6A, 0x8E, 0xA5, 0xA9, 0xDF, 0xC8}};
constexpr GUID guid_next = {0xE58895A0, 0xA2F0, 0x45B6, {0x87, 0x99, 0x14, 0x40, 0xE4, 0xDB, 0x72, 0x84}};
constexpr GUID guid_rand = {0x42BDA765, 0x30A8, 0x40FA, {0xBF, 0xA4, 0x6A, 0x4E, 0x2F, 0x2B, 0x2C, 0xE9}};
constexpr GUID guid_stop = {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}};
constexpr GUID guid_exit = {0x6D38C73A, 0x15D8, 0x472C, {0x8E, 0x68, 0x6F, 0x94, 0x6B, 0x82, 0xEC, 0xB4}};
constexpr GUID guid_show = {0x90500F09, 0xF16F, 0x415E, {0xA0, 0x47, 0xAC, 0x50, 0x45, 0xC9, 0x5F, 0xFE}};
constexpr GUID guid_hide = {0x13C17E8D, 0x0D6F, 0x41A4, {0xB2, 0x4A, 0x59, 0x37, 0x10, 0x43, 0xE9, 0x25}};

// A command that is not found is ignored.
void run_main_menu_command(const GUID& command) {
    mainmenu_commands::g_execute(command);
}

// A context-menu command by the path the user sees; a console line tells
// when there is none.
bool find_context_command_path(const char* path, GUID& out) {
    if (menu_helpers::lookup_command_path_guid(path, out)) return true;
    console_broadcast((std::string("Context menu command not found: ") + path).c_str());
    return false;
}

} // namespace

// Makes the named playlist both active and playing, creating it if there is none. The result is
// false only when the prefix does not match; without a playlist manager, or when creation fails,
// the switch still counts as taken.
bool handle_playlist_switch(const char* token) {
    const char* name = zcl::utf8_prefix_nocase(token, "/playlist:");
    if (!name) return false;
    playlist_manager::ptr manager;
    if (!std_api_try_get(manager)) return true;
    std::size_t index = playlist_helpers::find_by_name(*manager, name);
    if (index == SIZE_MAX) index = manager->create_playlist(name, SIZE_MAX, SIZE_MAX);
    if (index == SIZE_MAX) return true;
    manager->set_active_playlist(index);
    manager->set_playing_playlist(index);
    return true;
}

namespace {

// The core's own switches.
class builtin_commandline_handler : public commandline_handler {
public:
    // Tries the switches in turn, ignoring ASCII case for whole names and matching by prefix where
    // text follows a colon. Answering not_handled lets dispatch_command_line go on to the next
    // handler.
    result on_token(const char* token) override {
        static constexpr const char* startup_only[] = {"/nogui",          "/noresume",    "/quiet",
                                                       "/safe",           "/install",     "/hardreset",
                                                       "/keepcomponents", "/nocrashinfo", "/nodarkmode",
                                                       "/hide"};
        // Accepted here with no action, so that dispatch_command_line does not report them as
        // unknown.
        for (const char* name : startup_only)
            if (zcl::stricmp_ascii_equal(token, name)) return handled;

        static constexpr struct {
            const char* name;
            const GUID* command;
        } commands[] = {
            {"/config", &guid_preferences},  {"/play", &guid_play}, {"/pause", &guid_pause},
            {"/playpause", &guid_playpause}, {"/prev", &guid_prev}, {"/next", &guid_next},
            {"/rand", &guid_rand},           {"/stop", &guid_stop},
        };
        for (const auto& c : commands) {
            if (zcl::stricmp_ascii_equal(token, c.name)) {
                run_main_menu_command(*c.command);
                return handled;
            }
        }
        if (zcl::stricmp_ascii_equal(token, "/autoquit")) {
            // Only the program's own command line, which runs during start-up,
            // may end the program this way.
            if (tlyn_core::g_startup_state().initializing) run_main_menu_command(guid_exit);
            return handled;
        }
        if (zcl::stricmp_ascii_equal(token, "/exit")) {
            run_main_menu_command(guid_exit);
            return handled;
        }
        if (zcl::stricmp_ascii_equal(token, "/quit")) {
            // Set first, so that the forced state already holds when the quit is requested. Unlike
            // /exit, this does not go through a menu command.
            quit_blocker_registry_impl::program().set_forced_quit(true);
            tlyn_core::request_exit();
            return handled;
        }
        if (zcl::stricmp_ascii_equal(token, "/show")) {
            run_main_menu_command(guid_show);
            return handled;
        }
        if (zcl::stricmp_ascii_equal(token, "/hide")) {
            run_main_menu_command(guid_hide);
            return handled;
        }
        if (zcl::stricmp_ascii_equal(token, "/?") || zcl::stricmp_ascii_equal(token, "/help")) {
            popup_message_show(command_line_help_text(), "Command line help", 0);
            return not_handled;
        }
        if (handle_playlist_switch(token)) return handled;
        if (const char* path = zcl::utf8_prefix_nocase(token, "/playlist_command:")) {
            GUID command;
            if (menu_helpers::lookup_command_path_guid(path, command)) {
                menu_helpers::run_command_on_playlist_selection(command);
                return handled;
            }
            // A command inside an item's tree, as the selection's menu
            // shows it.
            metadb_handle_list_t tracks;
            playlist_manager::ptr manager;
            if (std_api_try_get(manager)) playlist_helpers::active_items_selected(*manager, tracks);
            GUID sub;
            // Without a playlist manager the track list stays empty and the lookup is still tried.
            // If it fails too, find_context_command_path repeats the plain lookup for the sake of
            // its console line, and the switch counts as handled all the same.
            if (menu_helpers::lookup_command_node_path(path, tracks, contextmenu_caller::active_playlist_selection,
                                                       command, sub))
                menu_helpers::run_command_on_playlist_selection(command, sub);
            else
                find_context_command_path(path, command);
            return handled;
        }
        if (const char* path = zcl::utf8_prefix_nocase(token, "/playing_command:")) {
            GUID command;
            if (find_context_command_path(path, command)) menu_helpers::run_command_on_playing_track(command);
            return handled;
        }
        if (const char* name = zcl::utf8_prefix_nocase(token, "/command:")) {
            GUID command;
            // A name that is not found is passed over without a console line, and the switch still
            // counts as handled.
            if (mainmenu_commands::g_find_by_name(name, command)) run_main_menu_command(command);
            return handled;
        }
        return not_handled;
    }
    // on_token never answers collect_files, so the sink never makes this handler its collector and
    // these overrides have nothing to do.
    void add_file_argument(const char*) override {}
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};

service_factory_single_t<builtin_commandline_handler> g_builtin_commandline_handler;

// "/context_command:<path>" followed by files: the command runs on the
// tracks of the files once their list ends. One static object, so the path
// stays until the next such switch; the track list is emptied after each run.
class context_command_handler : public commandline_handler_metadb {
public:
    result on_token(const char* token) override {
        const char* path = zcl::utf8_prefix_nocase(token, "/context_command:");
        if (!path) return not_handled;
        // Copied, because the command is looked up only when the file list ends, several tokens
        // later perhaps.
        m_path = path;
        return collect_files;
    }
    void add_track(const metadb_handle_ptr& track) override { m_tracks.add_item(track); }
    void end_of_file_arguments() override {
        // The member is emptied before the lookup, so a path that is not found or a command that
        // throws leaves no tracks behind for the next switch. With no tracks the command is still
        // called, on an empty list.
        const metadb_handle_list_t tracks = m_tracks;
        m_tracks.remove_all();
        GUID command;
        if (find_context_command_path(m_path.c_str(), command)) menu_helpers::run_command(command, GUID{}, tracks);
    }

private:
    std::string m_path;
    metadb_handle_list_t m_tracks;
};

service_factory_single_t<context_command_handler> g_context_command_handler;

// The configuration store's switches ("/set-config-int:" and its siblings).
class config_store_commandline_handler : public commandline_handler {
public:
    result on_token(const char* token) override;
    void add_file_argument(const char*) override {}
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};

// The store decides whether the token is its own. A refusal becomes not_handled, so the token goes
// on to any handler after this one and may end as unrecognized.
commandline_handler::result config_store_commandline_handler::on_token(const char* token) {
    return config_store_instance().handleCommandLine(token) ? handled : not_handled;
}

service_factory_single_t<config_store_commandline_handler> g_config_store_commandline_handler;

} // namespace

} // namespace tlyn_core
