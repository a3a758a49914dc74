// Oldsweep.dll as the install script uses it, and the log that it writes.
#pragma once

#include <string>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "upgrade/oldsweep.h"

namespace test {

inline constexpr char kMakerKey[] = "Software\\Veltrano";

// Oldsweep.dll loaded from the build. Each export is called under its plain name.
struct Oldsweep : LoadedLibrary {
    Oldsweep() : Oldsweep(DistPath("Oldsweep.dll")) {}
    // A copy elsewhere, which reads the settings file beside it, or another build.
    explicit Oldsweep(const std::string& path) : LoadedLibrary(path) {}

#define OSW_EXPORT(name) decltype(::name)* const name = Export<decltype(::name)>(#name)
    OSW_EXPORT(DetectInstallations);
    OSW_EXPORT(GetProductType);
    OSW_EXPORT(GetProductFlags);
    OSW_EXPORT(GetProductPath1);
    OSW_EXPORT(GetProductPath2);
    OSW_EXPORT(GetProductDetailString);
    OSW_EXPORT(IsUninstallSupported);
    OSW_EXPORT(SetNewTargetPath);
    OSW_EXPORT(SetPTRACE);
    OSW_EXPORT(ExamineVersionInfo);
    OSW_EXPORT(UninstallProduct);
    OSW_EXPORT(RestoreConfigOptions);
    OSW_EXPORT(ExamineLockedFileOps);
    OSW_EXPORT(SetQVBIntermediatePath);
    OSW_EXPORT(GetQVBIntermediatePath);
    OSW_EXPORT(ConvertQVBItems);
    OSW_EXPORT(CompleteQVBConversion);
    OSW_EXPORT(GetQVBConvertedItemCount);
    OSW_EXPORT(GetQVBCompletedItemCount);
#undef OSW_EXPORT

    // All the description lines of a product.
    Names Details(int index) const;
    std::string Path1(int index) const;
    std::string Path2(int index) const;
};

// Makes the library log into a folder of its own while it lives, with one line per write when `commit_per_line`.
// Set it up before loading the library.
class LogFolder {
public:
    explicit LogFolder(bool commit_per_line = false);
    ~LogFolder();

    std::string Path() const { return folder_.Path() + "\\logs"; }
    // The lines of a log file in that folder, without their line ends. The library must have unloaded, unless it
    // commits per line.
    Names Lines(const std::string& name = "Osw.Log") const;

private:
    TempFolder folder_;
};

// The lines from the first that is `first` on, in a log that may hold earlier exports.
Names LinesFrom(const Names& lines, const std::string& first);

// The lines of one step: from its first entry line `entry` to its exit line "<entry> returned <result>".
Names StepLines(const Names& lines, const std::string& entry);

bool HasLine(const Names& lines, const std::string& line);

}  // namespace test
