// For what Wine cannot be made to do: a call that hangs, a full disk, a full message queue, a minute that passes.
#pragma once

#include <windows.h>

#include <functional>
#include <type_traits>

#include "tests/support/test.h"

namespace test {

// Points the loaded module's import of that name at `function`, and answers where it pointed. Null when the module
// is no longer loaded or has no such import.
void* RedirectImport(HMODULE module, const char* name, void* function);

// Within its scope, `module` calls `replacement` in place of a Windows function, on whichever thread. Other modules,
// the test included, still call the real one. `real` only gives the type; one replacement per type at a time.
template <typename Result, typename... Arguments>
class ReplacedImport {
public:
    template <typename Replacement>
    ReplacedImport(HMODULE module, const char* name, [[maybe_unused]] Result(WINAPI* real)(Arguments...),
                   Replacement replacement)
        : module_(module), name_(name) {
        REQUIRE(!replacement_);
        replacement_ = std::move(replacement);
        previous_ = RedirectImport(module, name, reinterpret_cast<void*>(Call));
        REQUIRE(previous_ != nullptr);
    }
    ReplacedImport(const ReplacedImport&) = delete;
    ReplacedImport& operator=(const ReplacedImport&) = delete;
    ~ReplacedImport() {
        RedirectImport(module_, name_, previous_);
        replacement_ = nullptr;
    }

private:
    static Result WINAPI Call(Arguments... arguments) { return replacement_(arguments...); }

    static inline std::function<Result(Arguments...)> replacement_;
    HMODULE module_;
    const char* name_;
    void* previous_ = nullptr;
};

}  // namespace test
