// The compiled form of a script: a tree of nodes, the per-run context, and the
// argument conversions every built-in function evaluates its arguments with.
// A tree never changes after compilation, so it is shared between threads;
// everything a run changes lives in its context and output string.
#pragma once

#include "foundation/zcl/guid.h"
#include "player/titleformat/tf_string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zcl {
class stringLite;
} // namespace zcl
class titleformat_hook;
class titleformat_output_filter;

namespace titleformat_impl {

class tf_node;
using tf_node_ptr = std::shared_ptr<tf_node>;
using tf_name_list = std::vector<std::string>;

// Variables of one run ($put, $get). Names compare case-insensitively; runs
// hold a handful at most, so a flat list is enough.
class tf_variables {
public:
    void set(std::string_view name, std::string_view value);
    // Null when the name was never stored.
    const std::string* find(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// State of one run; owned by the thread running it. Folding at compile time
// evaluates constant nodes without a context (null): only functions that
// carry the compile-time flag can run then, and none of them touches it.
struct tf_context {
    titleformat_hook* hook = nullptr;
    titleformat_output_filter* filter = nullptr;
    tf_variables variables;
};

// The arguments of a call as handed to a built-in handler.
struct tf_args {
    const tf_node_ptr* nodes = nullptr;
    std::size_t count = 0;
};

// Handler of a built-in function: evaluates its arguments only through the
// conversions below, writes its result to out and returns its truth.
using tf_handler = bool (*)(const tf_args& args, zcl::stringLite& out, tf_context* ctx);

// The text and truth of a literal node. The text holds no zero byte.
struct tf_literal {
    std::string text;
    bool truth = false;
    // The text read as an integer (0 when empty), kept so that a width or a
    // count is not parsed again at every run.
    int64_t number = 0;
};

class tf_node {
public:
    virtual ~tf_node() = default;
    // A literal's text and truth, for callers that read it in place rather
    // than evaluate it; null for every other node. Not virtual, so that
    // asking costs no call.
    const tf_literal* literal() const { return literal_; }
    virtual bool evaluate(tf_context* ctx, zcl::stringLite& out) const = 0;
    virtual bool is_constant() const = 0;
    // Returns the node that replaces this one; self is this node's own pointer.
    virtual tf_node_ptr optimize(const tf_node_ptr& self);
    // Appends the names used below this node, in tree order.
    virtual void collect_names(tf_name_list& fields, tf_name_list& functions) const;

protected:
    virtual void optimize_children() {}
    // Set only by the literal node, to its own value.
    const tf_literal* literal_ = nullptr;
};

// Evaluates node into out. Literals, most of the children of a column's
// sequence, are appended here without a virtual call.
inline bool evaluate_node(const tf_node& node, tf_context* ctx, zcl::stringLite& out) {
    if (const tf_literal* literal = node.literal()) {
        if (!literal->text.empty()) str_add_text(out, literal->text);
        return literal->truth;
    }
    return node.evaluate(ctx, out);
}

tf_node_ptr make_literal(std::string text, bool truth);
tf_node_ptr make_field(std::string name);
tf_node_ptr make_section(tf_node_ptr child);
tf_node_ptr make_builtin_call(std::string name, tf_handler handler, bool compile_time,
                              std::vector<tf_node_ptr> args);
tf_node_ptr make_hook_call(std::string name, std::vector<tf_node_ptr> args);
tf_node_ptr make_sequence(std::vector<tf_node_ptr> children);

// A script of literals, fields, optional sections and sequences of them
// alone (most column scripts: "[%artist% - ]%title%") laid out flat, so that
// a run walks one array in place of a tree of virtual calls. Built once from
// an optimised tree; shared between threads like the tree it stands for.
struct tf_plain_step {
    enum kind_t : uint8_t { literal, field, open_section, close_section } kind;
    const tf_literal* text = nullptr; // literal: the node's own value
    std::string_view name;            // field: the node's own name
};
struct tf_plain_program {
    // Sections nested deeper than this stay on the tree.
    static constexpr std::size_t max_depth = 16;
    std::vector<tf_plain_step> steps;
};

// Lays out the tree as a flat program; false (and the program left empty)
// when the tree holds anything else: calls, or sections nested past
// max_depth. The program points into the tree, which must outlive it.
bool flatten_plain(const tf_node& root, tf_plain_program& out);
// Runs the program as root.evaluate(ctx, out) runs the tree it came from:
// the same text appended to out and the same truth returned.
bool run_plain(const tf_plain_program& program, tf_context* ctx, zcl::stringLite& out);

// Argument conversions. An index past the end evaluates to nothing and false.
// Evaluates argument i into out and leaves its text there.
bool arg_eval(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx);
// Truth only: nothing is left in out.
bool arg_truth(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx);
// atoll rules over the argument's text; truth stored when asked for.
int64_t arg_int(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx,
                bool* truth = nullptr);
// The low 32 bits of the integer conversion, as a signed number.
int32_t arg_int32(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx,
                  bool* truth = nullptr);
// First character of the text; 0 when empty or not decodable.
uint32_t arg_char(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx);
// Characters of the text.
std::size_t arg_length(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx,
                       bool* truth = nullptr);
// Evaluates into dest (emptied first); returns the truth.
bool arg_text(const tf_args& args, std::size_t i, tf_context* ctx, zcl::stringLite& dest);

// Evaluates argument i into out, hands its text to use, then removes it again.
template <typename F>
bool with_arg_text(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx, F&& use) {
    if (i >= args.count) {
        use(std::string_view{});
        return false;
    }
    // A literal (a width, a count, a separator) is read where it is kept.
    if (const tf_literal* literal = args.nodes[i]->literal()) {
        use(std::string_view(literal->text));
        return literal->truth;
    }
    const std::size_t mark = str_len(out);
    const bool truth = args.nodes[i]->evaluate(ctx, out);
    use(str_since(out, mark));
    str_cut(out, mark);
    return truth;
}

// The C library's atoll over a counted text: leading white space, optional
// sign, decimal digits up to the first other byte; clamps to the 64-bit range.
int64_t parse_int64(std::string_view text);

inline int32_t low32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

} // namespace titleformat_impl
