#include "update_transport/hostwright/host_list.h"

#include "update_transport/hostwright/host_munger.h"
#include "update_transport/hostwright/profile_text.h"
#include "win32/process.h"
#include "win32/text.h"

namespace transport {

size_t CHostList::Add(CHostEntry entry) {
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
}

bool CHostList::Save(const std::string& path) const {
    // A double quote would end the argument, and the rest of the path would be taken for switches.
    if (path.empty() || path.find('"') != std::string::npos) return false;
    ClearListing listing;
    return WriteListing(listing) && RunHostMunger("-i" + win32::Quote(listing.Path()) + " -o" + win32::Quote(path));
}

// The profile functions are no use here: they stop at 64 KiB on Windows 9x, and may fail unseen in their cache.
bool CHostList::WriteListing(ClearListing& listing) const {
    std::string text;
    AppendSection(text, "RozoveHost",
                  {{"version", "1.0"},
                   {"date", "9702102300"},
                   {"Hosts", win32::Format("%d", static_cast<int>(entries_.size()))},
                   {"16bit", "NO"}});
    for (size_t index = 0; const CHostEntry* entry = FindByIndex(index); ++index) entry->WriteSection(text, index);
    return listing.Create(text);
}

}  // namespace transport
