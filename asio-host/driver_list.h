// The installed drivers: the built-in one first, then the lines of the
// driver list file, and the creation of an instance by CLSID.
//
// The list file is named by TAMBERLYNE_ASIO_DRIVERS, else it is
// $XDG_CONFIG_HOME/tamberlyne/asio-drivers.conf ($HOME/.config when
// XDG_CONFIG_HOME is unset). Each line reads
// "{CLSID}<TAB>description<TAB>path of the driver module"; a line whose
// module file does not exist is left out, and a CLSID that does not parse is
// taken as all zeros.
#pragma once

#include "asio-host/driver.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace asiohost {

using clsid = std::array<uint8_t, 16>;

struct driverEntry {
    uint32_t id = 0;
    clsid id16{};        // as held in memory: u32, u16, u16 little-endian, then 8 bytes
    std::u16string name; // at most 127 units
    std::string path;    // the module file; empty for the built-in driver
};

// Owns one driver instance and the module it came from. Destroying it calls
// release and then closes the module.
class driverHandle {
public:
    driverHandle(asio::driver* instance, void* module) : instance_(instance), module_(module) {}
    ~driverHandle();
    driverHandle(const driverHandle&) = delete;
    driverHandle& operator=(const driverHandle&) = delete;

    asio::driver* operator->() const { return instance_; }
    asio::driver& get() const { return *instance_; }

private:
    asio::driver* instance_;
    void* module_;
};

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case); false when
// the text is not a CLSID.
bool parseClsid(const std::string& text, clsid& out);

// The list, read afresh. A missing or unreadable list file gives only the
// built-in driver (when there is one).
std::vector<driverEntry> listDrivers();

// Creates and initialises the first listed driver with this CLSID. Throws
// the command failures "Driver not found", "Could not open the driver" and
// "Could not initialize the driver".
std::unique_ptr<driverHandle> openDriver(const clsid& wanted);

// Creates and initialises the driver of one entry; nullptr on any failure.
std::unique_ptr<driverHandle> tryOpenDriver(const driverEntry& entry);

} // namespace asiohost
