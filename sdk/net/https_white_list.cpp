/*
 * Decides whether a host is exempt from certificate checking by cutting a configured list into
 * words and comparing each with the host. https_certificate_unchecked fetches the list text anew
 * and passes it to domain_list_contains, while url_host separately extracts a host from a URL,
 * without port or brackets. No state is kept between calls.
 */
#include "sdk/net/https_white_list.h"

#include "foundation/zcl/utf8.h"
#include "sdk/config/config_store.h"

namespace tamberlyne_io {

bool domain_list_contains(std::string_view list, std::string_view host) {
    std::size_t start = 0;
    // The index runs one past the last character so that the final word, which has no separator
    // after it, is compared too: in "a.com,b.com" the words end at 5 and 11.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        const bool end = i == list.size();
        if (!end && list[i] != '\0' && list[i] != ' ' && list[i] != ',' && list[i] != ';') continue;
        // Adjacent separators give an empty word, which is skipped, so an empty host matches
        // nothing.
        if (i > start &&
            zcl::equals_nocase_ascii_counted(list.data() + start, i - start, host.data(), host.size()))
            return true;
        start = i + 1;
    }
    return false;
}

bool https_certificate_unchecked(const std::string& host) {
    const std::string list =
        tlyn::configStore::get()->getConfigStringText(https_white_list_key, https_white_list_default);
    return domain_list_contains(list, host);
}

std::string url_host(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last '@' counts, so a user name or password that itself contains '@' is dropped whole.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        return std::string(authority.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

} // namespace tamberlyne_io
