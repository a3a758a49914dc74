// Test packages run through the Windows Installer: a copy laid out as the installer lays out its payload, single
// actions run on an opened package, and whole installs.
#pragma once

#include <windows.h>

#include <msi.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace test {

// A copy of a fixture package in an extraction folder of its own: <folder>\~VTX1A2B\<name>\<name>.
class PackageCopy {
public:
    explicit PackageCopy(const std::string& fixture = "probe.msi");

    // Runs the queries on the copy's database and commits them, so that a test has the rows it needs.
    void Edit(const std::vector<std::string>& queries) const;
    // Runs one query whose `?` marks take the texts, for values that a query's text cannot hold.
    void Insert(const std::string& query, std::initializer_list<std::string> values) const;

    std::string ExtractionFolder() const { return extraction_folder_; }
    std::string SourceFolder() const { return source_folder_; }  // ends with a backslash
    std::string Path() const { return path_; }
    std::string InExtractionFolder(const std::string& name) const { return extraction_folder_ + "\\" + name; }

private:
    TempFolder temp_;
    std::string extraction_folder_;
    std::string source_folder_;
    std::string path_;
};

// The information lines that the Windows Installer passes on while it is in scope: the text of each record whose
// first field is 4 and second field a text, as the custom actions send their lines.
class InstallerLog {
public:
    InstallerLog();
    InstallerLog(const InstallerLog&) = delete;
    InstallerLog& operator=(const InstallerLog&) = delete;
    ~InstallerLog();

    const std::vector<std::string>& Lines() const { return lines_; }
    // True when some line holds the text.
    bool Has(const std::string& text) const;
    // How many lines hold the text.
    size_t Count(const std::string& text) const;
    // All lines, one after the other, for a failure message.
    std::string Joined() const;
    void Clear() { lines_.clear(); }

private:
    static int WINAPI Handle(void* context, UINT type, MSIHANDLE record);

    std::vector<std::string> lines_;
    INSTALLUI_HANDLER_RECORD previous_ = nullptr;
};

// A package opened as the installer opens it, with its source resolved and, unless asked otherwise, costed; its
// sequences do not run. Before costing the installer cannot tell the source paths of its folders.
class OpenedPackage {
public:
    enum Costing { kCosted, kUncosted };

    explicit OpenedPackage(const std::string& path, INSTALLUILEVEL level = INSTALLUILEVEL_NONE,
                           Costing costing = kCosted);
    OpenedPackage(const OpenedPackage&) = delete;
    OpenedPackage& operator=(const OpenedPackage&) = delete;
    ~OpenedPackage();

    // Runs an action of the package, such as a custom action, by its name.
    UINT Run(const std::string& action) const;

    std::string Property(const std::string& name) const;
    void SetProperty(const std::string& name, const std::string& value) const;
    std::string TargetPath(const std::string& directory) const;
    MSIHANDLE Get() const { return handle_; }

private:
    MSIHANDLE handle_ = 0;
};

// Installs the package without UI, with the properties on its command line. Answers the Windows Installer's result.
UINT Install(const std::string& path, const std::string& properties = "");
UINT Uninstall(const std::string& path, const std::string& properties = "");

}  // namespace test
