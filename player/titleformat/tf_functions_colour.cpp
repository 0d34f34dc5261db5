// Functions that write the colour codes the user interface reads out of
// formatted text: 0x03, six hexadecimal digits blue-green-red (optionally
// "|" and a second colour), 0x03.
#include "player/titleformat/tf_functions.h"
#include "player/titleformat/tf_string.h"
#include "player/titleformat/tf_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace titleformat_impl {

namespace {

constexpr char colour_mark = '\x03';

// Components are not limited to a byte here: $rgb passes its arguments through unclamped. The
// default value is black.
struct rgb_colour {
    int64_t r = 0, g = 0, b = 0;
};

// One or two colours, as read from the start of a text.
struct colour_spec {
    rgb_colour first;
    std::optional<rgb_colour> second;
};

// Blue goes first, so red 255, green 128, blue 0 is written as "0080FF". The buffer has room for
// the longest case, three components of eight digits and the terminating zero, 25 characters.
void add_colour(zcl::stringLite& out, int64_t r, int64_t g, int64_t b) {
    char buf[32];
    // Components are written as given: 256 gives "100", -1 eight digits F.
    const int n = std::snprintf(buf, sizeof buf, "%02X%02X%02X", static_cast<unsigned>(b),
                                static_cast<unsigned>(g), static_cast<unsigned>(r));
    str_add(out, buf, static_cast<std::size_t>(n));
}

void add_colour(zcl::stringLite& out, const rgb_colour& c) {
    add_colour(out, c.r, c.g, c.b);
}

void add_spec(zcl::stringLite& out, const rgb_colour& first, const std::optional<rgb_colour>& second) {
    str_add_char(out, colour_mark);
    add_colour(out, first);
    if (second) {
        str_add_char(out, '|');
        add_colour(out, *second);
    }
    str_add_char(out, colour_mark);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads six hexadecimal digits at pos, in either case, and gives nothing if the text is too short
// or another character is among them. The pairs arrive as blue, green, red and are turned round on
// return: "0080FF" gives v = 0, 128, 255 and so red 255.
std::optional<rgb_colour> read_colour(std::string_view text, std::size_t pos) {
    if (pos + 6 > text.size()) return std::nullopt;
    int64_t v[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_value(text[pos + 2 * i]), lo = hex_value(text[pos + 2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = hi * 16 + lo;
    }
    return rgb_colour{v[2], v[1], v[0]};
}

// The colour code at the very start of text.
std::optional<colour_spec> read_spec(std::string_view text) {
    // Fixed positions are checked: the mark at 0, the first colour at 1 to 6, a mark or "|" at 7,
    // the second colour at 8 to 13 and its closing mark at 14. Text after the closing mark is
    // ignored. An empty code, two marks in a row, does not count as a colour.
    if (text.empty() || text[0] != colour_mark) return std::nullopt;
    const auto first = read_colour(text, 1);
    if (!first) return std::nullopt;
    if (text.size() > 7 && text[7] == colour_mark) return colour_spec{*first, std::nullopt};
    if (text.size() > 7 && text[7] == '|') {
        const auto second = read_colour(text, 8);
        if (second && text.size() > 14 && text[14] == colour_mark) return colour_spec{*first, *second};
    }
    return std::nullopt;
}

// The colour at step part of a triangle wave that climbs from c1 to c2 over
// total steps and back; without a positive total, the halfway colour.
rgb_colour blend(const rgb_colour& c1, const rgb_colour& c2, int32_t part, int32_t total) {
    // These defaults stand for one half and are used when total is zero or negative.
    int64_t a = 1, t = 2;
    if (total > 0) {
        t = total;
        // The sign is dropped in 64 bits because the negation of INT32_MIN does not fit in 32. One
        // full wave is 2 * t steps: with total 10, part 13 lies on the way back and becomes step
        // 7, the same colour as part 7.
        a = (part < 0 ? -static_cast<int64_t>(part) : part) % (2 * t);
        if (a > t) a = 2 * t - a;
    }
    // Multiplying before dividing keeps the precision, and 64 bits hold the product even for a
    // large total. The division truncates toward zero, so halfway from 0 to 255 is 127, but
    // halfway from 255 to 0 is 128.
    auto mix = [&](int64_t x, int64_t y) { return a * (y - x) / t + x; };
    return {mix(c1.r, c2.r), mix(c1.g, c2.g), mix(c1.b, c2.b)};
}

// Hue, saturation and lightness in 0..240 (a full circle of hue is 240).
rgb_colour hsl_to_rgb(int32_t hue, int32_t saturation, int32_t lightness) {
    const double h = std::clamp(hue, 0, 240);
    const double s = std::clamp(saturation, 0, 240) / 240.0;
    const double l = std::clamp(lightness, 0, 240) / 240.0;
    double r = l, g = l, b = l;
    // Without saturation all three components stay equal to the lightness, a grey, and hue has no
    // effect.
    if (s != 0) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        // Each sector is 40 units of hue wide and f is the position inside it. Hue 80 with
        // saturation 240 and lightness 120 gives sector 2, f = 0, q = 1 and p = 0, which is pure
        // green.
        const int sector = static_cast<int>(std::floor(h / 40));
        const double f = h / 40 - sector;
        const double up = p + (q - p) * f, down = q - (q - p) * f;
        switch (sector) {
        case 0:
            r = q, g = up, b = p;
            break;
        case 1:
            r = down, g = q, b = p;
            break;
        case 2:
            r = p, g = q, b = up;
            break;
        case 3:
            r = p, g = down, b = q;
            break;
        case 4:
            r = up, g = p, b = q;
            break;
        default:
            r = q, g = p, b = down;
            break;
        }
    }
    // Rounds to the nearest byte value: a lightness of 120 without saturation gives 127.5 and so
    // 128.
    auto to_byte = [](double x) { return std::clamp<int64_t>(std::lround(255 * x), 0, 255); };
    return {to_byte(r), to_byte(g), to_byte(b)};
}

} // namespace

// Without arguments only the two marks are written, an empty code. The result is false even when a
// code was written, so a condition does not count the colour as content.
bool fn_rgb(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 0 && args.count != 3 && args.count != 6) return false;
    int64_t v[6] = {};
    for (std::size_t i = 0; i < args.count; ++i)
        v[i] = arg_int32(args, i, out, ctx);
    str_add_char(out, colour_mark);
    if (args.count >= 3) add_colour(out, v[0], v[1], v[2]);
    if (args.count == 6) {
        str_add_char(out, '|');
        add_colour(out, v[3], v[4], v[5]);
    }
    str_add_char(out, colour_mark);
    return false;
}

// Works like fn_rgb with each group of three converted first. The converted components lie in
// 0..255, so a colour here is exactly six digits long.
bool fn_hsl(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 0 && args.count != 3 && args.count != 6) return false;
    int32_t v[6] = {};
    for (std::size_t i = 0; i < args.count; ++i)
        v[i] = arg_int32(args, i, out, ctx);
    str_add_char(out, colour_mark);
    if (args.count >= 3) add_colour(out, hsl_to_rgb(v[0], v[1], v[2]));
    if (args.count == 6) {
        str_add_char(out, '|');
        add_colour(out, hsl_to_rgb(v[3], v[4], v[5]));
    }
    str_add_char(out, colour_mark);
    return false;
}

// The first two arguments must evaluate to texts that begin with a colour code; if either does
// not, nothing is written. Unlike fn_rgb, a successful call returns true.
bool fn_blend(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 4) return false;
    zcl::stringLite c1_text, c2_text;
    arg_text(args, 0, ctx, c1_text);
    arg_text(args, 1, ctx, c2_text);
    const int32_t part = arg_int32(args, 2, out, ctx);
    const int32_t total = arg_int32(args, 3, out, ctx);
    const auto c1 = read_spec(str_view(c1_text));
    const auto c2 = read_spec(str_view(c2_text));
    if (!c1 || !c2) return false;
    std::optional<rgb_colour> second;
    // A side without a second colour blends toward or from black.
    if (c1->second || c2->second)
        second = blend(c1->second.value_or(rgb_colour{}), c2->second.value_or(rgb_colour{}), part, total);
    add_spec(out, blend(c1->first, c2->first, part, total), second);
    return true;
}

// Puts a colour code in front of each character of the text, stepping from the first colour to the
// second. For "abc" with neither start nor period given, the period is 2 and the steps 0, 1 and 2
// give the first colour, the halfway colour and the second colour.
bool fn_transition(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count < 3 || args.count > 5) return false;
    zcl::stringLite text, c1_text, c2_text;
    const bool truth = arg_text(args, 0, ctx, text);
    arg_text(args, 1, ctx, c1_text);
    arg_text(args, 2, ctx, c2_text);
    const int32_t start = args.count >= 4 ? arg_int32(args, 3, out, ctx) : 0;
    const auto c1 = read_spec(str_view(c1_text));
    const auto c2 = read_spec(str_view(c2_text));
    // Without two readable colours the text is passed on uncoloured and keeps its truth value.
    if (!c1 || !c2) {
        str_add(out, str_view(text));
        return truth;
    }
    // One less than the character count lets the last character reach the second colour exactly. A
    // single character gives period 0, for which blend returns the halfway colour.
    const int32_t period = args.count == 5
                               ? arg_int32(args, 4, out, ctx)
                               : static_cast<int32_t>(utf8_count(str_ptr(text), str_len(text))) - 1;
    // With only one side two-coloured, the other side's one colour serves as both.
    const bool two = c1->second || c2->second;
    const rgb_colour second1 = c1->second.value_or(c1->first), second2 = c2->second.value_or(c2->first);
    const std::string_view view = str_view(text);
    std::size_t pos = 0;
    uint32_t cp;
    for (int32_t k = 0;; ++k) {
        const std::size_t n = utf8_next(view.data() + pos, view.size() - pos, cp);
        if (n == 0) break;
        // Added as unsigned because signed overflow is undefined in C++. A start of 2147483647
        // wraps to a negative step at the second character, and blend accepts negative steps.
        const int32_t part = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(k));
        std::optional<rgb_colour> second;
        if (two) second = blend(second1, second2, part, period);
        add_spec(out, blend(c1->first, c2->first, part, period), second);
        str_add(out, view.substr(pos, n));
        pos += n;
    }
    // Two marks together are the empty code that $rgb() writes; it follows the text even when the
    // text is empty.
    str_add_char(out, colour_mark);
    str_add_char(out, colour_mark);
    return truth;
}

} // namespace titleformat_impl
