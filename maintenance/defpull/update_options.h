#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "win32/handle.h"

namespace maintenance {

// Texts one after the other, closed by an empty one, in the locked global block that the update client expects.
class ItemList {
public:
    static constexpr size_t kSize = 1024;

    static std::optional<ItemList> Allocate();

    // An item that is empty or does not fit is left out.
    void Add(std::string_view item);
    char* Data() const { return data_; }

private:
    static void UnlockAndFree(HGLOBAL block);

    ItemList() = default;

    win32::Unique<HGLOBAL, UnlockAndFree> block_;
    char* data_ = nullptr;
    size_t used_ = 0;
};

struct UpdateOptions {
    static constexpr DWORD kSwitchS = 1;

    ItemList items;
    DWORD bits = 0;
};

// Reads "/F<item>" and "/S" in either case and ignores all else. Nothing when there is no memory for the list.
std::optional<UpdateOptions> ParseUpdateOptions(std::string_view command_line);

}  // namespace maintenance
