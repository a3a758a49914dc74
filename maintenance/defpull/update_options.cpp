#include "maintenance/defpull/update_options.h"

#include <algorithm>

#include "win32/text.h"

namespace maintenance {

std::optional<ItemList> ItemList::Allocate() {
    ItemList list;
    *list.block_.Receive() = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kSize);
    if (list.block_) list.data_ = static_cast<char*>(GlobalLock(list.block_.Get()));
    if (!list.data_) return std::nullopt;
    return list;
}

void ItemList::Add(std::string_view item) {
    // The block starts out zeroed, so the item's terminator and the list's need only room.
    constexpr size_t kTerminators = 2;
    if (item.empty() || used_ + item.size() + kTerminators > kSize) return;
    used_ += item.copy(data_ + used_, item.size()) + 1;
}

void ItemList::UnlockAndFree(HGLOBAL block) {
    GlobalUnlock(block);
    GlobalFree(block);
}

std::optional<UpdateOptions> ParseUpdateOptions(std::string_view command_line) {
    auto items = ItemList::Allocate();
    if (!items) return std::nullopt;
    UpdateOptions options{std::move(*items)};

    for (std::string_view rest = command_line;;) {
        const size_t slash = win32::FindFirst(rest, "/");
        if (slash == std::string_view::npos || slash + 1 == rest.size()) return options;
        const char letter = rest[slash + 1];
        const size_t letter_size = IsDBCSLeadByte(letter) ? 2 : 1;
        rest.remove_prefix(std::min(slash + 1 + letter_size, rest.size()));

        if (letter == 'f' || letter == 'F') options.items.Add(rest.substr(0, win32::FindFirst(rest, " /")));
        if (letter == 's' || letter == 'S') options.bits |= UpdateOptions::kSwitchS;
    }
}

}  // namespace maintenance
