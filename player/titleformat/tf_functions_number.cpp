// Functions that compute with integers, format numbers, read dates and times
// and draw text progress bars.
#include "platform/system/icu_library.h"
#include "player/titleformat/tf_functions.h"
#include "player/titleformat/tf_string.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace titleformat_impl {

namespace {

void add_int(zcl::stringLite& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    str_add(out, buf, static_cast<std::size_t>(r.ptr - buf));
}

// Arithmetic wraps on overflow, as two's complement would.
int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Division truncating toward zero; the one quotient that does not fit,
// INT64_MIN / -1, wraps to INT64_MIN instead of trapping.
int64_t safe_div(int64_t a, int64_t b) {
    return b == -1 ? wrap_sub(0, a) : a / b;
}
int64_t safe_mod(int64_t a, int64_t b) {
    return b == -1 ? 0 : a % b;
}

// Folds the arguments from the left. Returns false (writing nothing) when
// there are too few arguments for the operation.
template <typename Op>
bool fold_integers(const tf_args& args, zcl::stringLite& out, tf_context* ctx, std::size_t min_args,
                   int64_t empty_value, bool skip_zero, Op op) {
    if (args.count < min_args) return false;
    bool any_true = false;
    int64_t value = empty_value;
    for (std::size_t i = 0; i < args.count; ++i) {
        bool truth = false;
        const int64_t v = arg_int(args, i, out, ctx, &truth);
        any_true |= truth;
        if (i == 0 && min_args > 0) {
            value = v;
        } else if (!(skip_zero && v == 0)) {
            value = op(value, v);
        }
    }
    add_int(out, value);
    return any_true;
}

} // namespace

bool fn_add(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 0, 0, false, wrap_add);
}

bool fn_sub(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 1, 0, false, wrap_sub);
}

bool fn_mul(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 0, 1, false, wrap_mul);
}

bool fn_div(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 1, 0, true, safe_div);
}

bool fn_mod(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 1, 0, true, safe_mod);
}

bool fn_min(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 1, 0, false, [](int64_t a, int64_t b) { return std::min(a, b); });
}

bool fn_max(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fold_integers(args, out, ctx, 1, 0, false, [](int64_t a, int64_t b) { return std::max(a, b); });
}

bool fn_muldiv(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 3) return false;
    const int64_t c = arg_int(args, 2, out, ctx);
    if (c == 0) {
        str_add(out, "-1");
        return true;
    }
    const int64_t a = arg_int(args, 0, out, ctx);
    const int64_t b = arg_int(args, 1, out, ctx);
    add_int(out, safe_div(wrap_mul(a, b), c));
    return true;
}

bool fn_greater(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const int64_t a = arg_int(args, 0, out, ctx);
    const int64_t b = arg_int(args, 1, out, ctx);
    return a > b;
}

namespace {

// Where a number's own digits start in text, when text is one run of at most
// 18 ASCII digits (so that its value is exact): past the leading zeros, the
// last digit kept. npos for any other text.
std::size_t plain_digits_start(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::string_view::npos;
    for (char c : text)
        if (c < '0' || c > '9') return std::string_view::npos;
    std::size_t start = 0;
    while (start + 1 < text.size() && text[start] == '0')
        ++start;
    return start;
}

} // namespace

bool fn_num(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    // The number is evaluated where it ends up. Plain digits, the common
    // case, are already its decimal text: only padding may have to go before
    // them, and nothing is parsed or printed again.
    const std::size_t mark = str_len(out);
    const bool truth = arg_eval(args, 0, out, ctx);
    const std::size_t end = str_len(out);
    const std::size_t start = plain_digits_start(str_since(out, mark));
    const int64_t x = start == std::string_view::npos ? parse_int64(str_since(out, mark)) : 0;
    // Compared without sign: negative widths mean the largest one.
    const uint32_t width = std::min<uint32_t>(static_cast<uint32_t>(arg_int32(args, 1, out, ctx)), 32);
    char digits[24];
    std::string_view text;
    if (start != std::string_view::npos) {
        const std::size_t count = end - mark - start;
        if (start == 0 && count >= width) return truth;
        std::memcpy(digits, str_ptr(out) + mark + start, count);
        text = std::string_view(digits, count);
    } else {
        const auto r = std::to_chars(digits, digits + sizeof digits, x);
        text = std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
    }
    str_cut(out, mark);
    // Sign, padding and digits are put together here and appended at once.
    char buf[32 + sizeof digits];
    char* p = buf;
    if (x < 0) {
        *p++ = '-';
        text.remove_prefix(1);
    }
    const std::size_t length = text.size() + static_cast<std::size_t>(p - buf);
    if (length < width) {
        std::memset(p, '0', width - length);
        p += width - length;
    }
    std::memcpy(p, text.data(), text.size());
    str_add_text(out, std::string_view(buf, static_cast<std::size_t>(p - buf) + text.size()));
    return truth;
}

bool fn_hex(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const int32_t width = std::clamp<int32_t>(arg_int32(args, 1, out, ctx), 0, 32);
    bool truth = false;
    const auto x = static_cast<uint32_t>(arg_int32(args, 0, out, ctx, &truth));
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%0*X", static_cast<int>(width), static_cast<unsigned>(x));
    str_add(out, buf, static_cast<std::size_t>(n));
    return truth;
}

bool fn_roman(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    bool truth = false;
    int64_t m = arg_int32(args, 0, out, ctx, &truth);
    if (m < 0) m = -m;
    // 100000 is a hundred letters M; larger numbers would only be walls of M.
    if (m >= 1 && m <= 100000) {
        static const struct {
            int value;
            const char* letters;
        } steps[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                     {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
        for (const auto& step : steps) {
            for (; m >= step.value; m -= step.value)
                str_add(out, step.letters);
        }
    }
    return truth;
}

namespace {

// Whether text is a number the locale formatter takes: an optional minus,
// digits, and at most one decimal point.
bool is_plain_number(std::string_view text) {
    std::size_t pos = 0, digits = 0;
    bool point = false;
    if (pos < text.size() && text[pos] == '-') ++pos;
    for (; pos < text.size(); ++pos) {
        if (text[pos] >= '0' && text[pos] <= '9') {
            ++digits;
        } else if (text[pos] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits != 0;
}

// The user's locale is read once; a later change needs a restart.
UNumberFormat* locale_number_format() {
    static UNumberFormat* format = [] {
        const auto* icu = platform::icu_locale();
        if (icu == nullptr) return static_cast<UNumberFormat*>(nullptr);
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat* f = icu->unum_open(UNUM_DECIMAL, nullptr, 0, nullptr, nullptr, &status);
        if (U_FAILURE(status)) return static_cast<UNumberFormat*>(nullptr);
        icu->unum_setAttribute(f, UNUM_MAX_FRACTION_DIGITS, 0);
        icu->unum_setAttribute(f, UNUM_ROUNDING_MODE, UNUM_ROUND_HALFUP);
        return f;
    }();
    return format;
}

} // namespace

bool fn_fmtnum(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return true;
    zcl::stringLite x;
    const bool truth = arg_text(args, 0, ctx, x);
    if (!is_plain_number(str_view(x))) return truth;
    UNumberFormat* format = locale_number_format();
    if (!format) return truth;
    // unum_formatDecimal keeps every digit, where a double would round long numbers.
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[256];
    const std::string text(str_view(x));
    // The formatter is shared; ICU formatters are not safe for concurrent use.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const int32_t n = platform::icu_locale()->unum_formatDecimal(
        format, text.c_str(), static_cast<int32_t>(text.size()), buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || n < 0 || n >= 256) return truth;
    char utf8[1024];
    int32_t utf8_length = 0;
    platform::icu_common()->u_strToUTF8(utf8, sizeof utf8, &utf8_length, buffer, n, &status);
    if (U_SUCCESS(status)) str_add(out, utf8, static_cast<std::size_t>(utf8_length));
    return truth;
}

namespace {

// Reads a decimal number the way peak values are stored: a comma works as
// the decimal point, and an exponent may follow.
double read_decimal(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            // Digits beyond what the mantissa holds only scale the value.
            if (mantissa <= (UINT64_MAX - 9) / 10) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                if (point) --exponent;
            } else if (!point) {
                ++exponent;
            }
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else if (c == 'e' || c == 'E') {
            exponent += std::atoi(std::string(text.substr(pos + 1)).c_str());
            break;
        } else {
            break;
        }
    }
    while (mantissa != 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    const double value = static_cast<double>(mantissa) * std::pow(10.0, static_cast<double>(exponent));
    return negative ? -value : value;
}

} // namespace

bool fn_peak_to_db(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    zcl::stringLite x;
    const bool truth = arg_text(args, 0, ctx, x);
    const float peak = static_cast<float>(read_decimal(str_view(x)));
    // Peaks below one step of 24-bit audio, and the "unset" value -1, have no level.
    if (peak == -1.0f || !(peak >= 1.0f / 16777216.0f)) return false;
    const double db = 20.0 * std::log10(static_cast<double>(peak));
    if (!std::isfinite(db)) return false;
    const auto hundredths = static_cast<int64_t>(std::llround(db * 100.0));
    const int64_t magnitude = hundredths < 0 ? -hundredths : hundredths;
    char buf[48];
    const int n =
        std::snprintf(buf, sizeof buf, "%s%lld.%02lld dB",
                      hundredths < 0   ? "-"
                      : hundredths > 0 ? "+"
                                       : "",
                      static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
    str_add(out, buf, static_cast<std::size_t>(n));
    return truth;
}

namespace {

struct date_parts {
    int year = 0, month = 0, day = 0;
};

bool digits_at(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

date_parts parse_date(std::string_view text) {
    int year, month, day;
    if (!digits_at(text, 0, 4, year)) return {};
    if (text.size() == 4) return {year, 0, 0};
    if (text[4] != '-' || !digits_at(text, 5, 2, month)) return {};
    if (text.size() == 7) return {year, month, 0};
    if (text[7] != '-' || !digits_at(text, 8, 2, day)) return {};
    if (text.size() == 10 || text[10] == ' ' || text[10] == 'T') return {year, month, day};
    return {};
}

struct date_arg {
    date_parts parts;
    bool truth = false;
};

// The argument is read where it is written, in out, and taken away again:
// no string of its own is borrowed for it.
date_arg eval_date(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    date_arg d;
    d.truth = with_arg_text(args, 0, out, ctx, [&](std::string_view text) { d.parts = parse_date(text); });
    return d;
}

// value in decimal, zero-padded to width digits (after the sign).
void add_padded(zcl::stringLite& out, int value, int width) {
    char buf[24];
    char* p = buf;
    if (value < 0) *p++ = '-';
    char digits[12];
    const auto magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    const std::size_t n =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    for (std::size_t i = n + static_cast<std::size_t>(p - buf); i < static_cast<std::size_t>(width); ++i)
        *p++ = '0';
    std::memcpy(p, digits, n);
    str_add_text(out, std::string_view(buf, static_cast<std::size_t>(p - buf) + n));
}

} // namespace

bool fn_year(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    // The year of a readable date is its first four digits as they are
    // written, so those stay where the date was evaluated.
    const std::size_t mark = str_len(out);
    const bool truth = arg_eval(args, 0, out, ctx);
    if (parse_date(str_since(out, mark)).year != 0) {
        str_cut(out, mark + 4);
    } else {
        str_cut(out, mark);
        str_add_text(out, "0000");
    }
    return truth;
}

bool fn_month(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    const date_arg d = eval_date(args, out, ctx);
    add_padded(out, d.parts.month, 2);
    return d.truth && d.parts.month != 0;
}

bool fn_day_of_month(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    const date_arg d = eval_date(args, out, ctx);
    add_padded(out, d.parts.day, 2);
    return d.truth && d.parts.day != 0;
}

bool fn_date(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    const date_arg d = eval_date(args, out, ctx);
    if (d.parts.year == 0) return false;
    add_padded(out, d.parts.year, 4);
    if (d.parts.month != 0) {
        str_add_char(out, '-');
        add_padded(out, d.parts.month, 2);
        if (d.parts.day != 0) {
            str_add_char(out, '-');
            add_padded(out, d.parts.day, 2);
        }
    }
    return d.truth;
}

namespace {

// Whether text at pos matches pattern, where '0' stands for any digit.
bool matches_pattern(std::string_view text, std::size_t pos, std::string_view pattern) {
    if (pos + pattern.size() > text.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[pos + i];
        if (pattern[i] == '0' ? (c < '0' || c > '9') : c != pattern[i]) return false;
    }
    return true;
}

// The time part of a date-and-time text, or nothing.
std::optional<std::string_view> time_part(std::string_view text) {
    std::size_t pos = 0;
    if (matches_pattern(text, 0, "0000-00-00")) {
        pos = 10;
        if (pos >= text.size() || text[pos] != ' ') return std::nullopt;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    }
    std::size_t length = 0;
    if (matches_pattern(text, pos, "00:00:00")) {
        length = 8;
    } else if (matches_pattern(text, pos, "00:00")) {
        length = 5;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = pos + length; i < text.size(); ++i)
        if (text[i] != ' ') return std::nullopt;
    return text.substr(pos, length);
}

} // namespace

bool fn_time(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    zcl::stringLite x;
    const bool truth = arg_text(args, 0, ctx, x);
    const auto part = time_part(str_view(x));
    if (!part) {
        str_add_char(out, '?');
        return false;
    }
    str_add(out, *part);
    return truth;
}

namespace {

// Longest progress bar, in pieces.
constexpr int32_t max_bar_length = 256;

// a·b/c with a 64-bit intermediate product, rounded to the nearest integer
// (halves away from zero); -1 when c is 0 or the result does not fit 32 bits.
int32_t mul_div(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t num = product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
    const uint64_t den = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    const uint64_t q = (num + den / 2) / den;
    if (q > static_cast<uint64_t>(INT32_MAX) + (negative ? 1 : 0)) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

struct bar_args {
    int32_t pos, range, length;
    bool truth;
    zcl::stringLite a, b;
};

bar_args eval_bar(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    bar_args bar;
    bool pos_true = false, range_true = false;
    bar.pos = arg_int32(args, 0, out, ctx, &pos_true);
    bar.range = arg_int32(args, 1, out, ctx, &range_true);
    bar.length = std::clamp<int32_t>(arg_int32(args, 2, out, ctx), 1, max_bar_length);
    arg_text(args, 3, ctx, bar.a);
    arg_text(args, 4, ctx, bar.b);
    bar.truth = pos_true && range_true;
    return bar;
}

} // namespace

bool fn_progress(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 5) return false;
    const bar_args bar = eval_bar(args, out, ctx);
    const int32_t marker =
        std::clamp(mul_div(bar.pos, bar.length, std::max(bar.range, 1)), 0, bar.length - 1);
    for (int32_t i = 0; i < bar.length; ++i)
        str_add(out, str_view(i == marker ? bar.a : bar.b));
    return bar.truth;
}

bool fn_progress2(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 5) return false;
    const bar_args bar = eval_bar(args, out, ctx);
    const int64_t range = std::max(bar.range, 1);
    const int64_t filled = std::clamp<int64_t>(
        (static_cast<int64_t>(bar.length) * bar.pos + (range - 1) / 2) / range, 0, bar.length);
    for (int64_t i = 0; i < bar.length; ++i)
        str_add(out, str_view(i < filled ? bar.a : bar.b));
    return bar.truth;
}

} // namespace titleformat_impl
