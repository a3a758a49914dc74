// Old installations of each product type, staged in the registry and a folder of their own as their setup left
// them, and removed again at the end of the scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/registry.h"

namespace test {

class StagedProduct {
public:
    // `uninstall_command` is stored as the product's "UninstallString"; "%FOLDER%" in it stands for the install
    // folder. Types 1 to 3 get a main program of generation 4, 5 or 6; types 4 and 5 a remover.
    StagedProduct(int type, const std::string& uninstall_command);
    StagedProduct(const StagedProduct&) = delete;
    StagedProduct& operator=(const StagedProduct&) = delete;

    // The install folder, and for types 2, 3 and 5 the second folder.
    const std::string& Folder() const { return folder_; }
    const std::string& SecondFolder() const { return second_folder_; }

private:
    void Key(const std::string& path, const char* name, const std::string& text);

    TempFolder root_;
    std::string folder_;
    std::string second_folder_;
    std::vector<std::unique_ptr<ScopedKey>> keys_;
};

}  // namespace test
