#include "plugins/video/input/redirect.h"

#include <mutex>
#include <string_view>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/tasks/analysis.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/service/exceptions.h"

namespace zu::input {

using util::log::Logger;
using util::log::Severity;

std::string RedirectedPath(const std::string& path) {
    util::Url url;
    url.Parse(path);
    if (!url.valid()) {
        Logger(Severity::warning) << "redirect: unexpected path given: " << path;
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    url.SetScheme("zu+" + url.scheme());
    url.AppendQuery(kFromRedirect, false);
    return url.ToString();
}

bool Redirect::is_our_content_type(const char*) {
    return false;
}

bool Redirect::is_our_path(const char* path, const char*) {
    const std::string_view text = path ? path : "";
    if (!text.starts_with("http://") && !text.starts_with("https://")) return false;
    auto analysis = std_api_get<sa::SiteAnalysis>();
    // The canonical form the feed test writes back is not wanted here.
    std::string feed = path;
    if (analysis->CanonicalFeedUrl(feed)) {
        Logger(Severity::debug) << "redirect: recognized supported feed in " << path;
        return true;
    }
    if (analysis->IsPageUrl(path)) {
        Logger(Severity::debug) << "redirect: recognized supported page in " << path;
        return true;
    }
    return false;
}

void Redirect::open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr, const char* path,
                                 abort_callback& abort) {
    input_entry::g_open_for_decoding(out, file_ptr(), RedirectedPath(path).c_str(), abort);
}

void Redirect::open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr, const char* path,
                                  abort_callback& abort) {
    input_entry::g_open_for_info_read(out, file_ptr(), RedirectedPath(path).c_str(), abort);
}

void Redirect::open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*, abort_callback&) {
    throw tamberlyne_io::exception_io_denied_readonly("File is read-only");
}

void Redirect::get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&, abort_callback&) {}

uint32_t Redirect::get_flags() {
    return input_entry_flags::redirect;
}

GUID Redirect::get_guid() {
    return guid;
}

const char* Redirect::get_name() {
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] { name = std::string(GetComponentName()) + " (" + util::Tr(627, "Redirect") + ")"; });
    return name.c_str();
}

GUID Redirect::get_preferences_guid() {
    return zcl::guid_null;
}

bool Redirect::is_low_merit() {
    return false;
}

namespace {
service_factory_single_t<Redirect, input_entry> g_redirect;
} // namespace

} // namespace zu::input
