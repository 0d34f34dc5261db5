// The members whose code lives in class objects: the splitter and video
// decoder member, the subtitle filter member. Each keeps one ComDll record
// per binary: found at a path the member chose (a shared object loaded
// privately, with dlopen) or, without a path, in the plug-in's table of
// built-in classes; checked against a version floor; and asked for objects
// by class ID.
//
// A private binary exports two functions with C linkage:
//   const char* extbin_version(void);   // "0.74.1.0"
//   HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out);
// A companion it needs from its own folder is found through its run path
// ($ORIGIN); the loader never changes the working folder.
//
// Threads: records are loaded on the main thread at start-up and only read
// afterwards; creation may run on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugins/video/core/files.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/input/graph/com.h"
#include "plugins/video/input/graph/interfaces.h"
#include "plugins/video/input/player/member_filters.h"

namespace extbin {

// kLavId, kVsfilterId, CreateComFilter and IsComBinaryUsable are declared
// with the player that uses them (input/player/member_filters.h).

class ComBinary : public Binary {
    TAM_SERVICE_INTERFACE(ComBinary, Binary,
                          {0xE2765203, 0x14E3, 0x4C1F, {0xB5, 0x13, 0x54, 0xC3, 0xC1, 0xDC, 0xC5, 0xFA}})
public:
    // 7. A new object of the class from the member's binaries, or empty; the
    // member logs its own failure line.
    virtual graph::ComPtr<graph::IUnknown> CreateInstance(const graph::CLSID& clsid) = 0;
    // 8. Whether objects of the class come from a copy the plug-in loaded
    // itself rather than from the built-in table.
    virtual bool IsPrivateCopy(const graph::CLSID& clsid) = 0;
    // 9. Whether the member can create its objects; otherwise a message for
    // the user, when one is asked for.
    virtual bool Check(std::string* message) = 0;
    // 10. The folder of the member's binaries.
    virtual std::optional<std::string> GetLocation() = 0;
};

// A version against a floor: part by part, then the beta number (a floor
// without beta is not met by a beta; a floor with beta n by the release and
// by betas from n).
bool MeetsFloor(const util::Version& version, const util::Version& floor);
// "0.74.1", "0.74.0", "1.2.3.4", "0.74.1 beta 3": three numbers at least,
// the fourth when it is not 0.
std::string VersionText(const util::Version& version);

// One binary of a member.
class ComDll {
public:
    explicit ComDll(const graph::CLSID& clsid) : m_clsid(clsid) {}

    // With a path: loads the shared object privately (RTLD_NOW|RTLD_LOCAL),
    // reads its version and takes its class-object entry. Without one: the
    // record's class in the built-in table. True when loaded; the status is
    // the version text or the reason of the failure.
    bool Load(const std::optional<std::string>& path, const util::Version& floor);
    // A new object of clsid (the record's own when none is given). On
    // failure out is empty and error holds the reason.
    graph::ComPtr<graph::IUnknown> CreateInstance(std::string& error,
                                                  const std::optional<graph::CLSID>& clsid = std::nullopt) const;

    // Not loaded, with reason as the status.
    void Refuse(std::string reason);

    bool loaded() const;
    bool is_private() const { return m_private; }
    const std::string& status() const { return m_status; }
    const util::Version& version() const { return m_version; }
    const graph::CLSID& clsid() const { return m_clsid; }

private:
    using GetClassObject = graph::HRESULT (*)(const graph::CLSID&, const graph::IID&, void**);

    graph::CLSID m_clsid;
    bool m_private = false;
    std::shared_ptr<void> m_module; // the last reference unloads it
    GetClassObject m_get_class_object = nullptr;
    std::string m_status;
    util::Version m_version;
};

// The member with id as a COM member, or null.
service_ptr_t<ComBinary> FindComBinary(const GUID& id);
// Where the splitter and video decoder member keeps its binaries.
std::optional<std::string> GetLavLocation();

// "LAV: unexpected CLSID: " and the like: the class ID as
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
std::string ClsidText(const graph::CLSID& clsid);
// "Need to configure <name>" (the translated sentence, its link markup
// removed).
std::string NeedToConfigureText(const std::string& name);
// The status of a source that cannot be had on this system.
std::string NotAvailableText();

} // namespace extbin
