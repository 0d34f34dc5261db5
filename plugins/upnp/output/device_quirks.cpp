/*
 * Turns quirk text into a list of blocks and folds the blocks that fit one device into a single
 * map. parseDeviceConfig keeps file order, and deviceConfigFor relies on it: it walks the list
 * from the front, asks matchDeviceConfig about each block and lets later values overwrite earlier
 * ones. getQuirkBool then reads one entry of that map. The functions share no state between calls.
 */
#include "plugins/upnp/output/device_quirks.h"

#include "foundation/kv/exceptions.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/media_type.h"

#include <cstdint>
#include <limits>

namespace KV::UPnP {

namespace {

// NUL is not blank, nor is a byte of 128 or more, whether char is signed or not, so UTF-8 text is
// never trimmed.
bool isBlankByte(char c) {
    return c >= 1 && c <= 32;
}

bool blankLine(const std::string& line) {
    for (char c : line)
        if (!isBlankByte(c)) return false;
    return true;
}

} // namespace

std::vector<deviceConfigBlock> parseDeviceConfig(const std::string& text) {
    std::vector<deviceConfigBlock> config;
    deviceConfigBlock current;
    const auto finish = [&config, &current] {
        // Criteria without a setting are dropped here, so they cannot leak into the next block.
        if (!current.settings.empty()) config.push_back(std::move(current));
        current = deviceConfigBlock();
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (blankLine(line)) {
            finish();
            continue;
        }
        if (line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        // Only the end of the value is trimmed; blanks before it, and in the key, stay
        // significant.
        while (!value.empty() && isBlankByte(value.back()))
            value.pop_back();
        if (key == "manufacturer")
            current.manufacturers.insert(value);
        else if (key == "model")
            current.models.insert(value);
        else if (key == "name")
            current.names.insert(value);
        else
            current.settings[key] = value;
    }
    finish();
    return config;
}

bool matchDeviceConfig(const deviceConfigBlock& block, const deviceInfo& device) {
    const auto fits = [](const std::unordered_set<std::string>& set, const std::string& value) {
        // Values inside one set are alternatives, while the three sets must all fit.
        return set.empty() || set.count(value) != 0;
    };
    return fits(block.manufacturers, device.getField("manufacturer")) &&
           fits(block.models, device.getField("modelName")) &&
           fits(block.names, device.getField("friendlyName"));
}

deviceQuirks deviceConfigFor(const std::vector<deviceConfigBlock>& config, const deviceInfo& device) {
    deviceQuirks quirks;
    for (const deviceConfigBlock& block : config)
        if (matchDeviceConfig(block, device))
            for (const auto& [key, value] : block.settings)
                quirks[key] = value;
    return quirks;
}

bool getQuirkBool(const deviceQuirks& quirks, const std::string& key, bool fallback) {
    const auto found = quirks.find(key);
    if (found == quirks.end()) return fallback;
    const std::string& value = found->second;
    bool digits = !value.empty();
    for (char c : value)
        if (c < '0' || c > '9') digits = false;
    if (digits) {
        uint64_t number = 0;
        for (char c : value) {
            const unsigned digit = unsigned(c - '0');
            // Tests before multiplying, since unsigned arithmetic would wrap: with
            // 1844674407370955161 read so far, a next digit 5 still fits and 6 throws.
            if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) throw KV::overflow();
            number = number * 10 + digit;
        }
        return number != 0;
    }
    return KV::equalNoCaseASCII(value, "yes") || KV::equalNoCaseASCII(value, "true");
}

} // namespace KV::UPnP
