// Reading the driver list file and creating drivers from their modules.
#include "asio-host/driver_list.h"

#include "asio-host/command_error.h"
#include "asio-host/drivers/builtin.h"
#include "foundation/kv/exceptions.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>

namespace asiohost {
namespace {

// Turns the driver list file and the built-in entry into driverEntry records, and an entry into a
// live driver. listDrivers reads the file again on each call, so openDriver works from its present
// content. Both ways of opening go through createDriver, where an empty path selects the built-in
// driver, and then call init; openDriver throws where tryOpenDriver returns nullptr. Nothing is
// kept here between calls: the returned handle holds the instance and its module.
std::string listFilePath() {
    if (const char* named = std::getenv("TAMBERLYNE_ASIO_DRIVERS"); named && *named) return named;
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/tamberlyne/asio-drivers.conf";
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The description as UTF-16, cut to 127 units without splitting a pair.
std::u16string displayName(const std::string& text) {
    std::u16string name = KV::toWide(65001, text.data(), text.size());
    if (name.size() > 127) name.resize(name[126] >= 0xD800 && name[126] < 0xDC00 ? 126 : 127);
    return name;
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

driverHandle::~driverHandle() {
    // The code of release lies in the module, so dlclose has to come last; a built-in driver has a
    // null module and skips it.
    if (instance_) instance_->release();
    if (module_) ::dlclose(module_);
}

// Leaves out untouched on failure. The first three groups are stored low byte first, the rest in
// text order: "{5E1A7C2B-..." begins 2B 7C 1A 5E, because pairAt starts 7, 5, 3, 1.
bool parseClsid(const std::string& text, clsid& out) {
    // Byte index of each hex pair in the text, in the order of the memory layout.
    static constexpr int pairAt[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    for (int i = 1; i < 37; ++i)
        if (i != 9 && i != 14 && i != 19 && i != 24 && hexDigit(text[i]) < 0) return false;
    for (int b = 0; b < 16; ++b)
        out[b] = static_cast<uint8_t>(hexDigit(text[pairAt[b]]) * 16 + hexDigit(text[pairAt[b] + 1]));
    return true;
}

std::vector<driverEntry> listDrivers() {
    std::vector<driverEntry> entries;
    if (auto builtin = builtinDriverEntry()) entries.push_back(*builtin);
    const std::string path = listFilePath();
    std::ifstream file(path);
    std::string line;
    while (!path.empty() && std::getline(file, line)) {
        // In a file with CRLF line ends the carriage return would stay on the path, and isFile
        // would then drop the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab1 = line.find('\t');
        if (tab1 == std::string::npos) continue;
        const auto tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        driverEntry entry;
        entry.path = line.substr(tab2 + 1);
        if (!isFile(entry.path)) continue;
        if (!parseClsid(line.substr(0, tab1), entry.id16)) entry.id16 = {};
        entry.name = displayName(line.substr(tab1 + 1, tab2 - tab1 - 1));
        // The id is the position in the returned list; a built-in entry keeps the default 0, which
        // is its position too.
        entry.id = static_cast<uint32_t>(entries.size());
        entries.push_back(std::move(entry));
    }
    return entries;
}

static std::unique_ptr<driverHandle> createDriver(const driverEntry& entry) {
    if (entry.path.empty()) return createBuiltinDriver(entry.id16);
    void* module = ::dlopen(entry.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto factory = reinterpret_cast<asioCreateDriverFn>(::dlsym(module, asioCreateDriverSymbol));
    asio::driver* instance = factory ? factory(entry.id16.data()) : nullptr;
    if (!instance) {
        ::dlclose(module);
        return nullptr;
    }
    return std::make_unique<driverHandle>(instance, module);
}

std::unique_ptr<driverHandle> tryOpenDriver(const driverEntry& entry) {
    auto handle = createDriver(entry);
    // Resetting the handle calls release although init failed, so a driver has to accept release
    // in that state.
    if (handle && !handle->get().init(nullptr)) handle.reset();
    return handle;
}

std::unique_ptr<driverHandle> openDriver(const clsid& wanted) {
    // The first match decides: when it cannot be opened or initialised, the throw ends the search,
    // and a later line with the same CLSID is not tried.
    for (const auto& entry : listDrivers()) {
        if (entry.id16 != wanted) continue;
        auto handle = createDriver(entry);
        if (!handle) throw command_error("Could not open the driver");
        if (!handle->get().init(nullptr)) throw command_error("Could not initialize the driver");
        return handle;
    }
    throw command_error("Driver not found");
}

} // namespace asiohost
