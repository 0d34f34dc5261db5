// The drag image of ImageList_DragEnter and its kin: a pop-up window of the
// toolkit outside the window manager, above every window, whose input
// region is empty, so that the pointer's moves, presses and releases reach
// the windows below it (the window whose drag it is holds the capture).
#include "platform/ui/backend/gtk/gtk_backend_class.h"

namespace ui::gtk::desktop {

gboolean gtk_backend::on_drag_image_draw(GtkWidget*, cairo_t* cr, gtk_backend* self) {
    if (self->drag_pixels_.empty()) return TRUE;
    // cairo's RGB24 is a 32-bit word per pixel whose top byte is unused:
    // the layer's 0x00RRGGBB as it stands.
    cairo_surface_t* surface = gt().cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(self->drag_pixels_.data()), CAIRO_FORMAT_RGB24, self->drag_cx_,
        self->drag_cy_, self->drag_cx_ * 4);
    gt().cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gt().cairo_set_source_surface(cr, surface, 0, 0);
    gt().cairo_paint(cr);
    gt().cairo_surface_destroy(surface);
    return TRUE;
}

void gtk_backend::drag_image_changed(const RECT& rect, const std::vector<uint32_t>& pixels) {
    const int cx = rect.right - rect.left;
    const int cy = rect.bottom - rect.top;
    if (pixels.empty() || cx <= 0 || cy <= 0 || pixels.size() != static_cast<size_t>(cx) * cy) {
        drag_pixels_.clear();
        if (drag_image_) gt().gtk_widget_hide(drag_image_);
        return;
    }
    if (!drag_image_) {
        drag_image_ = gt().gtk_window_new(GTK_WINDOW_POPUP);
        GtkWindow* win = reinterpret_cast<GtkWindow*>(drag_image_);
        gt().gtk_widget_set_app_paintable(drag_image_, TRUE);
        gt().gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DND);
        gt().gtk_window_set_accept_focus(win, FALSE);
        gt().gtk_window_set_keep_above(win, TRUE);
        connect(drag_image_, "draw", G_CALLBACK(on_drag_image_draw), this);
        // No input region: the X server gives the pointer's events to the
        // window below. The toolkit keeps the region and sets it again
        // whenever it shapes the window.
        cairo_region_t* none = gt().cairo_region_create();
        gt().gtk_widget_input_shape_combine_region(drag_image_, none);
        gt().cairo_region_destroy(none);
    }
    GtkWindow* win = reinterpret_cast<GtkWindow*>(drag_image_);
    const bool changed = cx != drag_cx_ || cy != drag_cy_ || pixels != drag_pixels_;
    if (changed) {
        drag_pixels_ = pixels;
        drag_cx_ = cx;
        drag_cy_ = cy;
        gt().gtk_widget_set_size_request(drag_image_, cx, cy);
        gt().gtk_window_resize(win, cx, cy);
    }
    gt().gtk_window_move(win, rect.left, rect.top);
    if (!gt().gtk_widget_get_visible(drag_image_)) gt().gtk_widget_show(drag_image_);
    else if (changed) gt().gtk_widget_queue_draw(drag_image_);
    // Above the program's own windows, which the backend restacks as the
    // layer orders them.
    if (GdkWindow* gw = gt().gtk_widget_get_window(drag_image_)) gt().gdk_window_raise(gw);
}

} // namespace ui::gtk::desktop
