#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace test {

struct Import {
    std::string library;   // In upper case.
    std::string function;  // "#12" for an import by ordinal.
};

// A program, library or driver file, read without running any of it.
class ImageFile {
public:
    explicit ImageFile(const std::string& path);

    const IMAGE_NT_HEADERS32& Headers() const;
    std::vector<std::string> ExportedNames() const;  // Sorted.
    std::vector<Import> Imports() const;

private:
    template <typename T>
    const T* At(DWORD address) const;
    DWORD Directory(int index) const { return Headers().OptionalHeader.DataDirectory[index].VirtualAddress; }

    std::string bytes_;
};

}  // namespace test
