// cairo and pango, opened when the first device context paints or measures
// text: a start that makes no window maps none of them, nor the font and
// image libraries they bring. One handle on pangocairo reaches all of them,
// since a library's handle also finds what it was linked with (cairo, pango,
// GObject).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/system/shared_library.h"

namespace ui {

struct painting_api {
    platform::shared_library library{"libpangocairo-1.0.so.0", "Painting"};
    TAM_LIBRARY_ENTRY(cairo_arc)
    TAM_LIBRARY_ENTRY(cairo_clip)
    TAM_LIBRARY_ENTRY(cairo_close_path)
    TAM_LIBRARY_ENTRY(cairo_create)
    TAM_LIBRARY_ENTRY(cairo_destroy)
    TAM_LIBRARY_ENTRY(cairo_fill)
    TAM_LIBRARY_ENTRY(cairo_fill_preserve)
    TAM_LIBRARY_ENTRY(cairo_font_options_create)
    TAM_LIBRARY_ENTRY(cairo_font_options_set_antialias)
    TAM_LIBRARY_ENTRY(cairo_font_options_set_hint_metrics)
    TAM_LIBRARY_ENTRY(cairo_font_options_set_hint_style)
    TAM_LIBRARY_ENTRY(cairo_get_source)
    TAM_LIBRARY_ENTRY(cairo_image_surface_create)
    TAM_LIBRARY_ENTRY(cairo_image_surface_create_for_data)
    TAM_LIBRARY_ENTRY(cairo_line_to)
    TAM_LIBRARY_ENTRY(cairo_move_to)
    TAM_LIBRARY_ENTRY(cairo_new_path)
    TAM_LIBRARY_ENTRY(cairo_paint)
    TAM_LIBRARY_ENTRY(cairo_pattern_set_extend)
    TAM_LIBRARY_ENTRY(cairo_pattern_set_filter)
    TAM_LIBRARY_ENTRY(cairo_rectangle)
    TAM_LIBRARY_ENTRY(cairo_restore)
    TAM_LIBRARY_ENTRY(cairo_save)
    TAM_LIBRARY_ENTRY(cairo_scale)
    TAM_LIBRARY_ENTRY(cairo_set_antialias)
    TAM_LIBRARY_ENTRY(cairo_set_line_cap)
    TAM_LIBRARY_ENTRY(cairo_set_fill_rule)
    TAM_LIBRARY_ENTRY(cairo_set_line_width)
    TAM_LIBRARY_ENTRY(cairo_set_source_rgb)
    TAM_LIBRARY_ENTRY(cairo_set_source_rgba)
    TAM_LIBRARY_ENTRY(cairo_set_source_surface)
    TAM_LIBRARY_ENTRY(cairo_stroke)
    TAM_LIBRARY_ENTRY(cairo_surface_destroy)
    TAM_LIBRARY_ENTRY(cairo_surface_flush)
    TAM_LIBRARY_ENTRY(cairo_translate)
    TAM_LIBRARY_ENTRY(g_object_unref)
    TAM_LIBRARY_ENTRY(pango_attr_list_insert)
    TAM_LIBRARY_ENTRY(pango_attr_list_new)
    TAM_LIBRARY_ENTRY(pango_attr_list_unref)
    TAM_LIBRARY_ENTRY(pango_attr_strikethrough_new)
    TAM_LIBRARY_ENTRY(pango_attr_underline_new)
    TAM_LIBRARY_ENTRY(pango_cairo_context_set_font_options)
    TAM_LIBRARY_ENTRY(pango_cairo_create_context)
    TAM_LIBRARY_ENTRY(pango_cairo_font_map_get_default)
    TAM_LIBRARY_ENTRY(pango_cairo_show_layout_line)
    TAM_LIBRARY_ENTRY(pango_context_get_metrics)
    TAM_LIBRARY_ENTRY(pango_context_set_round_glyph_positions)
    TAM_LIBRARY_ENTRY(pango_font_description_free)
    TAM_LIBRARY_ENTRY(pango_font_description_new)
    TAM_LIBRARY_ENTRY(pango_font_description_set_absolute_size)
    TAM_LIBRARY_ENTRY(pango_font_description_set_family)
    TAM_LIBRARY_ENTRY(pango_font_description_set_style)
    TAM_LIBRARY_ENTRY(pango_font_description_set_weight)
    TAM_LIBRARY_ENTRY(pango_font_metrics_get_approximate_char_width)
    TAM_LIBRARY_ENTRY(pango_font_metrics_get_ascent)
    TAM_LIBRARY_ENTRY(pango_font_metrics_get_descent)
    TAM_LIBRARY_ENTRY(pango_font_metrics_unref)
    TAM_LIBRARY_ENTRY(pango_layout_get_line_count)
    TAM_LIBRARY_ENTRY(pango_layout_get_line_readonly)
    TAM_LIBRARY_ENTRY(pango_layout_line_get_pixel_extents)
    TAM_LIBRARY_ENTRY(pango_layout_new)
    TAM_LIBRARY_ENTRY(pango_layout_set_attributes)
    TAM_LIBRARY_ENTRY(pango_layout_set_ellipsize)
    TAM_LIBRARY_ENTRY(pango_layout_set_font_description)
    TAM_LIBRARY_ENTRY(pango_layout_set_single_paragraph_mode)
    TAM_LIBRARY_ENTRY(pango_layout_set_text)
    TAM_LIBRARY_ENTRY(pango_layout_set_width)
    TAM_LIBRARY_ENTRY(pango_layout_set_wrap)
};

// The libraries, opened on the first call. Throws std::runtime_error with the
// text "Painting needs libpangocairo-1.0.so.0: …" when they are missing or
// lack an entry point, on this and every later call. Any thread.
const painting_api& painting();

} // namespace ui
