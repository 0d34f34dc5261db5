// File and folder choosers on a Linux desktop, for a program that shows them
// on behalf of another: GTK 3's native file chooser (GtkFileChooserNative).
// GTK shows it through the desktop portal's file chooser where it is set to
// (inside a sandbox, or with GTK_USE_PORTAL=1) and as its own file chooser
// window otherwise; either way the chooser is modal and transient for the
// owner, an X11 window id of another process.
//
// GTK is started, on the X11 display, when the first chooser is shown. Its
// own warnings are kept off standard error. One object per process, used on
// one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui::gtk {

struct file_chooser_filter {
    std::string name;
    // Shell globs.
    std::vector<std::string> patterns;
    bool operator==(const file_chooser_filter&) const = default;
};

struct file_chooser_settings {
    enum class kind { open, save, folder };
    kind action = kind::open;
    std::string title;
    bool multiple = false;
    std::vector<file_chooser_filter> filters;
    // Index into filters, or -1: none chosen (the chooser shows the first).
    int current_filter = -1;
    // Empty: the chooser's own choice; a folder chooser's is the home
    // folder.
    std::string current_folder;
    // Save choosers only; empty: none.
    std::string current_name;
    // Save choosers: ask before a file that is there is replaced.
    bool confirm_overwrite = false;
    bool operator==(const file_chooser_settings&) const = default;
};

struct file_chooser_result {
    enum class outcome {
        chosen,
        cancelled,
        // The watched descriptor reported a hang-up or an error; the
        // chooser was taken down.
        watch_ended,
        // No chooser could be shown or the chooser service broke off: no
        // X11 display, no portal, the session bus closed. `error` says which.
        failed,
    };
    outcome result = outcome::cancelled;
    // The chosen paths in the chooser's order (a location without a local
    // path as its URI).
    std::vector<std::string> paths;
    std::string error;
};

// A save chooser's answer as the filter chosen in it makes it: a name typed
// without the extension of any of the filters' formats takes the chosen
// filter's ("mix" with "m3u8 files|*.m3u8" chosen is mix.m3u8, "my.mix" is
// my.mix.m3u8); a name with one of them keeps it. A filter's extension is
// that of its first plain "*.ext" pattern; a chosen filter without one
// (all files) adds nothing, nor does chosen -1. Extensions compare without
// letter case.
std::string with_filter_extension(const std::string& path, const std::vector<file_chooser_filter>& filters,
                                  int chosen);

class native_file_chooser {
public:
    native_file_chooser();
    ~native_file_chooser();
    native_file_chooser(const native_file_chooser&) = delete;
    native_file_chooser& operator=(const native_file_chooser&) = delete;

    // Shows one chooser and blocks until it is answered, or until
    // `watch_fd` (-1: none) reports a hang-up or an error. An owner of 0, or
    // one that names no window, shows it without an owner. Throws nothing.
    file_chooser_result run(uint64_t owner, const file_chooser_settings& settings, int watch_fd);

private:
    class toolkit;
    std::unique_ptr<toolkit> gtk_;
};

} // namespace ui::gtk
