// The lossless gain engine: editor choice, the query and apply callbacks.
#include "player/tools/gain/scale_engine.h"

#include <cstdio>

#include "foundation/zcl/paths.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_unsupported_format;

namespace lossless_gain {

// Severity is compared for equality with severity_problem, so a line of another value reaches the
// console but not problems().
void event_logger::log(const std::string& text, int severity) {
    console_broadcast(text.c_str());
    if (severity == severity_problem) m_problems.push_back(text);
}

namespace {

// Asks the factories in order; the first scaler given is kept.
class scaler_holder {
public:
    // Keeps a reference to the services, not a copy, so the scale_services object must outlive the
    // holder and the callback that owns it.
    explicit scaler_holder(const scale_services& services) : m_services(services) {}
    void select(const GUID& kind, uint32_t parameter, const void* setup, std::size_t size) {
        // An empty pointer from create means the factory declines and the next is asked. An
        // exception from create ends the search at once. A later successful call replaces the
        // scaler already held.
        for (const auto& factory : m_services.factories) {
            auto made = factory->create(kind, parameter, setup, size);
            if (made.is_valid()) {
                m_scaler = made;
                return;
            }
        }
        // When an editor calls select_codec and lets this pass, runEditor catches it and goes on
        // to the next decoder entry.
        throw exception_io_unsupported_format();
    }
    format_specific_scaler::ptr m_scaler;

private:
    const scale_services& m_services;
};

class callback_query_format_specific_scale : public format_specific_scale_callback {
public:
    explicit callback_query_format_specific_scale(const scale_services& services) : m_holder(services) {}
    void select_codec(const GUID& kind, uint32_t parameter, const void* setup, std::size_t size) override {
        m_holder.select(kind, parameter, setup, size);
    }
    void on_first_frame(const void* frame, std::size_t size) override {
        // A first frame that comes before a codec was selected is ignored here, whereas
        // process_frame of the apply callback throws without a scaler.
        if (m_holder.m_scaler.is_valid()) m_holder.m_scaler->on_first_frame(frame, size);
    }
    // A query walks no frames: an editor that reports any is broken.
    void on_progress(float) override {
        tlyn_bug_check(TLYN_BugCheck_message(
            "(anonymous namespace)::callback_query_format_specific_scale::on_progress"));
    }
    bool process_frame(void*, std::size_t) override {
        tlyn_bug_check(TLYN_BugCheck_message(
            "(anonymous namespace)::callback_query_format_specific_scale::process_frame"));
    }
    // Public because query_format_specific_scale reads the chosen scaler from here once the editor
    // has returned.
    scaler_holder m_holder;
};

class callback_apply_format_specific_scale : public format_specific_scale_callback {
public:
    callback_apply_format_specific_scale(const scale_services& services, const gain_adjustment& adjustment,
                                         const std::function<void(float)>& progress)
        : m_holder(services), m_adjustment(adjustment), m_progress(progress) {}
    void select_codec(const GUID& kind, uint32_t parameter, const void* setup, std::size_t size) override {
        m_holder.select(kind, parameter, setup, size);
    }
    void on_first_frame(const void* frame, std::size_t size) override {
        if (m_holder.m_scaler.is_valid()) m_holder.m_scaler->on_first_frame(frame, size);
    }
    void on_progress(float fraction) override {
        if (m_progress) m_progress(fraction);
    }
    bool process_frame(void* frame, std::size_t size) override {
        if (m_holder.m_scaler.is_empty()) throw exception_io_unsupported_format();
        // Counted before the scaler runs, so frames includes the failed ones: 100 frames of which
        // 3 fail give frames 100 and failed_frames 3.
        ++m_result.frames;
        if (!m_gainSet) {
            // Outside the frame's error handling: a set-up the scaler cannot
            // scale ends the file, before any frame changed.
            m_gainSet = true;
            // The product is formed in double and narrowed once: 3 steps of 1.5 dB hand the scaler
            // 4.5, and negative steps give a negative gain.
            m_holder.m_scaler->set_gain_db(
                static_cast<float>(m_adjustment.steps * double(m_adjustment.step)));
        }
        // Only exception_io_data and types derived from it count as a failed frame. Anything else
        // leaves through the editor and ends the run.
        try {
            m_holder.m_scaler->process_frame(frame, size);
            return true;
        } catch (const tamberlyne_io::exception_io_data&) {
            ++m_result.failed_frames;
            return false;
        }
    }
    apply_result m_result;

private:
    scaler_holder m_holder;
    gain_adjustment m_adjustment;
    // Refers to the caller's function object, which has to live as long as the callback is used.
    // It may be empty, which on_progress checks before calling.
    const std::function<void(float)>& m_progress;
    bool m_gainSet = false;
};

// Runs the first editor that takes the file, trying the next decoder entry
// when one refuses it as unsupported.
void runEditor(const scale_services& services, const char* path, file_ptr file,
               const format_specific_scale_callback::ptr& callback, uint32_t mode, abort_callback& abort) {
    // The path alone decides which entries are tried; the file's content is first judged inside
    // the editor's run.
    const zcl::stringLite extension = zcl::file_path_ext(path);
    // The order of inputs sets the priority, not the order of editors. With inputs A, B and
    // editors for B, A, the editor for A is tried first.
    for (const auto& input : services.inputs) {
        const GUID guid = input->get_guid();
        format_specific_scale_editor::ptr editor;
        // The first editor with the entry's GUID is taken; a second one with the same GUID is not
        // tried, even if the first refuses the file.
        for (const auto& candidate : services.editors)
            if (candidate->get_input_guid() == guid) {
                editor = candidate;
                break;
            }
        if (editor.is_empty()) continue;
        if (!input->is_our_path(path, extension.c_str())) continue;
        try {
            // An earlier editor may have read part of the file before refusing it, so each attempt
            // begins with a reopened file.
            file->reopen(abort);
            editor->run(path, file, callback, mode, abort);
            // Only the unsupported-format exception moves on to the next entry. Data errors,
            // aborts and bad adjustments reach the caller.
            return;
        } catch (const exception_io_unsupported_format&) {
        }
    }
    // Reached when no entry with an editor claims the path, or when each one that did refused the
    // file.
    throw exception_io_unsupported_format();
}

} // namespace

scale_services scale_services::from_registry() {
    scale_services out;
    {
        service_enum_t<input_entry> e;
        service_ptr_t<input_entry> entry;
        while (e.next(entry)) {
            service_ptr_t<input_entry_v2> v2;
            // Entries without the v2 interface are left out, since matching an entry to its editor
            // needs get_guid.
            if (entry->service_query_t(v2)) out.inputs.push_back(v2);
        }
    }
    {
        service_enum_t<format_specific_scale_editor> e;
        format_specific_scale_editor::ptr editor;
        while (e.next(editor))
            out.editors.push_back(editor);
    }
    {
        service_enum_t<format_specific_scaler_factory> e;
        format_specific_scaler_factory::ptr factory;
        while (e.next(factory))
            out.factories.push_back(factory);
    }
    return out;
}

// Looks only at the path and opens nothing, so true does not promise success: the editor may still
// refuse the content, or no factory may take its codec.
bool scale_services::has_editor_for(const char* path) const {
    const zcl::stringLite extension = zcl::file_path_ext(path);
    for (const auto& input : inputs) {
        const GUID guid = input->get_guid();
        for (const auto& editor : editors)
            if (editor->get_input_guid() == guid && input->is_our_path(path, extension.c_str())) return true;
    }
    return false;
}

float query_format_specific_scale(const scale_services& services, const char* path, file_ptr file,
                                  abort_callback& abort) {
    // Held by its concrete type so that the scaler can be read after the run; runEditor sees only
    // the callback interface.
    service_ptr_t<callback_query_format_specific_scale> callback =
        new service_impl_t<callback_query_format_specific_scale>(services);
    runEditor(services, path, file, callback, format_specific_scale_editor::mode_query, abort);
    // An editor can return normally without having selected a codec, and then there is no scaler
    // to ask for a step.
    if (callback->m_holder.m_scaler.is_empty()) throw exception_io_unsupported_format();
    return callback->m_holder.m_scaler->get_step_db();
}

apply_result apply_format_specific_scale(const scale_services& services, const char* path, file_ptr file,
                                         const gain_adjustment& adjustment,
                                         const std::function<void(float)>& progress, event_logger& logger) {
    service_ptr_t<callback_apply_format_specific_scale> callback =
        new service_impl_t<callback_apply_format_specific_scale>(services, adjustment, progress);
    // A rewrite that has begun must reach the end of the file.
    runEditor(services, path, file, callback, format_specific_scale_editor::mode_apply,
              tamberlyne_io::g_abort_dummy);
    // Reached only when the editor returned normally. If runEditor throws, the counts are lost and
    // no problem line is logged.
    const apply_result result = callback->m_result;
    if (result.failed_frames > 0) {
        // Two 64-bit counts take at most 20 digits each and the fixed text 56 characters, so the
        // longest line needs 97 bytes with its terminator.
        char line[128];
        std::snprintf(line, sizeof line, "%llu of %llu frames failed to change; the file may be corrupted.",
                      static_cast<unsigned long long>(result.failed_frames),
                      static_cast<unsigned long long>(result.frames));
        logger.log(line, event_logger::severity_problem);
    }
    return result;
}

// The returned callback refers to services, which must stay alive until the last reference to the
// callback is gone.
format_specific_scale_callback::ptr make_query_callback(const scale_services& services) {
    return new service_impl_t<callback_query_format_specific_scale>(services);
}

} // namespace lossless_gain
