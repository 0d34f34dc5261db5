// The exchange with the component update service and the troubleshooter,
// and the package cache.
#include "player/shell/components/updates/component_updates.h"

#include <link.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/format.h"
#include "platform/system/crypto_library.h"
#include "player/core/system/web_services.h"
#include "player/shell/components/updates/service_settings.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/http_reply.h"
#include "sdk/net/http_client.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/md5_hasher.h"

namespace tlyn_shell {

namespace {

constexpr std::size_t read_size = 256;
constexpr std::size_t package_block = 262144;
constexpr int64_t seven_days_seconds = 7 * 24 * 3600;

std::string hex_of(const unsigned char* bytes, std::size_t count, bool upper) {
    static const char lower_digits[] = "0123456789abcdef", upper_digits[] = "0123456789ABCDEF";
    const char* digits = upper ? upper_digits : lower_digits;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool equal_ascii_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string base64_text(const std::string& encoded) {
    zcl::mem_block bytes = zcl::base64_decode(encoded.c_str());
    return std::string(bytes.as<const char>(), bytes.size);
}

// A running SHA-1 over OpenSSL.
class sha1_digest {
public:
    sha1_digest() {
        const platform::crypto_api* crypto = platform::crypto_library();
        if (crypto == nullptr) throw tamberlyne_io::exception_io(platform::crypto_library_error());
        m_crypto = crypto;
        m_context.reset(crypto->EVP_MD_CTX_new());
        if (!m_context || crypto->EVP_DigestInit_ex(m_context.get(), crypto->EVP_sha1(), nullptr) != 1)
            throw tamberlyne_io::exception_io("SHA-1 is not available");
    }
    void add(const void* data, std::size_t size) {
        if (m_crypto->EVP_DigestUpdate(m_context.get(), data, size) != 1)
            throw tamberlyne_io::exception_io("SHA-1 failed");
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (m_crypto->EVP_DigestFinal_ex(m_context.get(), digest, &size) != 1)
            throw tamberlyne_io::exception_io("SHA-1 failed");
        return hex_of(digest, size, false);
    }

private:
    struct context_free {
        void operator()(EVP_MD_CTX* p) const { platform::crypto_library()->EVP_MD_CTX_free(p); }
    };
    const platform::crypto_api* m_crypto = nullptr;
    std::unique_ptr<EVP_MD_CTX, context_free> m_context;
};

void add_field(tamberlyne_io::http_request_post& form, const char* name, const std::string& value) {
    form.add_form_field(name, value.data(), value.size(), nullptr, nullptr);
}

// Runs a signed POST of the fields after "challenge" to address and returns
// the body once its signature holds.
struct signed_exchange {
    std::string challenge = new_request_challenge();
    service_ptr_t<tamberlyne_io::http_request_post> form;

    signed_exchange() {
        service_ptr request = service_get_checked<tamberlyne_io::http_client>()->create_request("POST");
        if (!request->service_query_t(form)) throw tamberlyne_io::exception_io("forced cast failure");
        add_field(*form, "challenge", challenge);
    }
    std::string run(const std::string& address, std::size_t limit, tamberlyne_io::abort_callback& abort) {
        tamberlyne_io::file_ptr reply = form->perform(address.c_str(), abort);
        service_ptr_t<tamberlyne_io::http_reply> headers;
        if (!reply->service_query_t(headers)) throw tamberlyne_io::exception_io("forced cast failure");
        const std::string body = read_reply_body(*reply, limit, abort);
        check_reply_signature(*reply, body, challenge);
        return body;
    }
};

void add_identity_fields(tamberlyne_io::http_request_post& form) {
    add_field(form, "appversion", service_get_checked<program_version_info>()->get_full_version());
    add_field(form, "arch", "x64");
}

// One offer line split at its tabs.
struct offer_line {
    std::vector<std::string> fields;
    bool has_package() const {
        return fields[3] != obsolete_version && fields.size() == 10 && !fields[9].empty();
    }
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

void print_update_line(const std::string& install_name, const std::string& what) {
    console_broadcast(("Component update " + install_name + " " + what).c_str());
}

// Whether package_path already holds the package of digest sha1. A cached
// file that cannot be read fails the whole check.
bool cached_package_ok(const std::string& package_path, const std::string& sha1) {
    struct stat info {};
    return ::stat(package_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           equal_ascii_nocase(package_file_sha1(package_path), sha1);
}

} // namespace

void download_component_package(const std::string& package_path, const std::string& sha1,
                                const std::string& address, tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::file_ptr source =
        tamberlyne_io::filesystem::g_open(address.c_str(), tamberlyne_io::open_mode_read, abort);
    const tamberlyne_io::t_filesize size = source->get_size(abort);
    if (size == tamberlyne_io::filesize_invalid) throw tamberlyne_io::exception_io_no_length();
    if (size > max_component_package_size) throw tamberlyne_io::exception_io_data("The package is too large");
    std::ofstream out(package_path, std::ios::binary | std::ios::trunc);
    if (!out) throw tamberlyne_io::exception_io("Cannot write " + package_path);
    sha1_digest digest;
    std::vector<char> block(package_block);
    std::size_t total = 0;
    for (;;) {
        const std::size_t got = source->read(block.data(), block.size(), abort);
        if (got == 0) break;
        total += got;
        // A server that sends more than it announced gets no further.
        if (total > max_component_package_size)
            throw tamberlyne_io::exception_io_data("The package is too large");
        digest.add(block.data(), got);
        out.write(block.data(), static_cast<std::streamsize>(got));
        if (!out) throw tamberlyne_io::exception_io("Cannot write " + package_path);
    }
    out.close();
    if (!out) throw tamberlyne_io::exception_io("Cannot write " + package_path);
    if (!equal_ascii_nocase(digest.hex(), sha1)) throw tamberlyne_io::exception_io_data("Download corrupted");
}

update_skip_key make_update_skip_key(const component_update_entry& entry) {
    const std::string text = entry.install_name + "\n" + entry.display_name + "\n" + entry.new_version;
    return service_get_checked<md5_hasher>()->process_single(text.data(), text.size());
}

std::string new_request_challenge() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw tamberlyne_io::exception_io("No random numbers are available");
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = hex_of(bytes, sizeof bytes, true);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

std::string kernel_version_text() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    unsigned numbers[3] = {0, 0, 0};
    std::sscanf(names.release, "%u.%u.%u", &numbers[0], &numbers[1], &numbers[2]);
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::string build_fingerprint_text() {
    std::string fingerprint(16, '0');
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            // The first object listed is the program itself.
            auto* out = static_cast<std::string*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_NOTE) continue;
                const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
                const unsigned char* end = at + header.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const unsigned char* name = at + sizeof(ElfW(Nhdr));
                    const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                        std::memcmp(name, "GNU", 4) == 0 && note->n_descsz >= 8 && desc + 8 <= end) {
                        *out = hex_of(desc, 8, true);
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &fingerprint);
    return fingerprint;
}

std::string service_address(const std::string& host, const std::string& path) {
    return "https://" + host + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

std::string read_reply_body(tamberlyne_io::file& reply, std::size_t limit,
                            tamberlyne_io::abort_callback& abort) {
    std::string body;
    char buffer[read_size];
    for (;;) {
        const std::size_t got = reply.read(buffer, sizeof buffer, abort);
        body.append(buffer, ::strnlen(buffer, got));
        if (body.size() > limit) throw exception_invalid_response();
        if (got < sizeof buffer) return body;
    }
}

void check_reply_signature(tamberlyne_io::file& reply, const std::string& body,
                           const std::string& challenge) {
    service_ptr_t<tamberlyne_io::http_reply> headers;
    zcl::stringLite header;
    if (!reply.service_query_t(headers) || !headers->find_header(signature_header, header))
        throw exception_invalid_response();
    const zcl::mem_block signature = zcl::base64_decode(header.c_str());
    const std::string signed_text = body + challenge;
    if (!tlyn_core::verify_reply_signature(signed_text.data(), signed_text.size(), signature.ptr,
                                           signature.size))
        throw tamberlyne_io::exception_io_data(signature_mismatch_text);
}

std::string component_package_cache_folder() {
    std::string profile = core_api::get_profile_path();
    if (profile.empty() || profile.back() != '/') profile += '/';
    return profile + "component-updates";
}

std::vector<component_update_entry> post_component_update_request(const std::string& components,
                                                                  const update_skip_set& skipped,
                                                                  const std::string& cache_folder,
                                                                  tamberlyne_io::abort_callback& abort) {
    if (components.empty()) return {};
    const std::string host = tlyn_core::web_service_host();
    if (host.empty()) throw tamberlyne_io::exception_io("No web service host is set (core.webServices.host)");

    signed_exchange exchange;
    add_field(*exchange.form, "components", components);
    add_field(*exchange.form, "revision", "5");
    add_identity_fields(*exchange.form);
    if (const std::string winver = kernel_version_text(); !winver.empty())
        add_field(*exchange.form, "winver", winver);
    add_field(*exchange.form, "fingerprint", build_fingerprint_text());
    add_field(*exchange.form, "max_download", std::to_string(max_component_package_size));
    const std::string body =
        exchange.run(service_address(host, "/update-components"), max_update_reply_size, abort);

    // Every line is checked before any package is fetched, so that an invalid
    // reply leaves nothing behind in the cache.
    std::vector<offer_line> checked;
    const std::vector<std::string> lines = split(body, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // The text after the last line feed is taken whole.
        if (i + 1 < lines.size() && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            console_broadcast(("Component update: " + line.substr(1)).c_str());
            continue;
        }
        offer_line offer{split(line, '\t')};
        if (offer.fields.size() != 8 && offer.fields.size() != 10) throw exception_invalid_response();
        if (offer.has_package()) {
            const std::string& sha1 = offer.fields[8];
            if (sha1.empty() || !std::all_of(sha1.begin(), sha1.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                }))
                throw exception_invalid_response();
        }
        checked.push_back(std::move(offer));
    }

    std::vector<component_update_entry> entries;
    bool folder_made = false;
    for (const offer_line& offer : checked) {
        const std::vector<std::string>& f = offer.fields;
        component_update_entry entry{
            f[0], f[1], f[2], f[3], f[4], {}, service_address(host, f[5]), f[6], base64_text(f[7])};
        if (skipped.count(make_update_skip_key(entry))) {
            print_update_line(entry.install_name, "disabled by the user's setting");
            continue;
        }
        if (offer.has_package()) {
            if (!folder_made) {
                std::error_code error;
                std::filesystem::create_directories(cache_folder, error);
                if (error)
                    throw tamberlyne_io::exception_io("Cannot create " + cache_folder + ": " +
                                                      error.message());
                folder_made = true;
            }
            const std::string package_path = cache_folder + "/" + f[8] + ".zip";
            if (cached_package_ok(package_path, f[8])) {
                entry.package_path = package_path;
                entries.push_back(std::move(entry));
                continue;
            }
            try {
                download_component_package(package_path, f[8], service_address(host, f[9]), abort);
            } catch (const tamberlyne_io::exception_aborted&) {
                throw;
            } catch (const std::exception& e) {
                print_update_line(entry.install_name, std::string("failed: ") + e.what());
                ::unlink(package_path.c_str());
                continue;
            }
            entry.package_path = package_path;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string package_file_sha1(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tamberlyne_io::exception_io("Cannot read " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw tamberlyne_io::exception_io_no_length();
    if (static_cast<uint64_t>(size) > max_component_package_size)
        throw tamberlyne_io::exception_io_data("The package is too large");
    in.seekg(0);
    sha1_digest digest;
    std::vector<char> block(package_block);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0) digest.add(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw tamberlyne_io::exception_io("Cannot read " + path);
    return digest.hex();
}

void clean_component_package_cache(const std::string& cache_folder) {
    std::error_code error;
    const int64_t oldest = static_cast<int64_t>(std::time(nullptr)) - seven_days_seconds;
    for (std::filesystem::directory_iterator it(cache_folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (static_cast<int64_t>(info.st_mtime) < oldest) ::unlink(path.c_str());
    }
}

std::string post_troubleshooter_request(const std::string& report, tamberlyne_io::abort_callback& abort) {
    const std::string address = troubleshooter_service_address();
    if (address.empty())
        throw tamberlyne_io::exception_io(
            "No troubleshooter address is set (core.webServices.troubleshooter)");
    std::string help_site = help_site_address();
    while (!help_site.empty() && help_site.back() == '/')
        help_site.pop_back();
    if (help_site.empty())
        throw tamberlyne_io::exception_io("No help site is set (core.webServices.helpSite)");

    signed_exchange exchange;
    add_field(*exchange.form, "components", report);
    add_field(*exchange.form, "revision", "2");
    add_identity_fields(*exchange.form);
    add_field(*exchange.form, "fingerprint", build_fingerprint_text());
    const std::string body = exchange.run(address, max_troubleshooter_reply_size, abort);
    if (body.compare(0, help_site.size() + 1, help_site + "/") != 0) throw exception_invalid_response();
    return body;
}

} // namespace tlyn_shell
