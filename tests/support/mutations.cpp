#include "tests/support/mutations.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/support/test.h"

namespace test {
namespace {

unsigned current_mutation = 0;

LONG WINAPI NameMutation(EXCEPTION_POINTERS*) {
    std::printf("crashed on mutation %u\n", current_mutation);
    return EXCEPTION_CONTINUE_SEARCH;
}

unsigned Setting(const char* name, unsigned fallback) {
    const char* const text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : fallback;
}

void Damage(std::string& bytes, std::mt19937& random) {
    constexpr DWORD kNumbers[] = {0,      1,       259,        260,        261,        520,       0x7FFF,
                                  0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFEF, 0xFFFFFFFF};
    constexpr char kMarks[] = "\0\r\n\\/.:=[]\"%!* \x1A\xFF";
    if (bytes.empty()) return;
    const size_t at = random() % bytes.size();
    const size_t length = 1 + random() % 64;
    const auto* const number = reinterpret_cast<const char*>(&kNumbers[random() % std::size(kNumbers)]);
    switch (random() % 9) {
        case 0: bytes[at] = static_cast<char>(bytes[at] ^ 1 << random() % 8); break;
        case 1: bytes[at] = static_cast<char>(random()); break;
        case 2: bytes[at] = kMarks[random() % (sizeof kMarks - 1)]; break;
        case 3: bytes.replace(at, sizeof(DWORD), number, sizeof(DWORD)); break;
        case 4: bytes.replace(at - at % sizeof(DWORD), sizeof(DWORD), number, sizeof(DWORD)); break;
        case 5: bytes.resize(at); break;
        case 6: bytes.erase(at, length); break;
        case 7: bytes.insert(at, bytes.substr(random() % bytes.size(), length)); break;
        default: bytes.insert(at, length * length, bytes[at]); break;
    }
}

}  // namespace

void FeedMutations(const std::string& good, const std::function<void(const std::string&)>& reader) {
    const unsigned first = Setting("FIRST_MUTATION", 0);
    const unsigned end = first + Setting("MUTATIONS", 300);
    const auto previous_filter = SetUnhandledExceptionFilter(NameMutation);
    for (current_mutation = first; current_mutation < end; ++current_mutation) {
        CAPTURE(current_mutation);
        std::mt19937 random(current_mutation);
        std::string damaged = good;
        for (unsigned steps = 1 + random() % 3; steps > 0; --steps) Damage(damaged, random);
        reader(damaged);
    }
    SetUnhandledExceptionFilter(previous_filter);
}

}  // namespace test
