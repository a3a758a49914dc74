// Identifiers, method positions and offsets are spelled out here, so that a slip in the programs' headers shows.
#include "tests/outside/product_com/product_com.h"

#include <windows.h>

#include <objbase.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "tests/outside/recording/recording.h"
#include "win32/text.h"

namespace outside {
namespace {

constexpr char kScanDialogsInterface[] = "{4DEF8DD2-C4D1-11D1-82DA-00A0C9749EEF}";
constexpr char kProxyInterface[] = "{E381F1DF-910E-11D1-AB1E-00A0C90F8F6F}";
constexpr char kInformationInterface[] = "{E381F1E4-910E-11D1-AB1E-00A0C90F8F6F}";
constexpr char kLogInterface[] = "{54641768-F146-49D2-B877-9FEF836B71C1}";

std::string Text(REFGUID id) {
    wchar_t text[40];
    StringFromGUID2(id, text, std::size(text));
    return win32::ToAnsi(text);
}

// An object that can be released and has one method besides.
struct Object {
    void** table;
    std::array<void*, 12> methods;
    std::string name;
};

[[noreturn]] void WrongMethod() {
    Record("a method at the wrong position");
    ExitProcess(ERROR_INVALID_FUNCTION);
}

ULONG WINAPI Release(Object* self) {
    Record("release " + self->name);
    delete self;
    return 0;
}

template <typename Method>
HRESULT HandOut(const std::string& name, size_t position, Method* method, void** result) {
    if (Setting("PROXY_WITHHOLDS") == name) return E_NOINTERFACE;
    auto* const object = new Object{nullptr, {}, name};
    object->table = object->methods.data();
    object->methods.fill(reinterpret_cast<void*>(WrongMethod));
    object->methods[2] = reinterpret_cast<void*>(Release);
    object->methods[position] = reinterpret_cast<void*>(method);
    *result = object;
    return S_OK;
}

HRESULT WINAPI OpenDialogs(Object*) {
    Record("open");
    return E_ABORT;
}

DWORD WINAPI Status(Object*) { return std::strtoul(Setting("PROXY_STATUS").c_str(), nullptr, 0); }

// Records every field that is not zero as offset=value.
HRESULT WINAPI WriteLog(Object* self, DWORD reserved, const char* record) {
    std::string call = win32::Format("%s(%lu):", self->name.c_str(), reserved);
    for (int offset = 0; offset < 216; offset += 4) {
        DWORD field = 0;
        std::memcpy(&field, record + offset, sizeof field);
        if (field == 0) continue;
        call += offset == 36 || offset == 40 ? win32::Format(" %d=%s", offset, reinterpret_cast<const char*>(field))
                                             : win32::Format(" %d=0x%lX", offset, field);
    }
    Record(call);
    return S_OK;
}

HRESULT WINAPI GetInterface(Object* self, REFIID id, void** result) {
    if (Text(id) == kInformationInterface) return HandOut("information", 6, Status, result);
    if (Text(id) == kLogInterface) return HandOut(self->name + " log", 7, WriteLog, result);
    return E_NOINTERFACE;
}

class Factory final : public IClassFactory {
public:
    explicit Factory(std::string class_id) : class_id_(std::move(class_id)) {}

    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return ++references_; }
    ULONG WINAPI Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

    HRESULT WINAPI CreateInstance(IUnknown*, REFIID id, void** result) override {
        *result = nullptr;
        if (class_id_ == kScanDialogsClass) {
            return Text(id) == kScanDialogsInterface ? HandOut("dialogs", 8, OpenDialogs, result) : E_NOINTERFACE;
        }
        if (Text(id) != kProxyInterface) return E_NOINTERFACE;
        return HandOut(class_id_ == kClientProxyClass ? "proxy" : "fallback", 3, GetInterface, result);
    }

private:
    std::string class_id_;
    ULONG references_ = 1;
};

}  // namespace
}  // namespace outside

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID class_id, REFIID, void** factory) {
    *factory = new outside::Factory(outside::Text(class_id));
    return S_OK;
}
