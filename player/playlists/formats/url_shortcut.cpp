// Reading internet shortcut files (see url_shortcut.h).
#include "player/playlists/formats/url_shortcut.h"

#include <string>

#include "player/playlists/formats/kbl.h"
#include "player/playlists/text_playlists.h"
#include "sdk/service/console.h"
#include "sdk/filesystem/text_file.h"

using namespace tamberlyne_io;

namespace url_shortcut {

void open(const char* path, const file_ptr& f, playlist_loader_callback& callback, abort_callback& abort) {
    if (f.is_empty()) throw exception_io_data("Internet shortcut without a file");
    zcl::stringLite text;
    bool is_utf8 = false;
    text_file_read(f.get_ptr(), abort, text, is_utf8, false);
    const auto keys = tamberlyne_playlists::ini_section(tamberlyne_playlists::split_lines(text.c_str()),
                                                        "InternetShortcut");
    // The key is asked for in lower case while shortcut files spell it "URL", so this relies on
    // the form in which ini_section hands back its keys.
    const auto url = keys.find("url");
    if (url == keys.end()) throw exception_io_data("Internet shortcut without a URL");
    // Without an origin the check is skipped and the target is opened wherever it points. With
    // one, the target must pass before anything reaches callback.
    if (const auto origin = kbl::remote_origin(path, f);
        origin &&
        !tamberlyne_playlists::remote_playlist_entry_allowed(origin->c_str(), url->second.c_str())) {
        console_broadcast(
            ("Internet shortcut " + *origin + " points outside its server and was left out").c_str());
        // A normal return, not an exception: the caller sees a shortcut that opened and yielded no
        // entries.
        return;
    }
    playlist_loader::g_try_open_or_process(url->second.c_str(), callback, abort,
                                           playlist_loader_callback::entry_from_playlist);
}

} // namespace url_shortcut
