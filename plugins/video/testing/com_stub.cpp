// A class-object binary for the COM binary tests, built several ways: its
// version (STUB_VERSION, a text), without its class-object entry
// (STUB_NO_ENTRY), or needing a companion from its own folder
// (STUB_COMPANION). Its class factory makes com_stub::IStubObject objects of
// com_stub::kClass only.
#include "plugins/video/input/graph/interfaces.h"
#include "plugins/video/testing/com_stub.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef STUB_COMPANION
extern "C" int com_stub_companion_value();
#endif

namespace {

int ObjectValue() {
#ifdef STUB_COMPANION
    return com_stub_companion_value();
#else
    return 1;
#endif
}

class Object final : public graph::RefCounted<Object, com_stub::IStubObject> {
public:
    int Value() override { return ObjectValue(); }
};

class Factory final : public graph::RefCounted<Factory, graph::IClassFactory> {
public:
    graph::HRESULT CreateInstance(graph::IUnknown* outer, graph::REFIID iid, void** out) override {
        if (!out) return graph::E_POINTER;
        *out = nullptr;
        if (outer) return graph::E_INVALIDARG;
        graph::ComPtr<Object> object = graph::MakeObject<Object>();
        return object->QueryInterface(iid, out);
    }
};

} // namespace

STUB_EXPORT const char* extbin_version() {
    return STUB_VERSION;
}

#ifndef STUB_NO_ENTRY
STUB_EXPORT graph::HRESULT DllGetClassObject(const graph::CLSID& clsid, const graph::IID& iid, void** out) {
    if (!out) return graph::E_POINTER;
    *out = nullptr;
    if (!(clsid == com_stub::kClass)) return graph::CLASS_E_CLASSNOTAVAILABLE;
    graph::ComPtr<Factory> factory = graph::MakeObject<Factory>();
    return factory->QueryInterface(iid, out);
}
#endif
