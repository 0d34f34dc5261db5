// GTK's native chooser for another process's window: the owner as a
// GtkWindow, the chooser built from its settings, and the wait for its answer.
#include "platform/ui/backend/gtk/file_chooser/native_file_chooser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace ui::gtk {

namespace {

// The owner, a window of another process, stands in GTK as a window of a
// type of our own: realised, its GDK window is the owner's (a foreign
// window), so that GTK makes a chooser transient for it, and hands the
// portal its id; shown, it is only marked visible, which GTK asks of a
// portal dialog's parent. It is never mapped, drawn or destroyed: taking a
// foreign window down would ask its program to close it.
constexpr const char* foreign_key = "tam-helper-foreign-window";

void owner_realize(GtkWidget* widget) {
    auto* foreign = static_cast<GdkWindow*>(g_object_get_data(G_OBJECT(widget), foreign_key));
    gtk_widget_set_window(widget, GDK_WINDOW(g_object_ref(foreign)));
    gtk_widget_set_realized(widget, TRUE);
}

void owner_unrealize(GtkWidget* widget) {
    gtk_widget_set_realized(widget, FALSE);
}

void owner_show(GtkWidget* widget) {
    // GtkWidget's own show: the visible flag, no map (there is no parent).
    GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_WIDGET))->show(widget);
}

void owner_nothing(GtkWidget*) {}

void owner_class_init(gpointer klass, gpointer) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    widget->realize = owner_realize;
    widget->unrealize = owner_unrealize;
    widget->show = owner_show;
    widget->map = owner_nothing;
    widget->unmap = owner_nothing;
}

GType owner_window_type() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(GtkWindowClass);
        info.class_init = owner_class_init;
        info.instance_size = sizeof(GtkWindow);
        return g_type_register_static(GTK_TYPE_WINDOW, "TamHelperOwnerWindow", &info, GTypeFlags(0));
    }();
    return type;
}

constexpr const char* portal_failure = "Can't open portal file chooser";

// What one dialog's wait ended with.
struct dialog_wait {
    GMainLoop* loop = nullptr;
    bool answered = false;
    int response = GTK_RESPONSE_NONE;
    bool watch_ended = false;
    bool bus_closed = false;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
    auto* wait = static_cast<dialog_wait*>(data);
    wait->answered = true;
    wait->response = response;
    g_main_loop_quit(wait->loop);
}

gboolean on_watch_ended(gint, GIOCondition, gpointer data) {
    auto* wait = static_cast<dialog_wait*>(data);
    wait->watch_ended = true;
    g_main_loop_quit(wait->loop);
    return G_SOURCE_REMOVE;
}

void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto* wait = static_cast<dialog_wait*>(data);
    wait->bus_closed = true;
    g_main_loop_quit(wait->loop);
}

// GTK's own chooser windows of this process.
std::size_t chooser_windows() {
    GList* windows = gtk_window_list_toplevels();
    std::size_t count = 0;
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) ++count;
    g_list_free(windows);
    return count;
}

GtkFileChooserAction chooser_action(file_chooser_settings::kind kind) {
    switch (kind) {
    case file_chooser_settings::kind::open:
        return GTK_FILE_CHOOSER_ACTION_OPEN;
    case file_chooser_settings::kind::save:
        return GTK_FILE_CHOOSER_ACTION_SAVE;
    case file_chooser_settings::kind::folder:
        break;
    }
    return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
}

void apply_settings(GtkFileChooser* chooser, const file_chooser_settings& s) {
    gtk_file_chooser_set_select_multiple(chooser, s.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, s.confirm_overwrite);
    for (std::size_t i = 0; i < s.filters.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, s.filters[i].name.c_str());
        for (const std::string& pattern : s.filters[i].patterns)
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        if (int(i) == s.current_filter) gtk_file_chooser_set_filter(chooser, filter);
    }
    // Without a folder of its own, GTK's folder chooser opens on its list of
    // recent places, where a typed location chooses nothing: Enter is
    // ignored and the accept button stays off. In the home folder the
    // location typed is the answer, as in every other chooser.
    if (!s.current_folder.empty())
        gtk_file_chooser_set_current_folder(chooser, s.current_folder.c_str());
    else if (s.action == file_chooser_settings::kind::folder)
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    if (s.action == file_chooser_settings::kind::save && !s.current_name.empty())
        gtk_file_chooser_set_current_name(chooser, s.current_name.c_str());
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        GFile* file = G_FILE(item->data);
        char* text = g_file_get_path(file);
        if (text == nullptr) text = g_file_get_uri(file);
        if (text) paths.emplace_back(text);
        g_free(text);
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The extension of a plain "*.ext" pattern, lower case, also where each of
// its letters is written as a bracket of its two cases ("*.[mM][pP]3");
// empty for any other pattern.
std::string pattern_extension(const std::string& pattern) {
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return {};
    std::string ext;
    for (std::size_t i = 2; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '[') {
            if (i + 3 >= pattern.size() || pattern[i + 3] != ']' || lower(pattern[i + 1]) != lower(pattern[i + 2]))
                return {};
            ext += lower(pattern[i + 1]);
            i += 3;
        } else if (std::strchr("*?]./\\", c) != nullptr) {
            return {};
        } else {
            ext += lower(c);
        }
    }
    return ext;
}

// The index of the filter chosen in the chooser, or -1.
int chosen_filter(GtkFileChooser* chooser) {
    GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
    if (!chosen) return -1;
    GSList* all = gtk_file_chooser_list_filters(chooser);
    const int index = g_slist_index(all, chosen);
    g_slist_free(all);
    return index;
}

} // namespace

std::string with_filter_extension(const std::string& path, const std::vector<file_chooser_filter>& filters,
                                  int chosen) {
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= filters.size()) return path;
    std::string added;
    for (const std::string& pattern : filters[static_cast<std::size_t>(chosen)].patterns)
        if (!(added = pattern_extension(pattern)).empty()) break;
    if (added.empty()) return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        std::string ext = path.substr(dot + 1);
        for (char& c : ext)
            c = lower(c);
        for (const file_chooser_filter& filter : filters)
            for (const std::string& pattern : filter.patterns)
                if (!ext.empty() && pattern_extension(pattern) == ext) return path;
    }
    return path + "." + added;
}

class native_file_chooser::toolkit {
public:
    // Throws std::runtime_error when there is no X11 display.
    toolkit() {
        // GTK logs both ways: through the handlers and, for its warnings,
        // through the structured writer, which a process may set only once.
        g_log_set_default_handler(on_log, nullptr);
        static const bool writer_set = [] {
            g_log_set_writer_func(on_structured_log, nullptr, nullptr);
            return true;
        }();
        (void)writer_set;
        // The owner ids are X11 windows, also where the desktop is Wayland
        // (through XWayland), as the player's own windows are.
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no X11 display");
        // A portal is reached over the session bus; one that closes is a
        // failure of the chooser, not the end of the process (GLib's
        // default). Without an address GLib would start a bus of its own.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
        }
        current = this;
    }
    ~toolkit() {
        if (current == this) current = nullptr;
        if (bus) g_object_unref(bus);
    }
    toolkit(const toolkit&) = delete;
    toolkit& operator=(const toolkit&) = delete;

    // The stand-in for the owner, or null for no owner.
    GtkWindow* owner(uint64_t id) {
        if (id == 0 || id > UINT32_MAX) return nullptr;
        if (const auto known = owners.find(id); known != owners.end()) return known->second;
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), Window(id));
        if (foreign == nullptr) return nullptr;
        auto* window = GTK_WINDOW(g_object_new(owner_window_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
        g_object_set_data_full(G_OBJECT(window), foreign_key, foreign, g_object_unref);
        gtk_widget_realize(GTK_WIDGET(window));
        gtk_widget_show(GTK_WIDGET(window));
        owners.emplace(id, window);
        return window;
    }

    GDBusConnection* bus = nullptr;
    bool portal_failed = false;

private:
    // The toolkit whose chooser GTK's messages are about.
    static inline toolkit* current = nullptr;

    static void note(const char* message) {
        if (current && message && std::strncmp(message, portal_failure, std::strlen(portal_failure)) == 0)
            current->portal_failed = true;
    }
    static void on_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer) { note(message); }
    static GLogWriterOutput on_structured_log(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
        for (gsize i = 0; i < count; ++i)
            if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
                note(static_cast<const char*>(fields[i].value));
        return G_LOG_WRITER_HANDLED;
    }

    std::map<uint64_t, GtkWindow*> owners;
};

native_file_chooser::native_file_chooser() = default;

native_file_chooser::~native_file_chooser() = default;

file_chooser_result native_file_chooser::run(uint64_t owner, const file_chooser_settings& settings, int watch_fd) {
    using outcome = file_chooser_result::outcome;
    file_chooser_result result;
    if (!gtk_) {
        try {
            gtk_ = std::make_unique<toolkit>();
        } catch (const std::exception& e) {
            result.result = outcome::failed;
            result.error = e.what();
            return result;
        }
    }
    gtk_->portal_failed = false;

    GtkFileChooserNative* native = gtk_file_chooser_native_new(settings.title.c_str(), nullptr,
                                                               chooser_action(settings.action), nullptr, nullptr);
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(native);
    gtk_native_dialog_set_modal(dialog, TRUE);
    if (GtkWindow* parent = gtk_->owner(owner)) gtk_native_dialog_set_transient_for(dialog, parent);
    apply_settings(GTK_FILE_CHOOSER(native), settings);

    dialog_wait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    const gulong response_handler = g_signal_connect(native, "response", G_CALLBACK(on_response), &wait);
    const guint watch =
        watch_fd >= 0 ? g_unix_fd_add(watch_fd, GIOCondition(G_IO_ERR | G_IO_HUP), on_watch_ended, &wait) : 0;
    const gulong closed_handler =
        gtk_->bus ? g_signal_connect(gtk_->bus, "closed", G_CALLBACK(on_bus_closed), &wait) : 0;

    // The user may take as long as they like; only the watch or a lost bus
    // ends the wait early. GTK's own chooser is a window of this process
    // from the moment it is shown; through the portal there is none.
    const std::size_t windows_before = chooser_windows();
    gtk_native_dialog_show(dialog);
    const bool through_portal = chooser_windows() == windows_before;
    if (!wait.answered) g_main_loop_run(wait.loop);

    if (watch && !wait.watch_ended) g_source_remove(watch);
    if (closed_handler) g_signal_handler_disconnect(gtk_->bus, closed_handler);
    g_signal_handler_disconnect(native, response_handler);
    // A portal's dialog is taken down by the portal once this process has
    // left the bus, which follows.
    if (!wait.answered) gtk_native_dialog_hide(dialog);
    if (wait.answered && wait.response == GTK_RESPONSE_ACCEPT) {
        result.result = outcome::chosen;
        result.paths = chosen_paths(GTK_FILE_CHOOSER(native));
        // GTK lists a portal's answer last first.
        if (through_portal) std::reverse(result.paths.begin(), result.paths.end());
        if (settings.action == file_chooser_settings::kind::save) {
            const int filter = chosen_filter(GTK_FILE_CHOOSER(native));
            for (std::string& path : result.paths)
                path = with_filter_extension(path, settings.filters, filter);
        }
    }
    g_object_unref(native);
    g_main_loop_unref(wait.loop);

    if (wait.watch_ended) {
        result.result = outcome::watch_ended;
    } else if (wait.bus_closed) {
        result.result = outcome::failed;
        result.error = "the session bus closed";
    } else if (result.result != outcome::chosen && gtk_->portal_failed) {
        // A portal that could not be reached answers like a cancelled
        // chooser: the caller must see a failure, never a choice the user
        // seemingly declined.
        result.result = outcome::failed;
        result.error = "the desktop portal cannot be reached";
    }
    return result;
}

} // namespace ui::gtk
