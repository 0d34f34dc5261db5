// Fonts and text: a LOGFONT becomes a Pango font description (a negative
// height is the em size in pixels, a positive one the cell height), and
// lines are laid out by Pango and placed tmHeight apart, as the window code
// measures them. Where no pixel is ever seen (a program without a display),
// a font is a cell of fixed proportions instead: text is measured a cell per
// character, no glyph is drawn, and no font library is loaded.
#include "platform/ui/gdi/text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/leak_suppressions.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/utf8.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui::detail {

namespace {

// A context to lay text out when no pixels are drawn (measuring, screen and
// memory DCs), with the same font options as an image surface's.
cairo_t* measuring_context() {
    struct holder {
        cairo_surface_t* surface = painting().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = painting().cairo_create(surface);
        ~holder() {
            painting().cairo_destroy(cr);
            painting().cairo_surface_destroy(surface);
        }
    };
    thread_local holder h;
    return h.cr;
}

// Hinted outlines and whole-pixel metrics: the crisp text that window code
// lays out in whole pixels expects.
const cairo_font_options_t* font_options() {
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = painting().cairo_font_options_create();
        painting().cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        painting().cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
        painting().cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        return o;
    }();
    return options;
}

// One per thread, made once and never changed: every layout of the thread
// shares it, so that laying a string out does not build a context first.
// Borrowed: callers do not release it.
PangoContext* text_context() {
    struct holder {
        PangoContext* ctx = [] {
            PangoContext* c = painting().pango_cairo_create_context(measuring_context());
            painting().pango_cairo_context_set_font_options(c, font_options());
            painting().pango_context_set_round_glyph_positions(c, TRUE);
            return c;
        }();
        ~holder() { painting().g_object_unref(ctx); }
    };
    thread_local holder h;
    return h.ctx;
}

// One layout per thread, laid out anew for each text: a list draws a text
// per cell, and making and freeing a layout for each adds a tenth to the
// drawing. Nothing that uses it calls out before it is done with it, so one
// suffices. Borrowed: callers do not release it.
PangoLayout* thread_layout() {
    struct holder {
        PangoLayout* layout = painting().pango_layout_new(text_context());
        ~holder() { painting().g_object_unref(layout); }
    };
    thread_local holder h;
    return h.layout;
}

// The dialog font names are the desktop's interface font, the classic
// typewriter face is the monospace one; fontconfig resolves the rest.
std::string family_for(const LOGFONT& lf) {
    const std::string face = ascii_lower(lf.lfFaceName);
    if (face.empty()) return (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH ? "Monospace" : "Sans";
    if (face == "ms shell dlg" || face == "ms shell dlg 2") return "Sans";
    if (face == "courier new") return "Monospace";
    return lf.lfFaceName;
}

struct line_metrics {
    int ascent;
    int descent;
    int average;
    int widest;
};

// The proportions of the desktop's sans face, for fonts nobody sees.
line_metrics cell_metrics(double em) {
    line_metrics out{
        static_cast<int>(std::ceil(em * 0.93)),
        static_cast<int>(std::ceil(em * 0.24)),
        std::max(static_cast<int>(std::lround(em * 0.55)), 1),
        0,
    };
    out.widest = out.average * 2;
    return out;
}

} // namespace

// Fonts made on a thread whose windows are never seen are cells.
bool cells_only() {
    thread_state* st = state_if_any();
    return st && !st->backend().shows_pixels();
}

namespace {

// The em size in pixels of a LOGFONT height, measure(em) giving the line
// metrics of an em size.
template <typename Measure> double em_size(LONG height, const Measure& measure) {
    // 0 asks for the default size: the dialog font's.
    if (height == 0) height = -11;
    if (height < 0) return -static_cast<double>(height);
    // The cell (ascent + descent) is the height given: find the em size from
    // the face's proportions, then step down until the rounded cell fits.
    const line_metrics big = measure(100.0);
    double em = height * 100.0 / std::max(big.ascent + big.descent, 1);
    // A cell of a pixel or two has no smaller em to step down to.
    for (int i = 0; i < 8 && em > 1.0; ++i) {
        const line_metrics m = measure(em);
        if (m.ascent + m.descent <= height) break;
        em -= 0.25;
    }
    return std::max(em, 1.0);
}

line_metrics metrics_of(const PangoFontDescription* desc) {
    PangoContext* ctx = text_context();
    PangoFontMetrics* m = painting().pango_context_get_metrics(ctx, desc, nullptr);
    line_metrics out{
        static_cast<int>(std::ceil(painting().pango_font_metrics_get_ascent(m) / double(PANGO_SCALE))),
        static_cast<int>(std::ceil(painting().pango_font_metrics_get_descent(m) / double(PANGO_SCALE))),
        static_cast<int>(
            std::lround(painting().pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE))),
        0,
    };
    out.widest = out.average * 2;
    painting().pango_font_metrics_unref(m);
    return out;
}

} // namespace

font_object::~font_object() {
    if (desc) painting().pango_font_description_free(desc);
}

namespace {

// The dialog font being measured on a thread of its own.
struct measured_ahead {
    std::mutex lock;
    std::future<std::shared_ptr<font_object>> font;
};

measured_ahead& font_measured_ahead() {
    static measured_ahead ahead;
    return ahead;
}

void begin_measuring_dialog_font() {
    measured_ahead& ahead = font_measured_ahead();
    std::lock_guard<std::mutex> hold(ahead.lock);
    // Once the stock font is made, nothing would take what is measured.
    if (ahead.font.valid() || stock_font_made()) return;
    // Pango gives each thread its own font map: the thread measures with its
    // own, under the same font options as every thread's.
    ahead.font = std::async(std::launch::async, [] {
        auto f = std::make_shared<font_object>();
        f->lf = dialog_font_logfont();
        realize_font(*f);
        return f;
    });
}

} // namespace

bool take_font_measured_ahead(font_object& f) {
    measured_ahead& ahead = font_measured_ahead();
    std::shared_ptr<font_object> measured;
    {
        std::lock_guard<std::mutex> hold(ahead.lock);
        if (!ahead.font.valid()) return false;
        measured = ahead.font.get();
    }
    if (cells_only() || !measured->desc || std::memcmp(&measured->lf, &f.lf, sizeof f.lf) != 0) return false;
    f.metrics = measured->metrics;
    if (f.desc) painting().pango_font_description_free(f.desc);
    f.desc = measured->desc;
    measured->desc = nullptr;
    return true;
}

void realize_font(font_object& f) {
    const LOGFONT& lf = f.lf;
    const LONG weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 100, 1000);
    PangoFontDescription* desc = nullptr;
    double em = 0;
    line_metrics m{};
    if (cells_only()) {
        em = em_size(lf.lfHeight, cell_metrics);
        m = cell_metrics(em);
    } else {
        desc = painting().pango_font_description_new();
        painting().pango_font_description_set_family(desc, family_for(lf).c_str());
        painting().pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
        painting().pango_font_description_set_style(desc,
                                                    lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        const auto measure = [desc](double size) {
            painting().pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
            return metrics_of(desc);
        };
        em = em_size(lf.lfHeight, measure);
        m = measure(em);
    }
    TEXTMETRIC& tm = f.metrics;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmHeight = m.ascent + m.descent;
    tm.tmInternalLeading = std::max<LONG>(tm.tmHeight - static_cast<LONG>(std::lround(em)), 0);
    tm.tmExternalLeading = 0;
    tm.tmAveCharWidth = m.average;
    tm.tmMaxCharWidth = m.widest;
    tm.tmWeight = weight;
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    // Set when the pitch is variable, as the field's name does not say.
    tm.tmPitchAndFamily = family_for(lf) == "Monospace" ? 0 : 1;
    tm.tmCharSet = lf.lfCharSet;
    if (f.desc) painting().pango_font_description_free(f.desc);
    f.desc = desc;
}

namespace {

// The text without its access-key marks: "&x" becomes x (underlined) and
// "&&" one "&"; a lone "&" at the end is dropped.
struct prefixed {
    std::string text;
    int underline_start = -1;
    int underline_end = -1;
};

prefixed strip_prefix(const std::string& in) {
    prefixed out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out.text += in[i];
            continue;
        }
        if (i + 1 >= in.size()) break;
        if (in[i + 1] == '&') {
            out.text += '&';
            ++i;
            continue;
        }
        // The next whole character (UTF-8) carries the mark; the last one
        // marked wins.
        size_t end = i + 2;
        while (end < in.size() && utf8_continuation(in[end]))
            ++end;
        out.underline_start = static_cast<int>(out.text.size());
        out.text.append(in, i + 1, end - (i + 1));
        out.underline_end = static_cast<int>(out.text.size());
        i = end - 1;
    }
    return out;
}

// The thread's layout holding the text in the font, each line its own
// paragraph, with no width to wrap or end in an ellipsis at: whatever the
// text before asked for is set back here.
PangoLayout* make_layout(const font_object& f, const prefixed& t) {
    PangoLayout* layout = thread_layout();
    painting().pango_layout_set_font_description(layout, f.desc);
    painting().pango_layout_set_single_paragraph_mode(layout, FALSE);
    painting().pango_layout_set_width(layout, -1);
    painting().pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    painting().pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    painting().pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
    PangoAttrList* attrs = nullptr;
    const auto add = [&](PangoAttribute* a) {
        if (!attrs) attrs = painting().pango_attr_list_new();
        painting().pango_attr_list_insert(attrs, a);
    };
    if (f.lf.lfUnderline) add(painting().pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.lf.lfStrikeOut) add(painting().pango_attr_strikethrough_new(TRUE));
    if (t.underline_start >= 0) {
        PangoAttribute* a = painting().pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = static_cast<guint>(t.underline_start);
        a->end_index = static_cast<guint>(t.underline_end);
        add(a);
    }
    painting().pango_layout_set_attributes(layout, attrs);
    if (attrs) painting().pango_attr_list_unref(attrs);
    return layout;
}

std::string text_of(const char* text, int length) {
    return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
}

std::shared_ptr<font_object> font_of(const dc_object& d) {
    return std::static_pointer_cast<font_object>(d.now.font);
}

int line_width(PangoLayoutLine* line) {
    PangoRectangle logical;
    painting().pango_layout_line_get_pixel_extents(line, nullptr, &logical);
    return logical.width;
}

// The characters of UTF-8 text: a cell font's width is one cell each.
int characters(std::string_view text) {
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return !utf8_continuation(c); }));
}

// The widths of the lines a cell font lays text out in: paragraphs end at
// each line break unless single; with wrap_cells above 0 they are wrapped at
// spaces, a word longer than a line at any character.
std::vector<int> cell_lines(const font_object& f, std::string_view text, bool single, int wrap_cells) {
    std::vector<int> lines;
    const auto paragraph = [&](std::string_view p) {
        if (wrap_cells <= 0) {
            lines.push_back(characters(p));
            return;
        }
        int line = -1; // the cells on the line so far; -1 while it is empty
        for (size_t i = 0; i <= p.size();) {
            const size_t end = std::min(p.find(' ', i), p.size());
            int word = characters(p.substr(i, end - i));
            if (line >= 0 && line + 1 + word > wrap_cells) {
                lines.push_back(line);
                line = -1;
            }
            // A word longer than a line is broken where the line ends.
            for (; word > wrap_cells; word -= wrap_cells)
                lines.push_back(wrap_cells);
            line = line < 0 ? word : line + 1 + word;
            i = end + 1;
        }
        lines.push_back(line);
    };
    if (single) {
        paragraph(text);
    } else {
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
            paragraph(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    for (int& w : lines)
        w *= f.metrics.tmAveCharWidth;
    return lines;
}

// Draws line i of the layout with its cell's top left at (x, top).
void show_line(cairo_t* cr, const dc_object& d, const font_object& f, PangoLayoutLine* line, int x, int top) {
    if (d.now.bk_mode == OPAQUE) {
        set_source(cr, d.now.background);
        painting().cairo_rectangle(cr, x, top, line_width(line), f.metrics.tmHeight);
        painting().cairo_fill(cr);
    }
    set_source(cr, d.now.text);
    painting().cairo_move_to(cr, x, top + f.metrics.tmAscent);
    painting().pango_cairo_show_layout_line(cr, line);
}

} // namespace

} // namespace ui::detail

namespace ui {

using namespace detail;

// The thread's font map, made ahead of its first text: making it starts the
// font library's own start (reading its configuration and the caches of the
// installed fonts) on a thread of the library's, and the first font
// measured waits for that start to end. Begun as the desktop opens, it
// runs beside the toolkit's start instead of before the first window; so
// does the measuring of the dialog font, which every new DC holds (the
// first window's layout waits for it otherwise).
void start_font_library() {
    painting().pango_cairo_font_map_get_default();
    begin_measuring_dialog_font();
}

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format) {
    if (!text || !rect) return 0;
    auto d = find_dc(dc);
    if (!d) return 0;
    auto f = font_of(*d);
    const std::string raw = text_of(text, length);
    const prefixed t = (format & DT_NOPREFIX) ? prefixed{raw} : strip_prefix(raw);
    const bool single = (format & DT_SINGLELINE) != 0;
    const int width = std::max<int>(rect->right - rect->left, 0);
    if (!f->desc) {
        const int wrap =
            (format & DT_WORDBREAK) && !single ? std::max(width / f->metrics.tmAveCharWidth, 1) : 0;
        const std::vector<int> lines = cell_lines(*f, t.text, single, wrap);
        const int height = static_cast<int>(lines.size()) * f->metrics.tmHeight;
        if (format & DT_CALCRECT) {
            rect->right = rect->left + *std::max_element(lines.begin(), lines.end());
            rect->bottom = rect->top + height;
        }
        return height;
    }
    PangoLayout* layout = make_layout(*f, t);
    if (single) painting().pango_layout_set_single_paragraph_mode(layout, TRUE);
    if ((format & DT_WORDBREAK) && !single) {
        painting().pango_layout_set_width(layout, width * PANGO_SCALE);
        painting().pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT)) {
        painting().pango_layout_set_width(layout, width * PANGO_SCALE);
        painting().pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else if ((format & DT_PATH_ELLIPSIS) && !(format & DT_CALCRECT)) {
        painting().pango_layout_set_width(layout, width * PANGO_SCALE);
        painting().pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    }
    const int lines = painting().pango_layout_get_line_count(layout);
    const int line_height = f->metrics.tmHeight;
    const int height = lines * line_height;
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (int i = 0; i < lines; ++i)
            widest = std::max(widest, line_width(painting().pango_layout_get_line_readonly(layout, i)));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int top = rect->top;
    if (single && (format & DT_VCENTER)) top = rect->top + (rect->bottom - rect->top - line_height) / 2;
    const RECT box = *rect;
    draw(dc, [&](cairo_t* cr, dc_object& on) {
        if (!(format & DT_NOCLIP)) {
            painting().cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
            painting().cairo_clip(cr);
        }
        for (int i = 0; i < lines; ++i) {
            PangoLayoutLine* line = painting().pango_layout_get_line_readonly(layout, i);
            const int w = line_width(line);
            int x = box.left;
            if (format & DT_CENTER) {
                x = box.left + (width - w) / 2;
            } else if (format & DT_RIGHT) {
                x = box.right - w;
            }
            show_line(cr, on, *f, line, x, top + i * line_height);
        }
    });
    return height;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT length,
                const int* dx) {
    auto d = find_dc(dc);
    if (!d || dx || ((options & (ETO_OPAQUE | ETO_CLIPPED)) && !rect)) return FALSE;
    if ((options & ETO_OPAQUE) && rect) {
        const COLORREF bk = d->now.background;
        draw(dc, [&](cairo_t* cr, dc_object&) {
            set_source(cr, bk);
            painting().cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left,
                                       rect->bottom - rect->top);
            painting().cairo_fill(cr);
        });
    }
    if (!text || length == 0) return TRUE;
    auto f = font_of(*d);
    if (!f->desc) return TRUE;
    const prefixed t{std::string(text, length)};
    PangoLayout* layout = make_layout(*f, t);
    painting().pango_layout_set_single_paragraph_mode(layout, TRUE);
    draw(dc, [&](cairo_t* cr, dc_object& on) {
        if (options & ETO_CLIPPED) {
            painting().cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left,
                                       rect->bottom - rect->top);
            painting().cairo_clip(cr);
        }
        show_line(cr, on, *f, painting().pango_layout_get_line_readonly(layout, 0), x, y);
    });
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size) {
    auto d = find_dc(dc);
    if (!d || !text || !size || length < 0) return FALSE;
    auto f = font_of(*d);
    size->cy = f->metrics.tmHeight;
    if (!f->desc) {
        size->cx =
            characters(std::string_view(text, static_cast<size_t>(length))) * f->metrics.tmAveCharWidth;
        return TRUE;
    }
    const prefixed t{std::string(text, static_cast<size_t>(length))};
    PangoLayout* layout = make_layout(*f, t);
    painting().pango_layout_set_single_paragraph_mode(layout, TRUE);
    size->cx = line_width(painting().pango_layout_get_line_readonly(layout, 0));
    return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    auto d = find_dc(dc);
    if (!d || !metrics) return FALSE;
    *metrics = font_of(*d)->metrics;
    return TRUE;
}

} // namespace ui
