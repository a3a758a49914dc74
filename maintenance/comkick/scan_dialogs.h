#pragma once

#include <windows.h>

#include <objbase.h>

namespace maintenance {

inline constexpr CLSID kScanDialogsClass = {
    0x4DEF8DD1, 0xC4D1, 0x11D1, {0x82, 0xDA, 0x00, 0xA0, 0xC9, 0x74, 0x9E, 0xEF}};

// The product's scan-dialogs object. The unused methods only hold their positions in its table.
struct IScanDialogs : IUnknown {
    static constexpr IID kId = {0x4DEF8DD2, 0xC4D1, 0x11D1, {0x82, 0xDA, 0x00, 0xA0, 0xC9, 0x74, 0x9E, 0xEF}};

    virtual void Unused3() = 0;
    virtual void Unused4() = 0;
    virtual void Unused5() = 0;
    virtual void Unused6() = 0;
    virtual void Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Open() = 0;
};

// The object's answer, or E_FAIL when COM or the object is not available.
HRESULT LaunchScanDialogs();

}  // namespace maintenance
