/*
 * Loads each component's saved data from a digest-checked file and writes back the data that
 * changed. Reading checks the file's header and digest, then hands the data to the component and
 * keeps the digest in its record. Writing collects the component's output in memory, compares its
 * digest with the kept one and replaces the file only when they differ. So the digest in the
 * record links the two directions and has to follow what is on disk. The service object at the end
 * runs this work on the program's loaded components and does nothing when the profile path is
 * empty.
 */
#include "player/core/config/legacy_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/zcl/digests/md5.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "player/core/components/component_exceptions.h"
#include "sdk/config/config_io.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace legacy_config {

namespace {

using namespace tamberlyne_io;

// Mixed into every digest so that a digest of bare data from elsewhere never
// passes for one of ours.
constexpr uint8_t kDigestPrefix[16] = {0x5A, 0x17, 0xC3, 0x0E, 0x9B, 0x42, 0x6D, 0xF1,
                                       0x28, 0x84, 0x3C, 0xA7, 0x11, 0xE9, 0x70, 0x5D};
// 16 signature bytes, 16 digest bytes and 4 length bytes; the data starts at this offset.
constexpr std::size_t kHeaderSize = 36;

// Components renamed since: their old files are read into the new name.
constexpr std::pair<const char*, const char*> kFormerNames[] = {{"tam_tagscrub", "Core"},
                                                                {"tam_grouplist", "tam_ui_std"}};

// Collects a component's output in memory, so that its digest can be compared before any file is
// touched.
class memory_writer final : public stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, abort_callback& abort) override {
        throw_exception_aborted(abort);
        const auto* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + bytes);
    }
    std::vector<uint8_t> data;
};

// Takes the error as an argument because callers save errno before close or unlink can change it.
// The exception type matters: read_all passes over exception_io_not_found silently but reports
// other failures.
[[noreturn]] void throw_errno(const std::string& what, int error) {
    const std::string text = what + ": " + std::strerror(error);
    if (error == ENOENT) throw exception_io_not_found(text);
    if (error == EACCES || error == EPERM || error == EROFS) throw exception_io_denied(text);
    if (error == EEXIST) throw exception_io_already_exists(text);
    throw exception_io(text);
}

std::string config_folder(const options& opt) {
    std::string folder = opt.profile_folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "configuration";
}

// stat follows links, so a link to a regular file counts. A path that cannot be examined counts as
// absent, as does a directory.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that is already gone counts as deleted, so write_all can call this for a component that
// never had one.
void remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno("Cannot delete " + path, errno);
}

void read_into(const std::string& path, loaded_component& component) {
    digest stored;
    const std::vector<uint8_t> data = read_file(path, &stored);
    // Set before the component parses the data, so it stays even if read_config throws. When
    // read_file throws, the earlier digest is kept.
    component.config_digest = stored;
    memory_stream_reader reader(data.data(), data.size());
    component.client->read_config(&reader, g_abort_dummy);
}

void print(const options& opt, const std::string& line) {
    if (opt.console) opt.console(line);
}

void delete_cfg_files_in(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOENT) return;
        throw_errno("Cannot list " + folder, errno);
    }
    // The names are gathered and the folder closed first, so that no deletion happens during the
    // listing and an exception from remove_file leaves no open handle.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (file_exists(path) && zcl::wildcard_match(name.c_str(), "*.cfg", false)) remove_file(path);
    }
}

} // namespace

std::string file_name_of(const std::string& component_name) {
    // The size test comes first, so the four-character comparison never reaches past a shorter
    // name. The name's own case is kept: "TAM_x" gives "TAM_x.so.cfg".
    const bool prefixed =
        component_name.size() >= 4 && zcl::equals_nocase_ascii_counted(component_name.c_str(), 4, "tam_", 4);
    return component_name + (prefixed ? ".so" : "") + ".cfg";
}

digest digest_of(const void* data, std::size_t size) {
    zcl::md5_hash hash;
    hash.update(kDigestPrefix, sizeof(kDigestPrefix));
    hash.update(data, size);
    return hash.finish();
}

std::vector<uint8_t> read_file(const std::string& path, digest* stored) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("Cannot open " + path, errno);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw_errno("Cannot read " + path, error);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (bytes.size() < 21) throw exception_io_data();
    if (std::memcmp(bytes.data(), signature, sizeof(signature)) != 0) throw exception_io_data();
    // The digest at offset 16 and the length at offset 32 may be read only once the whole header
    // is known to be there.
    if (bytes.size() < kHeaderSize) throw exception_io_data();
    digest expected;
    std::memcpy(expected.data(), bytes.data() + 16, 16);
    // Lowest byte first: 2C 01 00 00 gives 44 + 256 = 300.
    const uint32_t length = static_cast<uint32_t>(bytes[32]) | static_cast<uint32_t>(bytes[33]) << 8 |
                            static_cast<uint32_t>(bytes[34]) << 16 | static_cast<uint32_t>(bytes[35]) << 24;
    // The subtraction cannot wrap, since the size is at least 36 here. A 40-byte file holds 4
    // bytes after the header: a length of 5 is refused, while a length of 3 leaves one byte
    // ignored.
    if (bytes.size() - kHeaderSize < length) throw exception_io_data();
    std::vector<uint8_t> data(bytes.begin() + kHeaderSize, bytes.begin() + kHeaderSize + length);
    if (digest_of(data.data(), data.size()) != expected) throw exception_io_data("Bad configuration file");
    // Reached only after every check has passed, so a throw leaves the caller's digest as it was.
    if (stored) *stored = expected;
    return data;
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    // The length field has 32 bits; a larger size would be cut when stored.
    if (data.size() > UINT32_MAX) throw zcl::exception_overflow();
    std::vector<uint8_t> bytes(signature, signature + sizeof(signature));
    const digest d = digest_of(data.data(), data.size());
    bytes.insert(bytes.end(), d.begin(), d.end());
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());

    // The old file is replaced only after the new one is complete on disk.
    const std::string temp = path + ".new.tmp";
    // The temporary file lies in the same folder, so the rename below stays within one file system
    // and swaps the files in one step.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno("Cannot create " + temp, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the data, so the loop goes on from the bytes already done;
        // an interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw_errno("Cannot write " + temp, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw_errno("Cannot write " + temp, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw_errno("Cannot replace " + path, error);
    }
}

void read_all(loaded_components& components, const options& opt) {
    uCallStackTracker label("cfg file read");
    // Settings that components change while reading are written together.
    service_ptr scope;
    service_ptr_t<tlyn::configStore> store;
    // The configuration store's write pass needs the other side of this scope's lock before it
    // collects changed names. It therefore waits until the scope is released on return, also when
    // an exception ends the reading.
    if (std_api_try_get(store)) scope = store->acquireTransactionScope();

    const std::string folder = config_folder(opt);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

    for (auto& [name, component] : components) {
        const std::string path = folder + "/" + file_name_of(name);
        if (!file_exists(path)) continue;
        // Only the retry choice goes round again; every other path leaves by a break or a throw.
        // The two specific handlers must stand before the general one, or a corrupted file would
        // become a question and a file that vanished after the test above would be reported.
        for (;;) {
            try {
                read_into(path, component);
            } catch (const exception_io_file_corrupted&) {
                throw exception_configdamaged();
            } catch (const exception_io_not_found&) {
            } catch (const std::exception& e) {
                if (opt.quiet_mode) break;
                const std::string text = std::string("Error reading configuration file (") + e.what() + ").";
                print(opt, text);
                if (!opt.read_error_question) break;
                const read_error_choice choice = opt.read_error_question(
                    text + "\nIf you choose Ignore, your last changes to the configuration will be lost.");
                if (choice == read_error_choice::abort) throw exception_shutdownrequest();
                if (choice == read_error_choice::retry) continue;
            }
            break;
        }
    }

    // Runs after the loop above, so a successor has read its own file before it receives the older
    // data.
    for (const auto& [former, current] : kFormerNames) {
        // A component still loaded under the former name keeps its file.
        if (components.find(former) != nullptr) continue;
        loaded_component* successor = components.find(current);
        if (!successor) continue;
        // Files from a profile of the Windows build carry the ".dll" form.
        for (const std::string& file : {file_name_of(former), std::string(former) + ".dll.cfg"}) {
            const std::string path = folder + "/" + file;
            if (!file_exists(path)) continue;
            try {
                // The successor's own digest stays: its file is another one.
                const std::vector<uint8_t> data = read_file(path);
                memory_stream_reader reader(data.data(), data.size());
                successor->client->read_config(&reader, g_abort_dummy);
                // Deleted only once the successor has accepted the data. After a failure the file
                // stays, and the next start tries it again.
                remove_file(path);
            } catch (const std::exception& e) {
                print(opt, std::string("Cannot import ") + path + ": " + e.what());
            }
        }
    }
}

void write_all(loaded_components& components, const options& opt) {
    const std::string folder = config_folder(opt);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw_errno("Cannot create " + folder, errno);
    for (auto& [name, component] : components) {
        memory_writer writer;
        component.client->write_config(&writer, g_abort_dummy);
        const digest d = digest_of(writer.data.data(), writer.data.size());
        if (d == component.config_digest) continue;
        const std::string path = folder + "/" + file_name_of(name);
        // Three zero bytes count as empty and remove the file; five zero bytes are written like
        // other data.
        const bool empty = writer.data.empty() ||
                           (writer.data.size() < 5 && std::all_of(writer.data.begin(), writer.data.end(),
                                                                  [](uint8_t b) { return b == 0; }));
        if (empty)
            remove_file(path);
        else
            write_file(path, writer.data);
        // Updated only after the file work succeeded. If that throws, the old digest stays, the
        // next call tries this component again, and the components after it are not reached in
        // this call.
        component.config_digest = d;
    }
}

void reset_all(const options& opt) {
    std::string profile = opt.profile_folder;
    // "/a/b//" becomes "/a/b", while a lone "/" is kept.
    while (profile.size() > 1 && profile.back() == '/')
        profile.pop_back();
    delete_cfg_files_in(profile);
    delete_cfg_files_in(config_folder(opt));
}

} // namespace legacy_config

namespace {

// Sets no read_error_question, so read_all prints a failed read and goes on without that file. The
// console is always set, which lets the handlers below call it untested.
legacy_config::options program_options() {
    legacy_config::options opt;
    opt.profile_folder = core_api::get_profile_path();
    opt.quiet_mode = core_api::is_quiet_mode();
    opt.console = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    return opt;
}

// The core's configuration I/O service: the file work for every loaded
// component. The profile is always local here, so the file system argument
// names nothing the files need.
class core_config_io : public config_io_service_v3 {
public:
    // Exceptions pass to the caller here, among them the one for a damaged configuration; the two
    // write methods below catch theirs and print them.
    void read() override {
        const legacy_config::options opt = program_options();
        if (opt.profile_folder.empty()) return;
        legacy_config::read_all(component_records::program().loaded, opt);
    }
    void reset_to(tamberlyne_io::filesystem*) override {
        const legacy_config::options opt = program_options();
        if (!opt.profile_folder.empty()) legacy_config::reset_all(opt);
    }
    void write_to(tamberlyne_io::filesystem*) override {
        uCallStackTracker label("cfg file write");
        const legacy_config::options opt = program_options();
        if (opt.profile_folder.empty()) return;
        try {
            legacy_config::write_all(component_records::program().loaded, opt);
        } catch (const std::exception& e) {
            opt.console(std::string("Main configuration rewrite failed: ") + e.what());
        }
    }
    // Does the same work as write_to; only the call-stack label and the failure text differ.
    void quicksave_to(tamberlyne_io::filesystem*) override {
        uCallStackTracker label("cfg file quick save");
        const legacy_config::options opt = program_options();
        if (opt.profile_folder.empty()) return;
        try {
            legacy_config::write_all(component_records::program().loaded, opt);
        } catch (const std::exception& e) {
            opt.console(std::string("Configuration file quick save failed: ") + e.what());
        }
    }
};

service_factory_single_t<core_config_io, config_io_service> g_core_config_io;

} // namespace
