// The GTK backend's clipboard and drag and drop: the layer's clipboard
// published to the desktop (text, file lists as URIs, private formats by
// name) and another program's copied text taken in; drags of the layer's
// carried on to other programs, and drops from them delivered to the
// layer's drop target under the pointer.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/exchange/drag_drop.h"

namespace ui::gtk::desktop {

// The drag goes on as the toolkit's, from a window of the program that
// shows: file lists as URIs, text as text.
bool gtk_backend::drag_outside(IDataObject* data, DWORD ok_effects,
                               std::function<void(HRESULT, DWORD)> done) {
    if (outgoing_.done || !data) return false;
    GtkWidget* from = nullptr;
    for (auto& [hwnd, s] : shown_) {
        if (s.widget && !s.grabs && !s.foreign && gt().gtk_widget_get_visible(s.widget)) from = s.widget;
    }
    if (!from) return false;
    GtkTargetList* list = gt().gtk_target_list_new(nullptr, 0);
    std::vector<BYTE> bytes;
    bool any = false;
    if (read_data(data, CF_HDROP, bytes)) {
        gt().gtk_target_list_add_uri_targets(list, CF_HDROP);
        any = true;
    }
    if (read_data(data, CF_UNICODETEXT, bytes)) {
        gt().gtk_target_list_add_text_targets(list, CF_UNICODETEXT);
        any = true;
    }
    int actions = 0;
    if (ok_effects & DROPEFFECT_COPY) actions |= GDK_ACTION_COPY;
    if (ok_effects & DROPEFFECT_MOVE) actions |= GDK_ACTION_MOVE;
    if (ok_effects & DROPEFFECT_LINK) actions |= GDK_ACTION_LINK;
    GdkDragContext* context = nullptr;
    if (any && actions)
        context = gt().gtk_drag_begin_with_coordinates(from, list, static_cast<GdkDragAction>(actions), 1, nullptr,
                                                      -1, -1);
    gt().gtk_target_list_unref(list);
    if (!context) return false;
    data->AddRef();
    outgoing_.data = data;
    outgoing_.done = std::move(done);
    outgoing_.widget = from;
    outgoing_.cancelled = false;
    outgoing_.handlers[0] = connect(from, "drag-data-get", G_CALLBACK(on_drag_get), this);
    outgoing_.handlers[1] = connect(from, "drag-failed", G_CALLBACK(on_drag_failed), this);
    outgoing_.handlers[2] = connect(from, "drag-end", G_CALLBACK(on_drag_end), this);
    return true;
}

gboolean gtk_backend::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                   signal_data*) {
    GdkAtom target = gt().gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) return FALSE;
    gt().gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

// A file list (CF_HDROP's bytes) as file:// URIs.
void gtk_backend::set_uris(GtkSelectionData* selection, const std::vector<BYTE>& hdrop) {
    std::vector<gchar*> uris;
    for (const std::string& path : paths_from_hdrop(hdrop)) {
        if (gchar* uri = gt().g_filename_to_uri(path.c_str(), nullptr, nullptr)) uris.push_back(uri);
    }
    uris.push_back(nullptr);
    gt().gtk_selection_data_set_uris(selection, uris.data());
    for (gchar* u : uris)
        gt().g_free(u);
}

// The other program asks for the data of the drag in one of its forms.
void gtk_backend::on_drag_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint,
                              gtk_backend* self) {
    if (!self->outgoing_.data) return;
    std::vector<BYTE> bytes;
    if (!read_data(self->outgoing_.data, static_cast<CLIPFORMAT>(info), bytes)) return;
    if (info == CF_HDROP) {
        set_uris(selection, bytes);
    } else {
        const std::string text = text_from_unicode_bytes(bytes);
        gt().gtk_selection_data_set_text(selection, text.c_str(), static_cast<gint>(text.size()));
    }
}

// Escape ends the drag as cancelled; a drop nobody took is a drop with
// no effect.
gboolean gtk_backend::on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gtk_backend* self) {
    self->outgoing_.cancelled = result == GTK_DRAG_RESULT_USER_CANCELLED;
    self->outgoing_.failed = true;
    return TRUE; // no animation of the icon going back
}

void gtk_backend::on_drag_end(GtkWidget*, GdkDragContext* context, gtk_backend* self) {
    outgoing_drag& o = self->outgoing_;
    DWORD effect = DROPEFFECT_NONE;
    if (!o.failed) {
        const GdkDragAction action = gt().gdk_drag_context_get_selected_action(context);
        effect = action & GDK_ACTION_MOVE   ? DROPEFFECT_MOVE
                 : action & GDK_ACTION_LINK ? DROPEFFECT_LINK
                 : action & GDK_ACTION_COPY ? DROPEFFECT_COPY
                                            : DROPEFFECT_NONE;
    }
    const HRESULT result = o.cancelled ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
    auto done = std::move(o.done);
    self->end_outgoing();
    // Told once GTK's dispatch is over.
    self->deferred_.push_back([done, result, effect] { done(result, effect); });
}

void gtk_backend::end_outgoing() {
    outgoing_drag& o = outgoing_;
    if (o.widget) {
        for (gulong id : o.handlers)
            gt().g_signal_handler_disconnect(o.widget, id);
    }
    if (o.data) o.data->Release();
    o = outgoing_drag{};
}

// The dropped data reaches the layer's drop target under the point once
// GTK's dispatch is over; the effect it answers goes back to the source.
void gtk_backend::on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                               guint, guint time, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    memory_data_object* object = memory_data_object::create();
    bool any = false;
    if (gchar** uris = gt().gtk_selection_data_get_uris(data)) {
        std::vector<std::string> paths;
        for (gchar** u = uris; *u; ++u) {
            if (gchar* path = gt().g_filename_from_uri(*u, nullptr, nullptr)) {
                paths.emplace_back(path);
                gt().g_free(path);
            }
        }
        gt().g_strfreev(uris);
        if (!paths.empty()) {
            object->set(CF_HDROP, hdrop_bytes(paths));
            any = true;
        }
    } else if (guchar* text = gt().gtk_selection_data_get_text(data)) {
        object->set_text(reinterpret_cast<const char*>(text));
        gt().g_free(text);
        any = true;
    }
    if (!s || !any) {
        object->Release();
        gt().gtk_drag_finish(context, FALSE, FALSE, time);
        return;
    }
    const GdkDragAction actions = gt().gdk_drag_context_get_actions(context);
    DWORD effects = 0;
    if (actions & GDK_ACTION_COPY) effects |= DROPEFFECT_COPY;
    if (actions & GDK_ACTION_MOVE) effects |= DROPEFFECT_MOVE;
    if (actions & GDK_ACTION_LINK) effects |= DROPEFFECT_LINK;
    // The widget is the client part: the window manager's frame, if
    // any, lies round it.
    const RECT e = d->self->frame_of(d->hwnd);
    const POINT pt{s->rect.left + e.left + x, s->rect.top + e.top + y};
    (gt().g_object_ref)(context); // parenthesised: GLib also defines a macro of the name
    auto finish = [context, time](DWORD effect) {
        gt().gtk_drag_finish(context, effect != 0, effect == DROPEFFECT_MOVE, time);
        gt().g_object_unref(context);
    };
    if (s->foreign) {
        // Another thread's drop targets answer on that thread; the
        // answer comes back here to the drag.
        const bool posted = s->owner && s->owner->post([object, pt, effects, finish] {
            const DWORD effect = drop_from_outside(pt, object, effects);
            object->Release();
            // Without a desktop left, the drag went with it.
            detail::post_to_desktop([finish, effect] { finish(effect); });
        });
        if (!posted) {
            object->Release();
            finish(DROPEFFECT_NONE);
        }
        return;
    }
    d->self->deferred_.push_back([object, pt, effects, finish] {
        const DWORD effect = drop_from_outside(pt, object, effects);
        object->Release();
        finish(effect);
    });
}

// The desktop's clipboard follows the layer's when the program copied:
// text, file lists as URIs, and private formats by name.
void gtk_backend::publish_clipboard() {
    const unsigned count = clipboard_change_count();
    if (count == clipboard_seen_) return;
    clipboard_seen_ = count;
    published_ = clipboard_contents();
    GtkTargetList* list = gt().gtk_target_list_new(nullptr, 0);
    for (guint i = 0; i < published_.size(); ++i) {
        const clipboard_format& f = published_[i];
        if (f.format == CF_UNICODETEXT) {
            gt().gtk_target_list_add_text_targets(list, i);
        } else if (f.format == CF_HDROP) {
            gt().gtk_target_list_add_uri_targets(list, i);
        } else if (!f.name.empty()) {
            const std::string target = "application/x-tamberlyne-" + f.name;
            gt().gtk_target_list_add(list, gt().gdk_atom_intern(target.c_str(), FALSE), 0, i);
        }
    }
    gint n = 0;
    GtkTargetEntry* targets = gt().gtk_target_table_new_from_list(list, &n);
    gt().gtk_target_list_unref(list);
    if (n > 0) {
        gt().gtk_clipboard_set_with_owner(clipboard_, targets, static_cast<guint>(n), on_clipboard_get,
                                     nullptr, reinterpret_cast<GObject*>(owner_token_));
    } else if (gt().gtk_clipboard_get_owner(clipboard_) == reinterpret_cast<GObject*>(owner_token_)) {
        gt().gtk_clipboard_clear(clipboard_);
    }
    gt().gtk_target_table_free(targets, n);
}

void gtk_backend::on_clipboard_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
    gtk_backend* self = g_main_backend.load();
    if (!self || info >= self->published_.size()) return;
    const clipboard_format& f = self->published_[info];
    if (f.format == CF_UNICODETEXT) {
        const std::string text = text_from_unicode_bytes(f.bytes);
        gt().gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
    } else if (f.format == CF_HDROP) {
        set_uris(data, f.bytes);
    } else {
        gt().gtk_selection_data_set(data, gt().gtk_selection_data_get_target(data), 8, f.bytes.data(),
                               static_cast<gint>(f.bytes.size()));
    }
}

// Another program copied: its text becomes the layer's clipboard, as
// another program's copy does there. The text arrives later; by then the
// program may have copied again, and its own copy stays.
void gtk_backend::on_owner_change(GtkClipboard* clipboard, GdkEvent*, gtk_backend* self) {
    if (gt().gtk_clipboard_get_owner(clipboard) == reinterpret_cast<GObject*>(self->owner_token_)) return;
    gt().gtk_clipboard_request_text(clipboard, on_desktop_text,
                                    reinterpret_cast<gpointer>(static_cast<uintptr_t>(clipboard_change_count())));
}

void gtk_backend::on_desktop_text(GtkClipboard*, const gchar* text, gpointer asked_at) {
    gtk_backend* self = g_main_backend.load();
    if (!self || !text) return;
    if (clipboard_change_count() != static_cast<unsigned>(reinterpret_cast<uintptr_t>(asked_at))) return;
    std::vector<clipboard_format> contents{clipboard_format{CF_UNICODETEXT, "", unicode_text_bytes(text)}};
    if (replace_clipboard_contents(contents)) self->clipboard_seen_ = clipboard_change_count();
}

} // namespace ui::gtk::desktop
