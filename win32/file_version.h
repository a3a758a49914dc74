#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win32 {

// The fixed part of a file's version record, as stored: nothing when the file has no record, the record is too
// short to hold one, or anything on the way to it lies outside its place. Its signature is not checked, so that
// each caller decides what a bad one means.
std::optional<VS_FIXEDFILEINFO> ReadFixedVersion(const std::string& path);

}  // namespace win32
