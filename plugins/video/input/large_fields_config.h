// Limits for long metadata fields (descriptions, tag lists), read once at
// start-up from "LargeFieldsConfig.txt" in the profile folder. Without the
// file every limit is off.
//
// Threads: the load runs on the main thread during start-up, before any
// query; the queries only read and may come from any thread.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <set>
#include <string>

#include "sdk/service/component.h"
#include "sdk/service/service.h"

namespace zu {

class LargeFieldsConfig : public service_base {
    TAM_SERVICE_INTERFACE(LargeFieldsConfig, service_base,
                          {0xA1376C9C, 0x87EA, 0x4AD5, {0x96, 0x4B, 0x60, 0x59, 0xE8, 0x08, 0x76, 0xD4}})
public:
    // The longest value of a tag field: 0 for a null name or a spam field,
    // else the basic or the default maximum; -1 means no limit.
    virtual int64_t GetMetaLimit(const char* name) const = 0;
    // Whether the field is listed as spam; false for a null name.
    virtual bool IsSpam(const char* name) const = 0;
    // The longest value of a technical field of that name: the maximum minus
    // the name's length in bytes (the maximum itself for a null name), which
    // may be 0 or negative. None when no maximum is configured.
    virtual std::optional<int64_t> GetInfoLimit(const char* name) const = 0;
};

class LargeFieldsConfigImpl : public LargeFieldsConfig {
public:
    int64_t GetMetaLimit(const char* name) const override;
    bool IsSpam(const char* name) const override;
    std::optional<int64_t> GetInfoLimit(const char* name) const override;

    // Applies the lines of a configuration text over the current values.
    // Lines that do not match as a whole, and unknown names, are skipped.
    void Load(std::istream& text);
    // A file that cannot be opened leaves the values as they are.
    void LoadFile(const std::string& path);

    int64_t basicMetaMax = -1;
    int64_t defaultMetaMax = -1;
    int64_t infoMax = -1;
    std::set<std::string> fieldBasic; // lower case
    std::set<std::string> fieldSpam;  // lower case
};

// The one configuration of the process.
LargeFieldsConfigImpl& TheLargeFieldsConfig();

// Loads "%profile_dir%/LargeFieldsConfig.txt" into the process's
// configuration at stage 10; other stages do nothing.
class LargeFieldsConfigInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override;
};

} // namespace zu
