#include "tests/support/registry.h"

#include "tests/support/test.h"

namespace test {
namespace {

win32::Key CreateKey(HKEY root, const std::string& path) {
    CAPTURE(path);
    auto key = win32::Key::Create(root, path);
    REQUIRE(key.has_value());
    return std::move(*key);
}

win32::Key CreateEmptyKey(HKEY root, const std::string& path) {
    REQUIRE(win32::DeleteKeyTree(root, path));
    return CreateKey(root, path);
}

}  // namespace

ScopedKey::ScopedKey(HKEY root, std::string path)
    : Key(CreateEmptyKey(root, path)), root_(root), path_(std::move(path)) {}

ScopedKey::~ScopedKey() { win32::DeleteKeyTree(root_, path_); }

void PutValue(HKEY root, const std::string& path, const char* name, const std::string& text) {
    REQUIRE(CreateKey(root, path).WriteString(name, text));
}

void PutValue(HKEY root, const std::string& path, const char* name, DWORD number) {
    REQUIRE(CreateKey(root, path).WriteDword(name, number));
}

bool KeyExists(HKEY root, const std::string& path) { return win32::Key::Open(root, path).has_value(); }

}  // namespace test
