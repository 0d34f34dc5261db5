// The conveniences around the runner of long jobs: a job from three
// functions, progress as a fraction, and the item line for a set of paths.
#include "sdk/threads/threaded_process.h"

#include "sdk/filesystem/filesystem.h"

namespace {

// The base constructor is protected, so create needs this derived type with a public constructor
// to instantiate the service implementation.
class lambda_job : public threaded_process_callback_lambda {
public:
    lambda_job(init_func on_init, run_func run, done_func on_done)
        : threaded_process_callback_lambda(std::move(on_init), std::move(run), std::move(on_done)) {}
};

} // namespace

threaded_process_callback_lambda::threaded_process_callback_lambda(init_func on_init, run_func run,
                                                                   done_func on_done)
    : m_init(std::move(on_init)), m_run(std::move(run)), m_done(std::move(on_done)) {}

service_ptr_t<threaded_process_callback>
threaded_process_callback_lambda::create(init_func on_init, run_func run, done_func on_done) {
    return new service_impl_t<lambda_job>(std::move(on_init), std::move(run), std::move(on_done));
}

void threaded_process_callback_lambda::on_start(platform::window_handle window) {
    // An empty std::function throws when called, so the test is what makes a missing start
    // function harmless.
    if (m_init) m_init(window);
}

void threaded_process_callback_lambda::run(threaded_process_status& status,
                                           tamberlyne_io::abort_callback& abort) {
    // Calling the empty function is what reports the missing work.
    m_run(status, abort);
}

void threaded_process_callback_lambda::on_finish(platform::window_handle window, bool aborted) {
    if (m_done) m_done(window, aborted);
}

// Both comparisons come before the conversion, so only fractions from 0 up to but not including 1
// are multiplied and cast. A negative, infinite or NaN double cast to uint32_t would be undefined
// behaviour.
void threaded_process_status_set_progress_fraction(threaded_process_status& status, double fraction) {
    uint32_t value = 0;
    // Written so that a NaN, which compares false with everything, gives 0.
    if (fraction >= 1)
        value = threaded_process_status::progress_max;
    else if (fraction >= 0)
        value = static_cast<uint32_t>(fraction * threaded_process_status::progress_max);
    status.report_progress(value);
}

void threaded_process_status_set_items(threaded_process_status& status,
                                       const std::vector<std::string>& paths) {
    // An empty list leaves here, before anything reaches the status.
    if (paths.empty()) return;
    // There is no return after this: a single path goes on through the loop and is reported again
    // by its name.
    if (paths.size() == 1) status.show_item_path(paths[0].c_str());
    constexpr std::size_t line_limit = 80;
    tamberlyne_io::filesystem::ptr held;
    std::string line;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const zcl::stringLite name = tamberlyne_io::filesystem::g_get_file_name(paths[i].c_str(), held);
        if (i > 0) {
            // The sum leaves out the ", " still to be added, so names of 40 and 40 bytes pass and
            // give a line of 82. The suffix is not counted either.
            if (line.size() + name.length() > line_limit) {
                // i names are already in the line, so the difference includes the one just
                // refused: 4 paths cut at index 2 give " and 2 more".
                line += " and " + std::to_string(paths.size() - i) + " more";
                break;
            }
            line += ", ";
        }
        line += name.c_str();
    }
    status.show_item(line.c_str());
}
