#pragma once

#include <string>

#include "win32/registry.h"

namespace test {

// A key that starts out empty and is deleted, with all below it, at the end of the scope.
class ScopedKey : public win32::Key {
public:
    ScopedKey(HKEY root, std::string path);
    ~ScopedKey();

private:
    HKEY root_;
    std::string path_;
};

// Both create the key when it is missing.
void PutValue(HKEY root, const std::string& path, const char* name, const std::string& text);
void PutValue(HKEY root, const std::string& path, const char* name, DWORD number);

bool KeyExists(HKEY root, const std::string& path);

}  // namespace test
