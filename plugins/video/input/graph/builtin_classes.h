// The plug-in's table of built-in classes: what stands in for the system's
// class registration. A member whose source is "system" creates its objects
// from here by class ID; the filters built into the plug-in register
// themselves under the class IDs their slots are known by.
//
// Threads: registration happens while the plug-in starts (static
// registrars) or in tests; lookups and creation may come from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/zcl/guid.h"
#include "plugins/video/input/graph/com.h"

namespace extbin {

// Makes a new object of the class asked for (the entry's own class ID, or
// another one the same factory serves) and puts it, with the caller's
// reference, into out. A failure returns its code and leaves out empty.
using BuiltinFactory = std::function<graph::HRESULT(const graph::CLSID& clsid, graph::ComPtr<graph::IUnknown>& out)>;

struct BuiltinClass {
    graph::CLSID clsid{};
    // What the class is, as the members' descriptions name it:
    // "FFmpeg splitter", "FFmpeg video decoder", "libass subtitle filter".
    std::string name;
    // The libraries it runs on, named after it: for the FFmpeg filters
    // ff::LinkedVersionsText. May be empty.
    std::function<std::string()> versions;
    BuiltinFactory create;
};

// Adds or replaces the entry of the class ID.
void RegisterBuiltinClass(BuiltinClass entry);
// Removes the entry; tests use it to restore the table.
void UnregisterBuiltinClass(const graph::CLSID& clsid);
std::optional<BuiltinClass> FindBuiltinClass(const graph::CLSID& clsid);

// Registers an entry for its lifetime, restoring what was there before:
//   static extbin::BuiltinClassRegistration g_splitter{{kLavSplitterClsid, "FFmpeg splitter", ff::LinkedVersionsText, Create}};
class BuiltinClassRegistration {
public:
    explicit BuiltinClassRegistration(BuiltinClass entry);
    ~BuiltinClassRegistration();
    BuiltinClassRegistration(const BuiltinClassRegistration&) = delete;
    BuiltinClassRegistration& operator=(const BuiltinClassRegistration&) = delete;

private:
    graph::CLSID m_clsid;
    std::optional<BuiltinClass> m_previous;
};

// The class IDs the members serve: the splitter and its source, the video
// decoder, the subtitle filter.
inline constexpr graph::CLSID kLavSplitterClsid{
    0x171252A0, 0x8820, 0x4AFE, {0x9D, 0xF8, 0x5C, 0x92, 0xB2, 0xD6, 0x6B, 0x04}};
inline constexpr graph::CLSID kLavSplitterSourceClsid{
    0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}};
inline constexpr graph::CLSID kLavVideoClsid{
    0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
inline constexpr graph::CLSID kVsfilterClsid{
    0x93A22E7A, 0x5091, 0x45EF, {0xBA, 0x61, 0x6D, 0xA2, 0x61, 0x56, 0xA5, 0xD0}};

} // namespace extbin
