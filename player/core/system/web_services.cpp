// The web-service settings and the signature check of the services' replies.
#include "player/core/system/web_services.h"

#include <string>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "platform/shared/signature_check.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/console.h"

namespace tlyn_core {

namespace {

// Like the four settings below, this defaults to an empty string, so a setting never filled in and
// one cleared by the user look the same to callers, who test with empty().
advconfig_string_factory g_service_host("Web service host (host or host:port)", "core.webServices.host",
                                        guid_setting_service_host, advconfig_branch_general, 0.0, "");
advconfig_string_factory g_download_page("Program download page (https)", "core.webServices.downloadPage",
                                         guid_setting_download_page, advconfig_branch_general, 0.0, "");
advconfig_string_factory g_crash_help_page("Crash help page (https)", "core.crashReport.helpPage",
                                           guid_setting_crash_help_page, advconfig_branch_general, 0.0, "");
advconfig_string_factory g_crash_upload("Crash report upload address (https)",
                                        "core.crashReport.uploadAddress", guid_setting_crash_upload_address,
                                        advconfig_branch_general, 0.0, "");
advconfig_string_factory g_public_key("Web service public key (PEM)", "core.webServices.publicKey",
                                      guid_setting_reply_public_key, advconfig_branch_general, 0.0, "");

// Reads the setting on each call and caches nothing, so an edited value is used from the next call
// on. The result is a std::string of its own because the local buffer behind c_str() ends with
// this function.
std::string value_of(advconfig_string_factory& setting) {
    zcl::stringLite value;
    setting.get_static_instance().get_state(value);
    return value.c_str();
}

} // namespace

std::string web_service_host() {
    return value_of(g_service_host);
}
std::string download_page_address() {
    return value_of(g_download_page);
}
std::string crash_help_page_address() {
    return value_of(g_crash_help_page);
}
std::string crash_upload_address() {
    return value_of(g_crash_upload);
}
std::string reply_public_key() {
    return value_of(g_public_key);
}

// Callers have two kinds of failure to handle: false means the reply is not accepted, while an
// exception means the check could not be carried out.
bool verify_reply_signature(const void* data, std::size_t data_size, const void* signature,
                            std::size_t signature_size) {
    const std::string key = reply_public_key();
    // Returning here keeps an unset key an ordinary rejection. Passed on, the empty text would
    // have to be parsed as a PEM key.
    if (key.empty()) return false;
    // Both are handed to the check to receive error details, and are used only on the
    // library_error path after the switch.
    int code = 0;
    std::string text;
    switch (uVerifySignatureSha1(key, data, data_size, signature, signature_size, code, text)) {
    case signature_check_result::valid:
        return true;
    case signature_check_result::invalid:
        return false;
    case signature_check_result::weak_key:
        // A weak key gets a console line because the plain false returned would look the same as a
        // bad signature. The limit is printed from signature_minimum_key_bits, so the message
        // follows that constant.
        console_broadcast(
            ("The key in the setting \"Web service public key (PEM)\" (core.webServices.publicKey) "
             "has fewer than " +
             std::to_string(signature_minimum_key_bits) + " bits; no reply signed with it is accepted")
                .c_str());
        return false;
    case signature_check_result::library_error:
        // The one case that leaves the switch without returning; it goes on to the logging and the
        // throw below.
        break;
    }
    // The text is logged before the throw because the exception is built from the numeric code
    // alone.
    console_broadcast_labelled("Signature check failed", text.c_str());
    throw exception_win32(code);
}

} // namespace tlyn_core
