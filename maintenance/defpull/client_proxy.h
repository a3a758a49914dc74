// The product's client-proxy objects. The unused methods only hold their positions in the tables.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <cstddef>

namespace maintenance {

// An entry for the product's log. The product gives the numbers their meaning; these mark an update's result.
struct UpdateEventRecord {
    BYTE unused_head[16] = {};
    DWORD codes[3] = {7, 16, 3};
    DWORD unused = 0;
    DWORD flags = 0x40000000;
    const char* text = nullptr;
    const char* version = nullptr;
    BYTE unused_tail[172] = {};
};
static_assert(sizeof(UpdateEventRecord) == 216);
static_assert(offsetof(UpdateEventRecord, codes) == 16 && offsetof(UpdateEventRecord, flags) == 32);
static_assert(offsetof(UpdateEventRecord, text) == 36 && offsetof(UpdateEventRecord, version) == 40);

inline constexpr CLSID kClientProxyClass = {
    0xE381F1C0, 0x910E, 0x11D1, {0xAB, 0x1E, 0x00, 0xA0, 0xC9, 0x0F, 0x8F, 0x6F}};
inline constexpr CLSID kFallbackClass = {0xE381F1D0, 0x910E, 0x11D1, {0xAB, 0x1E, 0x00, 0xA0, 0xC9, 0x0F, 0x8F, 0x6F}};

// Both classes are created with this interface.
struct IClientProxy : IUnknown {
    static constexpr IID kId = {0xE381F1DF, 0x910E, 0x11D1, {0xAB, 0x1E, 0x00, 0xA0, 0xC9, 0x0F, 0x8F, 0x6F}};

    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID id, void** result) = 0;
};

struct IProxyInformation : IUnknown {
    static constexpr IID kId = {0xE381F1E4, 0x910E, 0x11D1, {0xAB, 0x1E, 0x00, 0xA0, 0xC9, 0x0F, 0x8F, 0x6F}};
    // With this status the client proxy is not asked for its log.
    static constexpr DWORD kUseFallback = 0x20000046;

    virtual void Unused3() = 0;
    virtual void Unused4() = 0;
    virtual void Unused5() = 0;
    virtual DWORD STDMETHODCALLTYPE Status() = 0;
};

struct IProductLog : IUnknown {
    static constexpr IID kId = {0x54641768, 0xF146, 0x49D2, {0xB8, 0x77, 0x9F, 0xEF, 0x83, 0x6B, 0x71, 0xC1}};

    virtual void Unused3() = 0;
    virtual void Unused4() = 0;
    virtual void Unused5() = 0;
    virtual void Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(DWORD reserved, UpdateEventRecord* record) = 0;
};

}  // namespace maintenance
