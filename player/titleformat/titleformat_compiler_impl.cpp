#include "player/titleformat/titleformat_compiler_impl.h"

#include "foundation/zcl/stringLite.h"
#include "player/titleformat/tf_function_table.h"
#include "player/titleformat/tf_node.h"
#include "player/titleformat/tf_parser.h"
#include "player/titleformat/tf_string.h"
#include "player/titleformat/tf_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace titleformat_impl;

namespace {

// Fields a script may use and still be evaluated from the location alone.
constexpr std::string_view location_fields[] = {
    "_filename", "filename", "_filename_ext", "filename_ext",  "filename_sort",
    "_path",     "path",     "path_sort",     "directoryname", "_directoryname",
    "directory", "subsong",  "_subsong",      "_path_raw",     "_tamberlyne_version"};

bool is_location_field(std::string_view name) {
    for (std::string_view field : location_fields)
        if (equals_ascii_nocase(name.data(), name.size(), field.data(), field.size())) return true;
    return false;
}

bool is_compile_time_function(std::string_view name) {
    const tf_function_entry* entry = find_function(name);
    return entry && entry->compile_time;
}

// Immutable after construction; shared by every thread that runs it.
class titleformat_object_impl : public titleformat_object_v2 {
public:
    explicit titleformat_object_impl(tf_node_ptr root) : root_(std::move(root)) {
        if (root_) root_->collect_names(fields_, functions_);
        needs_info_ = false;
        for (const auto& field : fields_)
            needs_info_ = needs_info_ || !is_location_field(field);
        for (const auto& function : functions_)
            needs_info_ = needs_info_ || !is_compile_time_function(function);
        plain_ = root_ && flatten_plain(*root_, program_);
    }

    void run(titleformat_hook* hook, zcl::string_base& out, titleformat_output_filter* filter) override {
        if (!root_) {
            out.shorten(0);
            return;
        }
        tf_context ctx;
        ctx.hook = hook;
        ctx.filter = filter;
        // A failure (a hook's, or memory's) leaves the string empty, never
        // half written.
        try {
            evaluate_into(ctx, out);
        } catch (...) {
            out.shorten(0);
            throw;
        }
    }
    const char* get_used_field(std::size_t index) override {
        return index < fields_.size() ? fields_[index].c_str() : nullptr;
    }
    const char* get_used_function(std::size_t index) override {
        return index < functions_.size() ? functions_[index].c_str() : nullptr;
    }
    bool needs_info() override { return needs_info_; }

    const tf_node_ptr& root() const { return root_; }

private:
    void evaluate_into(tf_context& ctx, zcl::string_base& out) const {
        // stringLite is final: its type alone tells, without a cast's search.
        const bool lite = typeid(out) == typeid(zcl::stringLite);
        // A flat program cuts its text back only where a section was false,
        // so it is built in the caller's string itself.
        if (plain_ && lite) {
            auto& text = static_cast<zcl::stringLite&>(out);
            text.shorten(0);
            run_plain(program_, &ctx, text);
            return;
        }
        // Built in a scratch string, whose buffer stays however often the
        // evaluation cuts it back, then handed over in one copy.
        tf_scratch text;
        if (plain_)
            run_plain(program_, &ctx, *text);
        else
            root_->evaluate(&ctx, *text);
        if (lite)
            static_cast<zcl::stringLite&>(out).set(text->c_str(), text->length());
        else
            out.set_bounded(text->c_str(), text->length());
    }

    tf_node_ptr root_;
    // The root laid out flat, where it is plain enough (plain_).
    tf_plain_program program_;
    bool plain_ = false;
    tf_name_list fields_;
    tf_name_list functions_;
    bool needs_info_;
};

class titleformat_compiler_impl : public titleformat_compiler_v2 {
public:
    bool compile(service_ptr_t<titleformat_object>& slot, const char* script) override {
        const std::string_view text = script ? std::string_view(script) : std::string_view();
        tf_node_ptr root = parse_script(text);
        root = root->optimize(root);
        slot = new service_impl_t<titleformat_object_impl>(std::move(root));
        return true;
    }

    service_ptr_t<titleformat_object>& concatenate(service_ptr_t<titleformat_object>& slot,
                                                   const service_ptr_t<titleformat_object>* scripts,
                                                   std::size_t count) override {
        // The roots are already optimised and may be running on other
        // threads, so they are joined as they are: only neighbouring constant
        // roots are merged, nothing inside them is touched.
        std::vector<tf_node_ptr> children;
        zcl::stringLite pending;
        bool pending_truth = false;
        auto flush = [&] {
            if (str_len(pending) != 0 || pending_truth)
                children.push_back(make_literal(std::string(str_view(pending)), pending_truth));
            str_cut(pending, 0);
            pending_truth = false;
        };
        for (std::size_t i = 0; i < count; ++i) {
            auto* object = dynamic_cast<titleformat_object_impl*>(scripts[i].get_ptr());
            if (!object || !object->root()) continue;
            const tf_node_ptr& root = object->root();
            if (root->is_constant()) {
                pending_truth |= root->evaluate(nullptr, pending);
            } else {
                flush();
                children.push_back(root);
            }
        }
        flush();
        tf_node_ptr root =
            children.size() == 1 ? std::move(children.front()) : make_sequence(std::move(children));
        slot = new service_impl_t<titleformat_object_impl>(std::move(root));
        return slot;
    }
};

titleformat_compiler_impl& compiler() {
    static service_impl_single_t<titleformat_compiler_impl> instance;
    return instance;
}

// Registers the compiler; the instance is made when first asked for.
class compiler_factory final : public service_factory_base {
public:
    compiler_factory() noexcept : service_factory_base(titleformat_compiler::class_guid) {}
    void instance_create(service_ptr& out) override { out = static_cast<service_base*>(&compiler()); }
};

compiler_factory g_compiler_factory;

} // namespace

titleformat_compiler& titleformat_compiler_instance() {
    return compiler();
}

service_ptr_t<titleformat_object> titleformat_compile(const char* script) {
    service_ptr_t<titleformat_object> result;
    compiler().compile(result, script);
    return result;
}
