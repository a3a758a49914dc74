#pragma once

#include <windows.h>

#include <objbase.h>

#include "win32/handle.h"

namespace maintenance {

// COM for this thread until the end of the scope. False when it could not be had; whoever initialised the thread in
// another mode then keeps it.
class ComScope {
public:
    ComScope() = default;
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialised_) CoUninitialize();
    }

    explicit operator bool() const { return initialised_; }

private:
    const bool initialised_ = SUCCEEDED(CoInitialize(nullptr));
};

inline void ReleaseInterface(IUnknown* object) { object->Release(); }

template <typename Interface>
using ComPtr = win32::Unique<Interface*, ReleaseInterface>;

// An object of an in-process server, or none. An interface names its identifier in `kId`.
template <typename Interface>
ComPtr<Interface> CreateInProcess(const CLSID& class_id) {
    void* object = nullptr;
    if (FAILED(CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, Interface::kId, &object))) return {};
    return ComPtr<Interface>(static_cast<Interface*>(object));
}

}  // namespace maintenance
