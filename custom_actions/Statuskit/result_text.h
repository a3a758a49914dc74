// The table of results that the final dialog shows, made from the installer's result file.
#pragma once

#include <windows.h>

#include <msi.h>

#include <string>
#include <vector>

#include "package_contract/result_file.h"

namespace statuskit {

// Sets "RESULT_TEXT"; see fnMSILoadStatusFile.
UINT LoadStatusFile(MSIHANDLE install);

// One line per record of the Install and Rollback rounds, in file order: the base name in 46 columns (a longer one
// shortened with "..."), the round's word in 11, the outcome's word, CR LF. `word` loads a word by its id.
std::wstring ResultTable(const std::vector<package_contract::ResultRecord>& records, std::wstring (*word)(unsigned id));

}  // namespace statuskit
