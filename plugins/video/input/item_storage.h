// The properties of an item (title, description, channel, counts, ...) kept
// with the player's track: each travels as a technical info field
// "tam_deridod-<name>" of the track's info record, so the track database
// stores them and a re-read of the track replaces them. Long values are cut
// to the configured technical-field limit and marked " (...)".
//
// Threads: the service holds no state and may be called from any thread; an
// accessor only reads the record it holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plugins/video/inet/media/media.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

namespace zu {
class LargeFieldsConfig;
}

namespace zu::props {

// The mark of every technical field of the plug-in.
inline constexpr const char* kTechFieldPrefix = "tam_deridod-";
inline constexpr const char* kCutMark = " (...)";

// Ascending by identifier.
using PropertySet = std::map<sa::Property, std::string>;

// The value stored for a technical field whose longest allowed value is
// limit bytes (none: no limit): the value itself when it fits; else its
// longest beginning of whole UTF-8 characters of at most limit - 7 bytes and
// " (...)"; none (the field is not written) when limit is 6 or less.
std::optional<std::string> LimitTechValue(const std::string& value, std::optional<int64_t> limit);

// The stored properties of one track, as they were when it was made.
class Accessor {
public:
    virtual ~Accessor() = default;
    // None when the property has no text name or its field is missing.
    virtual std::optional<std::string> Get(sa::Property property) const = 0;
};

class AccessorImpl : public Accessor {
public:
    explicit AccessorImpl(metadb_info_container::ptr record);
    std::optional<std::string> Get(sa::Property property) const override;

private:
    metadb_info_container::ptr m_record;
};

class Storage : public service_base {
    TAM_SERVICE_INTERFACE(Storage, service_base,
                          {0xA26A91DA, 0x5AC0, 0x4F7F, {0xB4, 0x69, 0x3D, 0x32, 0x2D, 0x5A, 0xDB, 0x6C}})
public:
    // 3. Empty when the track has no cached info record.
    virtual std::shared_ptr<Accessor> GetAccessor(const metadb_handle_ptr& track) = 0;
    // 4. Sets one technical field per property into the info the caller is
    // filling for the track, replacing fields of the same names.
    virtual void Write(const PropertySet& properties, file_info& info) = 0;
};

class StorageImpl : public Storage {
public:
    // The limits asked; the process's configuration when null.
    explicit StorageImpl(const LargeFieldsConfig* limits = nullptr);
    std::shared_ptr<Accessor> GetAccessor(const metadb_handle_ptr& track) override;
    void Write(const PropertySet& properties, file_info& info) override;

private:
    const LargeFieldsConfig* m_limits;
};

// The registered storage.
Storage& TheStorage();

} // namespace zu::props
