/*
 * Publishes the core's own entry on the component list, its version information and an
 * exception-matching test through three static factories, and provides two start-up helpers. The
 * version file is written by a task on the shared serializer: queue_version_file hands the folder
 * over, write_version_file does the work and throw_errno turns a system error into an exception,
 * which the task swallows. A direct caller of write_version_file gets that exception instead.
 */
#include "player/core/components/core_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "foundation/kv/net/http_request.h"
#include "foundation/zcl/stringLite.h"
#include "platform/shared/runtime_check.h"
#include "player/core/services/serializer.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"

namespace {

// The program's own part of the User-Agent text of every HTTP request.
const KV::userAgentPart
    program_user_agent(std::string(core_identity::program_name) + "/" + core_identity::version, 0);

class core_componentversion : public componentversion {
public:
    void get_file_name(zcl::string_base& out) override {
        out.set_bounded(core_identity::component_file_name);
    }
    void get_component_name(zcl::string_base& out) override {
        out.set_bounded(core_identity::component_name);
    }
    void get_component_version(zcl::string_base& out) override { out.set_bounded(core_identity::version); }
    void get_about_message(zcl::string_base& out) override { out.set_bounded(""); }
};

class core_program_version_info : public program_version_info_v2 {
public:
    const char* get_full_version() override { return core_identity::full_version; }
    const char* get_program_name() override { return core_identity::program_name; }
    const char* get_version_text() override { return core_identity::version; }
    void get_version_numbers(uint32_t out[4]) override {
        for (int i = 0; i < 4; ++i)
            out[i] = core_identity::version_numbers[i];
    }
};

// Made at first use and kept for the process.
class program_version_info_factory final : public service_factory_base {
public:
    // Registered under the class of program_version_info, although the object made below
    // implements program_version_info_v2.
    program_version_info_factory() : service_factory_base(program_version_info::class_guid) {}
    void instance_create(service_ptr& out) override {
        static auto* const object = new service_impl_single_t<core_program_version_info>();
        // The object is asked for the class this factory is registered under; a refusal raises an
        // error, so the caller does not go on with an empty pointer.
        if (!object->service_query(out, get_class_guid())) service_forced_cast_failure();
    }
};

class core_exception_bridge_test : public exception_bridge_test {
public:
    void throw_io_data() override { throw tamberlyne_io::exception_io_data(); }
    // The handler is compiled into the core, so when the callback comes from another library, true
    // shows that both sides agree on the exception's type. A callback that returns normally counts
    // as "no".
    bool catches_io_data(exception_bridge_callback& callback) override {
        try {
            callback.run();
        } catch (const tamberlyne_io::exception_io_data&) {
            return true;
        } catch (...) {
            // Anything else is the answer "no", not an error of this test.
            return false;
        }
        return false;
    }
};

service_factory_single_t<core_componentversion> g_core_componentversion;
program_version_info_factory g_program_version_info;
service_factory_single_t<core_exception_bridge_test> g_exception_bridge_test;

[[noreturn]] void throw_errno(const std::string& what) {
    // Saved first, because building the text allocates memory and may change errno.
    const int error = errno;
    const std::string text = what + ": " + std::strerror(error);
    // Codes not listed here, such as ENOSPC on a full disk, end as the plain exception_io.
    if (error == ENOENT) throw tamberlyne_io::exception_io_not_found(text);
    if (error == EACCES || error == EPERM || error == EROFS) throw tamberlyne_io::exception_io_denied(text);
    throw tamberlyne_io::exception_io(text);
}

} // namespace

namespace core_identity {

void write_version_file(const std::string& profile_folder) {
    std::string path = profile_folder;
    // "/p" and "/p/" both lead to "/p/version.txt"; an empty folder leaves a name relative to the
    // working directory.
    if (!path.empty() && path.back() != '/') path += '/';
    path += version_file_name;
    // Lies beside the target because rename cannot cross file systems.
    const std::string temp = path + ".new.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno("Cannot create " + temp);
    const std::size_t size = std::strlen(full_version);
    const ssize_t written = ::write(fd, full_version, size);
    // A short write counts as a failure. The data is flushed before the rename, so a crash cannot
    // leave the final name on contents that never reached the disk.
    const bool ok = written == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw_errno("Cannot write " + path);
    }
}

bool queue_version_file(const std::string& profile_folder) {
    // The folder is captured by copy because the task may run after the caller's string is gone.
    return tlyn::sharedSerializer().addTask([profile_folder] {
        try {
            write_version_file(profile_folder);
        } catch (const std::exception&) {
            // Only informative: a profile on a read-only medium still runs.
        }
    });
}

bool warn_rethrow_bug(const std::function<void(const std::string&)>& print) {
    if (rethrow_keeps_text()) return false;
    print("!!! Wine std::rethrow_exception() bug detected");
    print("!!! Various tamberlyne features will work incorrectly or unreliably");
    print("!!! See: https://bugs.winehq.org/");
    return true;
}

} // namespace core_identity
