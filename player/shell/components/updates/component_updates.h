// The component update service: one signed form POST listing the
// user-installed components, a reply of one offer per line, and the offered
// packages fetched into the profile's package cache and checked against the
// SHA-1 digests of the signed reply.
//
// The request and its signature scheme are shared with the online
// troubleshooter: a fresh challenge per request, and a reply valid only when
// the service's key signed the body followed by that challenge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sdk/filesystem/file.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

namespace tlyn_shell {

TLYN_DECLARE_EXCEPTION(exception_invalid_response, tamberlyne_io::exception_io_data, "invalid response");

// The largest package taken, also announced to the service.
inline constexpr std::size_t max_component_package_size = 67108864;
// Reply bodies are refused beyond these sizes before any signature check.
inline constexpr std::size_t max_update_reply_size = 1 << 20;
inline constexpr std::size_t max_troubleshooter_reply_size = 65536;

inline constexpr const char* signature_header = "x-tamberlyne-signature";
inline constexpr const char* signature_mismatch_text = "Signature mismatch";
inline constexpr const char* obsolete_version = "OBSOLETE";

struct component_update_entry {
    std::string install_name;
    std::string display_name;
    std::string installed_version;
    std::string new_version; // obsolete_version: the component should go
    std::string release_date;
    std::string package_path; // the verified package; empty when none is offered
    std::string info_url;     // a full address
    std::string author;
    std::string release_notes; // decoded
};

// MD5 of install_name "\n" display_name "\n" new_version: how a version the
// user skipped is remembered.
using update_skip_key = std::array<uint8_t, 16>;
using update_skip_set = std::set<update_skip_key>;
update_skip_key make_update_skip_key(const component_update_entry& entry);

// ---- What every request carries ----

// A random GUID as 36 upper-case characters without braces.
std::string new_request_challenge();
// The running kernel's release as its first three numbers ("6.1.0").
std::string kernel_version_text();
// The first 8 bytes of the program's GNU build ID as 16 upper-case hex
// digits; all zeros when the program has none.
std::string build_fingerprint_text();
// "https://" host, "/" unless path starts with one, and path.
std::string service_address(const std::string& host, const std::string& path);

// The reply's body read in 256-byte reads until a short one, each read's
// text ending at a NUL. More than limit bytes: exception_invalid_response.
std::string read_reply_body(tamberlyne_io::file& reply, std::size_t limit,
                            tamberlyne_io::abort_callback& abort);
// Checks the reply's signature header over body followed by challenge: no
// header is exception_invalid_response, a wrong signature exception_io_data
// with signature_mismatch_text. Throws what the key check throws.
void check_reply_signature(tamberlyne_io::file& reply, const std::string& body, const std::string& challenge);

// ---- The update check ----

// "<profile>/component-updates".
std::string component_package_cache_folder();

// Asks the service for offers for the components text and returns the kept
// offers in reply order, each package downloaded into cache_folder and
// verified. An empty text returns nothing without a request. A reply that is
// not signed for this request, a line without 8 or 10 fields or a digest with
// other than ASCII letters and digits fails the whole check before anything
// is downloaded; a package that cannot be fetched or fails its digest drops
// that offer alone (console line, its file deleted). Offers whose skip key is
// in skipped are dropped with a console line. Worker thread; blocks.
std::vector<component_update_entry> post_component_update_request(const std::string& components,
                                                                  const update_skip_set& skipped,
                                                                  const std::string& cache_folder,
                                                                  tamberlyne_io::abort_callback& abort);

// Downloads the package at address into package_path in 256 KiB blocks and
// checks its SHA-1 against sha1; throws when it cannot be fetched or written,
// is larger than the package limit or fails its digest. Blocks.
void download_component_package(const std::string& package_path, const std::string& sha1,
                                const std::string& address, tamberlyne_io::abort_callback& abort);

// The SHA-1 of a file as 40 lower-case hex digits, read in 256 KiB blocks.
// Larger than the package limit: exception_io_data.
std::string package_file_sha1(const std::string& path);

// Deletes the files (not folders) of cache_folder last written more than
// seven days before now; every failure is ignored.
void clean_component_package_cache(const std::string& cache_folder);

// ---- The online troubleshooter ----

// Sends the components report to the troubleshooter service and returns the
// help page of the signed reply, which must lie on the help site. Failures
// throw with the text to show. Worker thread; blocks.
std::string post_troubleshooter_request(const std::string& report, tamberlyne_io::abort_callback& abort);

} // namespace tlyn_shell
