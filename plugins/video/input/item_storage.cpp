#include "plugins/video/input/item_storage.h"

#include <cstring>

#include "plugins/video/input/large_fields_config.h"

namespace zu::props {

namespace {

std::optional<std::string> FieldName(sa::Property property) {
    const auto name = sa::PropertyName(property);
    if (!name) return std::nullopt;
    return kTechFieldPrefix + *name;
}

service_factory_single_t<StorageImpl> g_storage;

} // namespace

std::optional<std::string> LimitTechValue(const std::string& value, std::optional<int64_t> limit) {
    if (!limit || int64_t(value.size()) <= *limit) return value;
    const int64_t room = *limit - int64_t(std::strlen(kCutMark));
    if (room <= 0) return std::nullopt;
    // The longest beginning of whole characters that is shorter than room:
    // step back over continuation bytes from the first byte left out.
    std::size_t kept = std::size_t(room - 1);
    while (kept > 0 && (static_cast<unsigned char>(value[kept]) & 0xC0) == 0x80)
        --kept;
    return value.substr(0, kept) + kCutMark;
}

AccessorImpl::AccessorImpl(metadb_info_container::ptr record) : m_record(std::move(record)) {}

std::optional<std::string> AccessorImpl::Get(sa::Property property) const {
    const auto name = FieldName(property);
    if (!name || !m_record.is_valid()) return std::nullopt;
    const file_info& info = m_record->info();
    const std::size_t index = info.find_info_field(name->c_str());
    if (index == field_not_found) return std::nullopt;
    const char* value = info.info_value_at(index);
    if (!value) return std::nullopt;
    return std::string(value);
}

StorageImpl::StorageImpl(const LargeFieldsConfig* limits) : m_limits(limits) {}

std::shared_ptr<Accessor> StorageImpl::GetAccessor(const metadb_handle_ptr& track) {
    if (!track.is_valid()) return {};
    metadb_info_container::ptr record;
    if (!track->get_info_ref(record) || !record.is_valid()) return {};
    return std::make_shared<AccessorImpl>(std::move(record));
}

void StorageImpl::Write(const PropertySet& properties, file_info& info) {
    const LargeFieldsConfig& limits = m_limits ? *m_limits : TheLargeFieldsConfig();
    for (const auto& [property, text] : properties) {
        const auto name = FieldName(property);
        if (!name) continue;
        const auto value = LimitTechValue(text, limits.GetInfoLimit(name->c_str()));
        if (!value) continue;
        info.replace_info_field(name->c_str(), value->c_str());
    }
}

Storage& TheStorage() {
    return g_storage.get_static_instance();
}

} // namespace zu::props
