// A file that another process holds open, for the writers that must fail over it and leave nothing behind.
#pragma once

#include <optional>
#include <string>

#include "win32/process.h"
#include "win32/sync.h"

namespace test {

// The file is held by the fixture file_holder.exe for reading and shared for reading only, as a program holds a file
// that it reads: nobody may change, rename or delete it meanwhile. Set-up fails the test when the file does not open.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path);
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen();

private:
    std::string name_;
    win32::Event ready_, release_;
    std::optional<win32::Process> holder_;
};

}  // namespace test
