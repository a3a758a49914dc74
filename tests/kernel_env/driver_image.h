// Maps a shipped driver image into kernel memory of the stand-in kernel, binds its imports to the stand-in by
// name and starts it, as the system loader would.
#pragma once

#include <cstdint>
#include <string>

namespace test {

class DriverImage {
public:
    // Fails the test when the file is no driver image or imports what the stand-in does not give.
    explicit DriverImage(const std::string& path);
    DriverImage(const DriverImage&) = delete;
    DriverImage& operator=(const DriverImage&) = delete;
    // A driver that started stays mapped, as a driver that never unloads would; one that failed goes.
    ~DriverImage();

    // Calls its entry routine with a new driver object, on this thread; the entry routine's status.
    long Start(const wchar_t* driver_name = L"\\Driver\\Kenvlay");

    bool Contains(uintptr_t address) const { return address >= base_ && address < base_ + size_; }
    uintptr_t Base() const { return base_; }
    void* DriverObject() const { return driver_object_; }

private:
    uintptr_t base_ = 0;
    size_t size_ = 0;
    uintptr_t entry_ = 0;
    void* driver_object_ = nullptr;
    bool started_ = false;
};

// The shipped Kenvlay.sys.
std::string KenvlayPath();

}  // namespace test
