// Legacy per-component configuration I/O: the services that read, write,
// quick-save and reset the configuration that components keep outside the
// configuration store. The core implements the one that handles the ".cfg"
// files of every loaded component.
//
// Main thread.
#pragma once

#include "sdk/service/service.h"

namespace tamberlyne_io {
class filesystem;
}

class config_io_service : public service_base {
    TAM_SERVICE_INTERFACE(config_io_service, service_base,
                          {0x74497D81, 0x6158, 0x48BA, {0x96, 0x57, 0x38, 0x6A, 0x55, 0x20, 0xD0, 0xFF}})
public:
    // 3. Reads every component's stored configuration (once, at start-up).
    virtual void read() = 0;
    // 4. Writes it; reset deletes it instead.
    virtual void write(bool reset) = 0;
};

class config_io_service_v2 : public config_io_service {
    TAM_SERVICE_INTERFACE(config_io_service_v2, config_io_service,
                          {0xFE784BF0, 0x9504, 0x4E35, {0x85, 0xE4, 0x72, 0x53, 0x82, 0x62, 0xA1, 0x99}})
public:
    // 5. Writes what changed; failures are only logged.
    virtual void quicksave() = 0;
};

// The third generation works on the file system that holds the profile.
class config_io_service_v3 : public config_io_service_v2 {
    TAM_SERVICE_INTERFACE(config_io_service_v3, config_io_service_v2,
                          {0x08E633DD, 0x625E, 0x402C, {0xBE, 0xAB, 0x74, 0x09, 0xD0, 0x1D, 0x41, 0xDF}})
public:
    // 6.
    virtual void reset_to(tamberlyne_io::filesystem* fs) = 0;
    // 7.
    virtual void write_to(tamberlyne_io::filesystem* fs) = 0;
    // 8.
    virtual void quicksave_to(tamberlyne_io::filesystem* fs) = 0;

    // The older operations, on the file system that serves the profile
    // folder (null when none claims it): write calls reset_to when reset is
    // set, else write_to; quicksave calls quicksave_to.
    void write(bool reset) override;
    void quicksave() override;
};

// Broadcasts to every configuration I/O service in registry order: the third
// generation gets reset_to or write_to (quicksave_to) with the profile's file
// system, older ones write (quicksave, when they have it).
namespace config_io_ops {
void write(bool reset);
void quicksave();
} // namespace config_io_ops
