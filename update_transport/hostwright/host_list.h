#pragma once

#include <string>
#include <vector>

#include "update_transport/hostwright/clear_listing.h"
#include "update_transport/hostwright/host_entry.h"

namespace transport {

// A host file that is being written.
class CHostList {
public:
    // Answers the entry's index.
    size_t Add(CHostEntry entry);
    const CHostEntry* FindByIndex(size_t index) const { return index < entries_.size() ? &entries_[index] : nullptr; }

    // A failure leaves an existing file as it was.
    bool Save(const std::string& path) const;

private:
    bool WriteListing(ClearListing& listing) const;

    std::vector<CHostEntry> entries_;
};

}  // namespace transport
