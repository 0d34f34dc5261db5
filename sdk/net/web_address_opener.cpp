// Opening a web address the user set, with the one refusal rule every such
// setting shares: only https:// goes to the browser.
#include "sdk/net/web_address_opener.h"

#include <string>

#include "foundation/zcl/utf8.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"

void open_https_address_setting(const char* label, const char* what, const char* key, const char* address) {
    const std::string prefix = std::string(label) + ": ";
    if (!address || !*address) {
        const std::string line = prefix + "no " + what + " address is set (advanced setting " + key + ")";
        console_broadcast(line.c_str());
        return;
    }
    if (!zcl::utf8_prefix_nocase(address, "https://")) {
        console_broadcast_labelled((prefix + "not opening an address that is not https://").c_str(), address);
        return;
    }
    service_ptr_t<web_address_opener> opener;
    if (!std_api_try_get(opener)) {
        console_broadcast((prefix + "no web-address opener is available").c_str());
        return;
    }
    opener->open(core_api::get_main_window(), address);
}
