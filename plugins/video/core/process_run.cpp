// Running an outside program with its output drained under a poll, and the
// archive unpacking of managed installs.
#include "plugins/video/core/process_run.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "foundation/kv/worker_process.h"
#include "foundation/zcl/stringLite.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/log/log.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/threaded_process.h"

namespace extbin {

namespace {

// A child asked to end gets this long before it is killed.
constexpr double kTerminateGraceSeconds = 1.0;

// Reads what the pipe holds now; false once it reached its end.
bool Drain(KV::pipeIn& pipe, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(pipe.fd(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kProcessOutputLimit) return true; // the caller stops the child
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        return false;
    }
}

// Stops the child and waits, up to the grace, until nothing holds its outputs
// any more: a program in a sandbox dies with the sandbox's own process, a
// moment after it, and its outputs close then. What it still wrote is
// dropped.
void StopAndWaitForOutputs(KV::workerProcess& process, bool out_open, bool err_open) {
    process.stopWithin(kTerminateGraceSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTerminateGraceSeconds);
    std::string dropped;
    while (out_open || err_open) {
        pollfd fds[2];
        nfds_t count = 0;
        const nfds_t out_at = out_open ? count++ : 0;
        if (out_open) fds[out_at] = {process.stdoutPipe.fd(), POLLIN, 0};
        const nfds_t err_at = err_open ? count++ : 0;
        if (err_open) fds[err_at] = {process.stderrPipe.fd(), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        const int n = ::poll(fds, count, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (out_open && fds[out_at].revents) out_open = Drain(process.stdoutPipe, dropped);
        if (err_open && fds[err_at].revents) err_open = Drain(process.stderrPipe, dropped);
        dropped.clear();
    }
}

} // namespace

ProcessResult ExecuteProcess(const std::string& executable, const std::vector<std::string>& arguments,
                             const util::abort::Abort& abort) {
    KV::workerProcessSpec spec;
    spec.program = executable;
    spec.arguments.push_back(executable);
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.stdinMode = 0;
    spec.stdoutMode = 2;
    spec.stderrMode = 2;
    KV::workerProcess process(spec, true);

    std::string out, err;
    bool out_open = true, err_open = true;
    for (;;) {
        pollfd fds[4];
        nfds_t count = 0;
        const int abort_fd = abort.GetHandle();
        fds[count++] = {abort_fd, POLLIN, 0};
        const nfds_t out_at = out_open ? count++ : 0;
        if (out_open) fds[out_at] = {process.stdoutPipe.fd(), POLLIN, 0};
        const nfds_t err_at = err_open ? count++ : 0;
        if (err_open) fds[err_at] = {process.stderrPipe.fd(), POLLIN, 0};
        // Once both outputs closed, the child's end is what is left to wait
        // for (a child may close its outputs and go on running).
        const bool wait_exit = !out_open && !err_open;
        const nfds_t exit_at = wait_exit ? count++ : 0;
        if (wait_exit) fds[exit_at] = {process.exitDescriptor(), POLLIN, 0};
        // Without a descriptor of the token or of the child's end, look again
        // every 50 ms.
        const int timeout = abort_fd < 0 || (wait_exit && process.exitDescriptor() < 0) ? 50 : -1;
        const int n = ::poll(fds, count, timeout);
        if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        if (abort.IsAborted()) {
            StopAndWaitForOutputs(process, out_open, err_open);
            abort.Check();
        }
        if (n <= 0) {
            if (wait_exit && process.exitDescriptor() < 0) {
                // No pidfd: the end is polled by the process layer's own wait.
                if (process.waitForExit()) break;
            }
            continue;
        }
        if (out_open && fds[out_at].revents) out_open = Drain(process.stdoutPipe, out);
        if (err_open && fds[err_at].revents) err_open = Drain(process.stderrPipe, err);
        if (out.size() > kProcessOutputLimit || err.size() > kProcessOutputLimit) {
            StopAndWaitForOutputs(process, out_open, err_open);
            throw std::runtime_error("output limit reached");
        }
        if (wait_exit && fds[exit_at].revents) {
            process.waitForExit();
            break;
        }
    }
    const int32_t code = process.exitCode();
    process.close();
    return {std::move(out), std::move(err), code};
}

namespace {

class ProcessJob : public threaded_process_callback {
public:
    ProcessJob(ProcessResult& result, std::string executable, std::vector<std::string> arguments)
        : m_result(result), m_executable(std::move(executable)), m_arguments(std::move(arguments)) {}

    void run(threaded_process_status&, tamberlyne_io::abort_callback& abort) override {
        util::abort::Tlyn token(abort);
        m_result = ExecuteProcess(m_executable, m_arguments, token);
    }

private:
    ProcessResult& m_result;
    const std::string m_executable;
    const std::vector<std::string> m_arguments;
};

} // namespace

ProcessResult ExecuteProcessAbortableUi(std::string executable, std::vector<std::string> arguments,
                                        platform::window_handle parent, const std::string& title) {
    ProcessResult result;
    service_ptr_t<threaded_process_callback> job(
        new service_impl_t<ProcessJob>(result, std::move(executable), std::move(arguments)));
    const bool completed = threaded_process::g_run_modal(
        job, threaded_process::flag_allow_abort | threaded_process::flag_progress_bar, parent, title.c_str());
    if (!completed) throw tamberlyne_io::exception_aborted();
    return result;
}

namespace {

// The name an entry gets in the destination, or empty when it is not a
// plain top-level file name.
std::string TopLevelName(const std::string& inner) {
    if (inner.empty() || inner == "." || inner == "..") return {};
    if (inner.find_first_of("/\\:|?") != std::string::npos) return {};
    return inner;
}

class ExtractCallback final : public tamberlyne_io::archive_callback {
public:
    ExtractCallback(tamberlyne_io::abort_callback& abort, std::string destination)
        : m_abort(abort), m_destination(std::move(destination)) {}

    bool is_aborting() const override { return m_abort.is_aborting(); }
    platform::event& get_abort_event() const override { return m_abort.get_abort_event(); }

    bool on_entry(tamberlyne_io::archive*, const char* member_path, const tamberlyne_io::t_filestats&,
                  const tamberlyne_io::file_ptr& reader) override {
        zcl::stringLite archive_part, inner;
        if (!tamberlyne_io::archive_impl::parse_unpack_path(member_path, archive_part, inner))
            return !is_aborting();
        const std::string name = TopLevelName(inner.c_str());
        if (!name.empty() && reader.is_valid()) Copy(*reader, m_destination + name);
        return !is_aborting();
    }

private:
    // Replaces the file at path (never through a link planted there) with
    // the entry's bytes. Throws the I/O errors; the caller's listing ends.
    void Copy(tamberlyne_io::file& reader, const std::string& path) {
        ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) throw tamberlyne_io::exception_io_denied();
        char buffer[65536];
        try {
            for (;;) {
                const std::size_t got = reader.read(buffer, sizeof buffer, m_abort);
                if (got == 0) break;
                for (std::size_t done = 0; done < got;) {
                    const ssize_t n = ::write(fd, buffer + done, got - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) throw tamberlyne_io::exception_io();
                    done += static_cast<std::size_t>(n);
                }
            }
        } catch (...) {
            ::close(fd);
            ::unlink(path.c_str());
            throw;
        }
        ::close(fd);
    }

    tamberlyne_io::abort_callback& m_abort;
    const std::string m_destination;
};

} // namespace

void ExtractToDir(const std::string& archive_path, const std::string& destination,
                  tamberlyne_io::abort_callback& abort) {
    std::string folder = destination;
    if (folder.empty() || folder.back() != '/') folder += '/';
    ExtractCallback callback(abort, folder);
    service_enum_t<tamberlyne_io::filesystem> handlers;
    service_ptr_t<tamberlyne_io::filesystem> handler;
    while (handlers.next(handler)) {
        service_ptr_t<tamberlyne_io::archive> archive;
        if (!handler->service_query_t(archive)) continue;
        try {
            archive->archive_list(archive_path.c_str(), tamberlyne_io::file_ptr(), callback, true);
        } catch (const std::exception& e) {
            // One handler's failure (an archive it cannot read, a failed copy,
            // the abort) ends only its own listing; the next one is asked.
            util::log::Logger(util::log::Severity::debug) << "extract " << archive_path << ": " << e.what();
        }
    }
}

} // namespace extbin
