#pragma once

#include "upgrade/oldsweep_app.h"

// The settings of the current line's generations 5.x and 2000 that survive an upgrade: the scanner configuration
// file "SCANCFG.DAT" of the install folder, as opaque bytes, and the value "CorporateFeatures".
namespace upgrade {

// Keeps the settings of every detected product that has them, in its record's slot. 0 when memory ran out.
int SaveConfigOptions(COldsweepApp& app);

// Writes the kept settings of a product into the new product. `new_target_path`, when given, replaces the stored
// one. Answers an OswRestoreResult.
int RestoreConfigOptions(COldsweepApp& app, int index, const char* new_target_path);

}  // namespace upgrade
