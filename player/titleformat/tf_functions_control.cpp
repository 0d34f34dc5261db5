// Functions that steer evaluation: conditions, logic and run variables.
#include "player/titleformat/tf_functions.h"
#include "player/titleformat/tf_string.h"

namespace titleformat_impl {

namespace {

// Leaves a visible marker in the output for a wrong argument count and returns false, so callers
// can return its result directly.
bool invalid(zcl::stringLite& out, std::string_view marker) {
    str_add(out, marker);
    return false;
}

} // namespace

// Only the chosen branch is evaluated, so a $put in the other one stores nothing. A false
// condition without a third argument writes nothing and returns false.
bool fn_if(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2 && args.count != 3) return invalid(out, "[INVALID $IF SYNTAX]");
    if (arg_truth(args, 0, out, ctx)) return arg_eval(args, 1, out, ctx);
    if (args.count == 3) return arg_eval(args, 2, out, ctx);
    return false;
}

bool fn_if2(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return invalid(out, "[INVALID $IF2 SYNTAX]");
    // The first argument is written straight into out; if it proves false, its text is cut back to
    // this length before the fallback is written.
    const std::size_t mark = str_len(out);
    if (arg_eval(args, 0, out, ctx)) return true;
    str_cut(out, mark);
    return arg_eval(args, 1, out, ctx);
}

// Tries the arguments in turn and keeps the first true one. The last is the fallback: its text
// stays in out even when it is false.
bool fn_if3(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count < 2) return false;
    for (std::size_t i = 0; i + 1 < args.count; ++i) {
        const std::size_t mark = str_len(out);
        if (arg_eval(args, i, out, ctx)) return true;
        str_cut(out, mark);
    }
    return arg_eval(args, args.count - 1, out, ctx);
}

bool fn_iflonger(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 4) return invalid(out, "[INVALID $IFLONGER SYNTAX]");
    const int32_t n = arg_int32(args, 1, out, ctx);
    const auto length = static_cast<int32_t>(arg_length(args, 0, out, ctx));
    // The comparison is strict: a length of 5 against a limit of 5 takes the last argument.
    return arg_eval(args, length > n ? 2 : 3, out, ctx);
}

bool fn_ifgreater(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 4) return invalid(out, "[INVALID $IFGREATER SYNTAX]");
    const int64_t a = arg_int(args, 0, out, ctx);
    const int64_t b = arg_int(args, 1, out, ctx);
    return arg_eval(args, a > b ? 2 : 3, out, ctx);
}

bool fn_ifequal(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 4) return invalid(out, "[INVALID $IFEQUAL SYNTAX]");
    const int64_t a = arg_int(args, 0, out, ctx);
    const int64_t b = arg_int(args, 1, out, ctx);
    return arg_eval(args, a == b ? 2 : 3, out, ctx);
}

// The selector is argument 0, so a choice counted from 1 is already the argument index. With four
// arguments 1 to 3 are valid; 0 must be refused, as it would evaluate the selector itself as the
// result.
bool fn_select(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count < 2) return false;
    const int32_t n = arg_int32(args, 0, out, ctx);
    if (n < 1 || static_cast<std::size_t>(n) >= args.count) return false;
    return arg_eval(args, static_cast<std::size_t>(n), out, ctx);
}

// Stops at the first false argument and leaves the later ones unevaluated. With no arguments the
// result is true.
bool fn_and(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    for (std::size_t i = 0; i < args.count; ++i)
        if (!arg_truth(args, i, out, ctx)) return false;
    return true;
}

// Stops at the first true argument; with no arguments the result is false.
bool fn_or(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    for (std::size_t i = 0; i < args.count; ++i)
        if (arg_truth(args, i, out, ctx)) return true;
    return false;
}

// True when an odd number of arguments are true. Each one can flip the result, so there is no
// early exit.
bool fn_xor(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    bool result = false;
    for (std::size_t i = 0; i < args.count; ++i)
        result ^= arg_truth(args, i, out, ctx);
    return result;
}

bool fn_not(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    return !arg_truth(args, 0, out, ctx);
}

// The arguments are not evaluated at all, so a $put inside $null stores nothing.
bool fn_null(const tf_args&, zcl::stringLite&, tf_context*) {
    return false;
}

bool fn_get(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1 || !ctx) return false;
    // The name is evaluated at the end of out and looked up there without a copy. The lookup must
    // come before the cut, which removes the name from out.
    const std::size_t mark = str_len(out);
    arg_eval(args, 0, out, ctx);
    const std::string* value = nullptr;
    if (str_len(out) != mark) value = ctx->variables.find(str_since(out, mark));
    str_cut(out, mark);
    // A variable holding an empty text is treated like one that was not set.
    if (!value || value->empty()) return false;
    str_add(out, *value);
    return true;
}

namespace {

// Shared by $put and $puts, which differ only in whether the value stays in the output. The name
// gets a string of its own, while the value is built in out.
bool store_variable(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool keep_text) {
    if (args.count != 2 || !ctx) return false;
    zcl::stringLite name;
    arg_text(args, 0, ctx, name);
    const std::size_t mark = str_len(out);
    // The value is evaluated before the variable is set, so $put(n,$add($get(n),1)) still reads
    // the old n.
    const bool truth = arg_eval(args, 1, out, ctx);
    ctx->variables.set(str_view(name), str_since(out, mark));
    // Must follow the store, which reads the value out of this text. The value's truth is returned
    // either way, so $puts can be true without writing anything.
    if (!keep_text) str_cut(out, mark);
    return truth;
}

} // namespace

bool fn_put(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return store_variable(args, out, ctx, true);
}

bool fn_puts(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return store_variable(args, out, ctx, false);
}

} // namespace titleformat_impl
