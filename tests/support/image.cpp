#include "tests/support/image.h"

#include <algorithm>
#include <span>

#include "tests/support/files.h"
#include "tests/support/test.h"

namespace test {

ImageFile::ImageFile(const std::string& path) : bytes_(FileBytes(path)) { REQUIRE(bytes_.starts_with("MZ")); }

const IMAGE_NT_HEADERS32& ImageFile::Headers() const {
    const auto* const stub = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
    return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes_.data() + stub->e_lfanew);
}

template <typename T>
const T* ImageFile::At(DWORD address) const {
    for (const auto& section : std::span(IMAGE_FIRST_SECTION(&Headers()), Headers().FileHeader.NumberOfSections)) {
        const DWORD offset = address - section.VirtualAddress;
        if (offset < section.SizeOfRawData)
            return reinterpret_cast<const T*>(&bytes_[section.PointerToRawData + offset]);
    }
    FAIL("an address lies outside the image");
    return nullptr;
}

std::vector<std::string> ImageFile::ExportedNames() const {
    std::vector<std::string> names;
    if (Directory(IMAGE_DIRECTORY_ENTRY_EXPORT) == 0) return names;
    const auto* const table = At<IMAGE_EXPORT_DIRECTORY>(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT));
    for (DWORD i = 0; i < table->NumberOfNames; ++i) names.emplace_back(At<char>(At<DWORD>(table->AddressOfNames)[i]));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Import> ImageFile::Imports() const {
    std::vector<Import> imports;
    for (auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT)); library->Name;
         ++library) {
        for (const DWORD* entry = At<DWORD>(library->OriginalFirstThunk); *entry; ++entry) {
            imports.push_back({win32::ToUpper(At<char>(library->Name)),
                               IMAGE_SNAP_BY_ORDINAL32(*entry) ? win32::Format("#%lu", IMAGE_ORDINAL32(*entry))
                                                               : At<char>(*entry + sizeof(WORD))});
        }
    }
    return imports;
}

}  // namespace test
