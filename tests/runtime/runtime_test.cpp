#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/staging.h"
#include "win32/handle.h"

namespace {

// Takes this process's free address space, all but gaps smaller than `largest_gap`, and gives it back at the end:
// while it lives, an allocation of `largest_gap` or more cannot be had.
class AddressSpaceTaken {
public:
    explicit AddressSpaceTaken(size_t largest_gap) {
        blocks_.reserve(8192);
        for (size_t size = size_t{1} << 30; size >= largest_gap; size /= 2) {
            while (blocks_.size() < blocks_.capacity()) {
                void* const block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
                if (!block) break;
                blocks_.push_back(block);
            }
        }
    }
    ~AddressSpaceTaken() {
        for (void* const block : blocks_) VirtualFree(block, 0, MEM_RELEASE);
    }
    AddressSpaceTaken(const AddressSpaceTaken&) = delete;
    AddressSpaceTaken& operator=(const AddressSpaceTaken&) = delete;

private:
    std::vector<void*> blocks_;
};

constexpr size_t kMebibyte = size_t{1} << 20;

// What the code here catches: out of memory by its type, anything else only with a catch-all.
enum class Caught { BadAlloc, Other, Nothing };

template <typename Work>
Caught CatchOf(Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        return Caught::BadAlloc;
    } catch (...) {
        return Caught::Other;
    }
    return Caught::Nothing;
}

}  // namespace

TEST_CASE(
    "the containers' errors reach the same catches as before: out of memory as std::bad_alloc, the rest past it") {
    std::string text = "x";
    std::vector<int> numbers;
    const struct {
        std::string name;
        std::function<void()> work;
        Caught caught;
    } cases[] = {
        {"a string longer than its largest", [&] { text.reserve(text.max_size() + 1); }, Caught::Other},
        {"a vector longer than its largest", [&] { numbers.reserve(numbers.max_size() + 1); }, Caught::Other},
        {"a position past the end", [&] { (void)text.substr(2); }, Caught::Other},
        {"more elements than memory has bytes", [&] { (void)std::allocator<int>().allocate(numbers.max_size() + 1); },
         Caught::BadAlloc},
        {"more elements than a size can count", [&] { (void)std::allocator<int>().allocate(SIZE_MAX / 2); },
         Caught::BadAlloc},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        CHECK(CatchOf(c.work) == c.caught);
    }
    {
        const AddressSpaceTaken taken(4 * kMebibyte);
        CHECK(CatchOf([&] { text.resize(64 * kMebibyte); }) == Caught::BadAlloc);
    }
    CHECK(CatchOf([&] { text.resize(64 * kMebibyte); }) == Caught::Nothing);
}

TEST_CASE("a shipped library whose memory runs out catches std::bad_alloc where it did and goes on") {
    const test::LogFolder logs;
    test::StagedQrnOptions options;
    options.scan_config = "scanner settings";
    const test::StagedQrn old(options);
    const std::string file = old.Folder() + "\\SCANCFG.DAT";
    {
        // 64 MiB of settings, which take no room on the disk: the end is only moved.
        const win32::Handle grown(
            CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        REQUIRE(grown);
        REQUIRE(SetFilePointer(grown.Get(), 64 * kMebibyte, nullptr, FILE_BEGIN) == 64 * kMebibyte);
        REQUIRE(SetEndOfFile(grown.Get()));
    }
    int found = 0;
    {
        const test::Oldsweep library;
        const AddressSpaceTaken taken(4 * kMebibyte);
        found = library.DetectInstallations();
    }
    CHECK(found == 1);
    const test::Names log = logs.Lines();
    // The size was read, and the memory for the bytes was not there.
    CHECK(test::StepLines(log, "SaveConfigOptions()") == test::Names{"SaveConfigOptions()",
                                                                     "Found " + file + ", Size: 67108864 bytes",
                                                                     "SaveConfigOptions() returned 0"});
    CHECK(test::HasLine(log, "DetectInstallations() returned 1"));
}
