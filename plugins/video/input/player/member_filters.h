// What the video player asks of the outside-program members whose code lives
// in class objects: their IDs, a filter of a class, and whether a member can
// make one. Declared here so that the player can use them; the members'
// framework defines them (extbin/members/com_binary.cpp).
#pragma once

#include <string>

#include "foundation/zcl/guid.h"
#include "plugins/video/input/graph/com.h"
#include "plugins/video/input/graph/interfaces.h"

namespace extbin {

inline constexpr GUID kLavId{0xE25735E0, 0xE925, 0x40DF, {0x92, 0xF3, 0x6C, 0x04, 0x8C, 0x9E, 0x96, 0xD1}};
inline constexpr GUID kVsfilterId{0x31EE8211, 0xB398, 0x48EB, {0xA7, 0xA5, 0xFA, 0x57, 0xF6, 0x25, 0x3F, 0x28}};

// A filter of class clsid from member id, or empty; *is_private, when
// given, says whether it came from a private copy. Any thread.
graph::ComPtr<graph::IBaseFilter> CreateComFilter(const GUID& id, const graph::CLSID& clsid,
                                                  bool* is_private = nullptr);
// Whether member id is a COM member that can create its objects, with the
// reason when it cannot. Creates nothing. Any thread.
bool IsComBinaryUsable(const GUID& id, std::string* message = nullptr);

} // namespace extbin
