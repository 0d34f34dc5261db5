#include "player/titleformat/tf_node.h"

#include "player/titleformat/tf_string.h"
#include "player/titleformat/tf_text.h"
#include "player/titleformat/titleformat_field_names.h"
#include "sdk/titleformat/titleformat.h"

#include <atomic>
#include <climits>

namespace titleformat_impl {

namespace {

// Written where a call is bound neither to a built-in function nor by the hook.
constexpr std::string_view unknown_function_marker = "[UNKNOWN FUNCTION]";

bool names_equal(std::string_view a, std::string_view b) {
    std::size_t pa = 0, pb = 0;
    for (;;) {
        uint32_t ca, cb;
        const std::size_t na = utf8_next(a.data() + pa, a.size() - pa, ca);
        const std::size_t nb = utf8_next(b.data() + pb, b.size() - pb, cb);
        if (na == 0 || nb == 0) {
            // Both ended together, or a byte sequence that does not decode:
            // then only identical remaining bytes count as equal.
            return na == nb && a.substr(pa) == b.substr(pb);
        }
        if (ca != cb && (ca >= 0x10000 || cb >= 0x10000 || char_lower(ca) != char_lower(cb))) return false;
        pa += na;
        pb += nb;
    }
}

// The text-out handed to hooks: every write goes through the run's output
// filter, or straight into the output when the caller gave none.
class hook_text_out final : public titleformat_text_out {
public:
    hook_text_out(zcl::stringLite& out, titleformat_output_filter* filter) : out_(out), filter_(filter) {}
    void write(const GUID& input_kind, const char* text, std::size_t length) override {
        if (filter_) {
            filter_->write(input_kind, out_, text, length);
        } else {
            str_add(out_, text, length);
        }
    }

private:
    zcl::stringLite& out_;
    titleformat_output_filter* filter_;
};

class hook_params final : public titleformat_hook_function_params {
public:
    explicit hook_params(const std::vector<zcl::stringLite>& texts) : texts_(texts) {}
    std::size_t get_param_count() override { return texts_.size(); }
    void get_param(std::size_t index, const char*& text, std::size_t& length) override {
        if (index < texts_.size()) {
            text = str_ptr(texts_[index]);
            length = str_len(texts_[index]);
        } else {
            text = "";
            length = 0;
        }
    }

private:
    const std::vector<zcl::stringLite>& texts_;
};

class literal_node final : public tf_node {
public:
    // The text ends at its first zero byte, as appending it always did.
    literal_node(std::string text, bool truth) : value_{std::move(text), truth} {
        value_.text.resize(::strnlen(value_.text.c_str(), value_.text.size()));
        if (!value_.text.empty()) value_.number = parse_int64(value_.text);
        literal_ = &value_;
    }
    bool evaluate(tf_context*, zcl::stringLite& out) const override {
        if (!value_.text.empty()) str_add_text(out, value_.text);
        return value_.truth;
    }
    bool is_constant() const override { return true; }
    tf_node_ptr optimize(const tf_node_ptr& self) override { return self; }

private:
    tf_literal value_;
};

std::atomic<titleformat_field_name_copy> g_field_name_copy{nullptr};

class field_node final : public tf_node {
public:
    explicit field_node(std::string name) : name_(std::move(name)) {
        const titleformat_field_name_copy copy = g_field_name_copy.load(std::memory_order_acquire);
        const char* kept = copy ? copy(name_) : nullptr;
        handed_ = std::string_view(kept ? kept : name_.data(), name_.size());
    }
    // handed_ may point into name_.
    field_node(const field_node&) = delete;
    field_node& operator=(const field_node&) = delete;
    bool evaluate(tf_context* ctx, zcl::stringLite& out) const override {
        bool found = false;
        if (ctx && ctx->hook) {
            hook_text_out text_out(out, ctx->filter);
            if (ctx->hook->process_field(&text_out, handed_.data(), handed_.size(), found)) return found;
        }
        str_add_char(out, '?');
        return false;
    }
    bool is_constant() const override { return false; }
    void collect_names(tf_name_list& fields, tf_name_list&) const override { fields.push_back(name_); }
    // The name as hooks are handed it: the bytes of the script's own, kept
    // where the owner of the standard fields keeps its copy when it has one.
    std::string_view handed_name() const { return handed_; }

private:
    std::string name_;
    std::string_view handed_;
};

class section_node final : public tf_node {
public:
    explicit section_node(tf_node_ptr child) : child_(std::move(child)) {}
    bool evaluate(tf_context* ctx, zcl::stringLite& out) const override {
        const std::size_t mark = str_len(out);
        const bool truth = evaluate_node(*child_, ctx, out);
        if (!truth) str_cut(out, mark);
        return truth;
    }
    bool is_constant() const override { return child_->is_constant(); }
    void collect_names(tf_name_list& fields, tf_name_list& functions) const override {
        child_->collect_names(fields, functions);
    }
    const tf_node& child() const { return *child_; }

protected:
    void optimize_children() override { child_ = child_->optimize(child_); }

private:
    tf_node_ptr child_;
};

class call_node_base : public tf_node {
public:
    call_node_base(std::string name, std::vector<tf_node_ptr> args)
        : name_(std::move(name)), args_(std::move(args)) {}
    void collect_names(tf_name_list& fields, tf_name_list& functions) const override {
        functions.push_back(name_);
        for (const auto& arg : args_)
            arg->collect_names(fields, functions);
    }

protected:
    void optimize_children() override {
        for (auto& arg : args_)
            arg = arg->optimize(arg);
    }
    std::string name_;
    std::vector<tf_node_ptr> args_;
};

class builtin_call_node final : public call_node_base {
public:
    builtin_call_node(std::string name, tf_handler handler, bool compile_time, std::vector<tf_node_ptr> args)
        : call_node_base(std::move(name), std::move(args)), handler_(handler), compile_time_(compile_time) {}
    bool evaluate(tf_context* ctx, zcl::stringLite& out) const override {
        return handler_(tf_args{args_.data(), args_.size()}, out, ctx);
    }
    bool is_constant() const override {
        if (!compile_time_) return false;
        for (const auto& arg : args_)
            if (!arg->is_constant()) return false;
        return true;
    }

private:
    tf_handler handler_;
    bool compile_time_;
};

class hook_call_node final : public call_node_base {
public:
    using call_node_base::call_node_base;
    bool evaluate(tf_context* ctx, zcl::stringLite& out) const override {
        // Every argument is evaluated before the hook runs, so a $put inside
        // one is visible to the hook's own evaluation order.
        std::vector<zcl::stringLite> texts(args_.size());
        for (std::size_t i = 0; i < args_.size(); ++i)
            args_[i]->evaluate(ctx, texts[i]);
        bool found = false;
        if (ctx && ctx->hook) {
            hook_text_out text_out(out, ctx->filter);
            hook_params params(texts);
            if (ctx->hook->process_function(&text_out, name_.data(), name_.size(), &params, found))
                return found;
        }
        str_add(out, unknown_function_marker);
        return false;
    }
    bool is_constant() const override { return false; }
};

class sequence_node final : public tf_node {
public:
    explicit sequence_node(std::vector<tf_node_ptr> children) : children_(std::move(children)) {}
    bool evaluate(tf_context* ctx, zcl::stringLite& out) const override {
        bool truth = false;
        for (const auto& child : children_)
            truth |= evaluate_node(*child, ctx, out);
        return truth;
    }
    bool is_constant() const override {
        for (const auto& child : children_)
            if (!child->is_constant()) return false;
        return true;
    }
    tf_node_ptr optimize(const tf_node_ptr& self) override {
        if (is_constant()) return tf_node::optimize(self);
        // Runs of constant children become one literal, so that a run only
        // visits what depends on the track.
        std::vector<tf_node_ptr> rebuilt;
        zcl::stringLite pending;
        bool pending_truth = false;
        auto flush = [&] {
            if (str_len(pending) != 0 || pending_truth) {
                rebuilt.push_back(make_literal(std::string(str_view(pending)), pending_truth));
            }
            str_cut(pending, 0);
            pending_truth = false;
        };
        for (const auto& child : children_) {
            if (child->is_constant()) {
                pending_truth |= child->evaluate(nullptr, pending);
            } else {
                flush();
                rebuilt.push_back(child->optimize(child));
            }
        }
        flush();
        if (rebuilt.size() == 1) return rebuilt.front();
        children_ = std::move(rebuilt);
        return self;
    }
    void collect_names(tf_name_list& fields, tf_name_list& functions) const override {
        for (const auto& child : children_)
            child->collect_names(fields, functions);
    }
    const std::vector<tf_node_ptr>& children() const { return children_; }

private:
    std::vector<tf_node_ptr> children_;
};

bool flatten_into(const tf_node& node, std::vector<tf_plain_step>& steps, std::size_t depth) {
    if (const tf_literal* literal = node.literal()) {
        steps.push_back({tf_plain_step::literal, literal, {}});
        return true;
    }
    if (const auto* field = dynamic_cast<const field_node*>(&node)) {
        steps.push_back({tf_plain_step::field, nullptr, field->handed_name()});
        return true;
    }
    if (const auto* section = dynamic_cast<const section_node*>(&node)) {
        if (depth == tf_plain_program::max_depth) return false;
        steps.push_back({tf_plain_step::open_section, nullptr, {}});
        if (!flatten_into(section->child(), steps, depth + 1)) return false;
        steps.push_back({tf_plain_step::close_section, nullptr, {}});
        return true;
    }
    if (const auto* sequence = dynamic_cast<const sequence_node*>(&node)) {
        for (const auto& child : sequence->children())
            if (!flatten_into(*child, steps, depth)) return false;
        return true;
    }
    return false;
}

} // namespace

bool flatten_plain(const tf_node& root, tf_plain_program& out) {
    out.steps.clear();
    if (flatten_into(root, out.steps, 0)) return true;
    out.steps.clear();
    return false;
}

bool run_plain(const tf_plain_program& program, tf_context* ctx, zcl::stringLite& out) {
    // One level per open section, the root's below them: where each began
    // in out, and whether anything inside it was true. A sequence's truth is
    // the or of its children's, so sequences need no level of their own.
    std::size_t marks[tf_plain_program::max_depth + 1];
    bool truths[tf_plain_program::max_depth + 1];
    std::size_t level = 0;
    truths[0] = false;
    for (const tf_plain_step& step : program.steps) {
        switch (step.kind) {
        case tf_plain_step::literal:
            if (!step.text->text.empty()) str_add_text(out, step.text->text);
            truths[level] |= step.text->truth;
            break;
        case tf_plain_step::field: {
            bool found = false;
            bool answered = false;
            if (ctx && ctx->hook) {
                hook_text_out text_out(out, ctx->filter);
                answered = ctx->hook->process_field(&text_out, step.name.data(), step.name.size(), found);
            }
            if (!answered) {
                str_add_char(out, '?');
                found = false;
            }
            truths[level] |= found;
            break;
        }
        case tf_plain_step::open_section:
            ++level;
            marks[level] = str_len(out);
            truths[level] = false;
            break;
        case tf_plain_step::close_section: {
            const bool truth = truths[level];
            if (!truth) str_cut(out, marks[level]);
            --level;
            truths[level] |= truth;
            break;
        }
        }
    }
    return truths[0];
}

void tf_variables::set(std::string_view name, std::string_view value) {
    for (auto& item : items_) {
        if (names_equal(item.first, name)) {
            item.second.assign(value);
            return;
        }
    }
    items_.emplace_back(std::string(name), std::string(value));
}

const std::string* tf_variables::find(std::string_view name) const {
    for (const auto& item : items_)
        if (names_equal(item.first, name)) return &item.second;
    return nullptr;
}

tf_node_ptr tf_node::optimize(const tf_node_ptr& self) {
    if (is_constant()) {
        zcl::stringLite text;
        const bool truth = evaluate(nullptr, text);
        return make_literal(std::string(str_view(text)), truth);
    }
    optimize_children();
    return self;
}

void tf_node::collect_names(tf_name_list&, tf_name_list&) const {}

tf_node_ptr make_literal(std::string text, bool truth) {
    return std::make_shared<literal_node>(std::move(text), truth);
}
} // namespace titleformat_impl

void titleformat_set_field_name_copy(titleformat_field_name_copy copy) {
    titleformat_impl::g_field_name_copy.store(copy, std::memory_order_release);
}

namespace titleformat_impl {

tf_node_ptr make_field(std::string name) {
    return std::make_shared<field_node>(std::move(name));
}
tf_node_ptr make_section(tf_node_ptr child) {
    return std::make_shared<section_node>(std::move(child));
}
tf_node_ptr make_builtin_call(std::string name, tf_handler handler, bool compile_time,
                              std::vector<tf_node_ptr> args) {
    return std::make_shared<builtin_call_node>(std::move(name), handler, compile_time, std::move(args));
}
tf_node_ptr make_hook_call(std::string name, std::vector<tf_node_ptr> args) {
    return std::make_shared<hook_call_node>(std::move(name), std::move(args));
}
tf_node_ptr make_sequence(std::vector<tf_node_ptr> children) {
    return std::make_shared<sequence_node>(std::move(children));
}

bool arg_eval(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx) {
    if (i >= args.count) return false;
    return evaluate_node(*args.nodes[i], ctx, out);
}

bool arg_truth(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx) {
    return with_arg_text(args, i, out, ctx, [](std::string_view) {});
}

int64_t parse_int64(std::string_view text) {
    std::size_t pos = 0;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    // Accumulate as a negative number so that INT64_MIN needs no special case.
    int64_t value = 0;
    bool clamped = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        if (clamped) continue;
        if (value < (INT64_MIN + digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (clamped) return negative ? INT64_MIN : INT64_MAX;
    if (negative) return value;
    return value == INT64_MIN ? INT64_MAX : -value;
}

int64_t arg_int(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx, bool* truth) {
    if (i < args.count) {
        if (const tf_literal* literal = args.nodes[i]->literal()) {
            if (truth) *truth = literal->truth;
            return literal->number;
        }
    }
    int64_t value = 0;
    const bool t = with_arg_text(args, i, out, ctx, [&](std::string_view text) {
        if (!text.empty()) value = parse_int64(text);
    });
    if (truth) *truth = t;
    return value;
}

int32_t arg_int32(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx, bool* truth) {
    return low32(arg_int(args, i, out, ctx, truth));
}

uint32_t arg_char(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx) {
    uint32_t cp = 0;
    with_arg_text(args, i, out, ctx, [&](std::string_view text) { utf8_next(text.data(), text.size(), cp); });
    return cp;
}

std::size_t arg_length(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx,
                       bool* truth) {
    std::size_t length = 0;
    const bool t = with_arg_text(
        args, i, out, ctx, [&](std::string_view text) { length = utf8_count(text.data(), text.size()); });
    if (truth) *truth = t;
    return length;
}

bool arg_text(const tf_args& args, std::size_t i, tf_context* ctx, zcl::stringLite& dest) {
    str_cut(dest, 0);
    if (i >= args.count) return false;
    return evaluate_node(*args.nodes[i], ctx, dest);
}

} // namespace titleformat_impl
