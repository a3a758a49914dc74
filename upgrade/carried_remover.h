#pragma once

#include <string>

// The predecessor's remover that a build may carry, put in place of an old one on Windows 9x. It is an outside
// program: its bytes are written out as they stand and never read.
namespace upgrade {

class COldsweepApp;

// The resource of the library that holds the carried remover, when the build embeds one.
inline constexpr int kCarriedRemoverResource = 1003;
inline constexpr char kCarriedRemoverType[] = "FILE";

// Writes the carried remover at `program`. The old one goes only once its backup "<name>.BAK" stands, and comes back
// when the new one cannot be written. Answers an OswUninstallResult: done, or no uninstaller when the library carries
// none or it could not be put in place.
int PutCarriedRemover(COldsweepApp& app, const std::string& program);

}  // namespace upgrade
