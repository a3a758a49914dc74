#pragma once

#include <string>
#include <string_view>

namespace transport {

// A temporary file for text that holds passwords. It has a name of its own, on the NT family only its owner may open
// it, and it is overwritten and deleted at the end of the scope.
class ClearListing {
public:
    ClearListing() = default;
    ClearListing(const ClearListing&) = delete;
    ClearListing& operator=(const ClearListing&) = delete;
    ~ClearListing();

    // Call once.
    bool Create(std::string_view text);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    size_t size_ = 0;
};

}  // namespace transport
