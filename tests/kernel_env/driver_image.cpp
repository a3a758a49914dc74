#include "tests/kernel_env/driver_image.h"

#include <windows.h>

#include <cstring>

#include "tests/outside/kernel/standin.h"
#include "tests/support/files.h"
#include "tests/support/test.h"
#include "win32/file.h"

namespace test {

namespace {

template <typename T>
T* At(uintptr_t base, uintptr_t offset) {
    return reinterpret_cast<T*>(base + offset);
}

// The kernel and the HAL are one module here.
bool IsKernelModule(const char* name) { return !_stricmp(name, "ntoskrnl.exe") || !_stricmp(name, "hal.dll"); }

}  // namespace

std::string KenvlayPath() { return DistPath("Kenvlay.sys"); }

DriverImage::DriverImage(const std::string& path) {
    const auto file = win32::ReadWholeFile(path);
    REQUIRE_MESSAGE(file.has_value(), path);
    const std::string& bytes = *file;
    REQUIRE(bytes.size() > sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    REQUIRE(dos->e_magic == IMAGE_DOS_SIGNATURE);
    REQUIRE(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) <= bytes.size());
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    REQUIRE(headers->Signature == IMAGE_NT_SIGNATURE);
    REQUIRE(headers->FileHeader.Machine == IMAGE_FILE_MACHINE_I386);
    REQUIRE(headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_NATIVE);

    size_ = headers->OptionalHeader.SizeOfImage;
    base_ = reinterpret_cast<uintptr_t>(Standin_AllocateImage(size_));
    REQUIRE(base_ != 0);
    REQUIRE(headers->OptionalHeader.SizeOfHeaders <= bytes.size());
    std::memcpy(At<void>(base_, 0), bytes.data(), headers->OptionalHeader.SizeOfHeaders);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (int index = 0; index < headers->FileHeader.NumberOfSections; ++index, ++section) {
        const DWORD raw = std::min(section->SizeOfRawData,
                                   section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData);
        REQUIRE(section->PointerToRawData + raw <= bytes.size());
        REQUIRE(section->VirtualAddress + std::max(raw, section->Misc.VirtualSize) <= size_);
        std::memcpy(At<void>(base_, section->VirtualAddress), bytes.data() + section->PointerToRawData, raw);
    }

    // Relocations: the image lies where the kernel put it, not at its preferred base.
    const auto& directories = headers->OptionalHeader.DataDirectory;
    const uintptr_t delta = base_ - headers->OptionalHeader.ImageBase;
    const auto& relocations = directories[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    int unknown_relocations = 0;
    for (uintptr_t at = relocations.VirtualAddress, end = at + relocations.Size; relocations.Size && at < end;) {
        const auto* block = At<IMAGE_BASE_RELOCATION>(base_, at);
        REQUIRE(block->SizeOfBlock >= sizeof(IMAGE_BASE_RELOCATION));
        const auto* entry = reinterpret_cast<const WORD*>(block + 1);
        const size_t count = (block->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / sizeof(WORD);
        for (size_t index = 0; index < count; ++index) {
            const int type = entry[index] >> 12;
            if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
            if (type != IMAGE_REL_BASED_HIGHLOW) {
                ++unknown_relocations;
                continue;
            }
            *At<DWORD>(base_, block->VirtualAddress + (entry[index] & 0xFFF)) += static_cast<DWORD>(delta);
        }
        at += block->SizeOfBlock;
    }
    REQUIRE(unknown_relocations == 0);

    // Imports, by name, from the kernel and the HAL only.
    const HMODULE kernel = GetModuleHandleA("StandinKernel.dll");
    REQUIRE(kernel != nullptr);
    const auto& imports = directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(base_, imports.VirtualAddress);
         imports.Size && descriptor->Name; ++descriptor) {
        const char* module = At<const char>(base_, descriptor->Name);
        REQUIRE_MESSAGE(IsKernelModule(module), "the driver imports from ", module);
        auto* lookup = At<IMAGE_THUNK_DATA32>(
            base_, descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk);
        auto* slot = At<IMAGE_THUNK_DATA32>(base_, descriptor->FirstThunk);
        for (; lookup->u1.AddressOfData; ++lookup, ++slot) {
            REQUIRE_MESSAGE(!IMAGE_SNAP_BY_ORDINAL32(lookup->u1.Ordinal), "an import by ordinal from ", module);
            const char* name = At<IMAGE_IMPORT_BY_NAME>(base_, lookup->u1.AddressOfData)->Name;
            const FARPROC routine = GetProcAddress(kernel, name);
            const bool found = routine != nullptr;
            REQUIRE_MESSAGE(found, "the stand-in kernel has no ", name);
            slot->u1.Function = reinterpret_cast<DWORD>(routine);
        }
    }
    entry_ = base_ + headers->OptionalHeader.AddressOfEntryPoint;
}

DriverImage::~DriverImage() {
    if (!started_ && base_) VirtualFree(reinterpret_cast<void*>(base_), 0, MEM_RELEASE);
}

long DriverImage::Start(const wchar_t* driver_name) {
    const long status = Standin_LoadDriver(driver_name, reinterpret_cast<void*>(entry_), &driver_object_);
    started_ = status >= 0;
    return status;
}

}  // namespace test
