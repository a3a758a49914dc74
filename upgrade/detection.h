#pragma once

#include "upgrade/oldsweep_app.h"

// Finding the older installations. Each detector adds at most one product record and answers 1 when it did.
namespace upgrade {

// The current product line: generations 4.x, 5.x and 2000.
int DetectQRN(COldsweepApp& app);

// The predecessor line: release 5.x and the corporate release 6.x.
int DetectFLPG(COldsweepApp& app);

// Replaces the records with what both detectors find, and keeps the settings of what they found. Answers the number
// of products.
int DetectInstallations(COldsweepApp& app);

// The four values of version item 1: the first three bytes of the stored "CurrentVersion", each a signed 8-bit
// number, up to the first zero byte; what is missing counts as 0.
std::array<DWORD, 4> StoredVersionValues(const std::string& bytes);

// Adds a detected product with an empty settings slot. 1 when it was added.
int AddDetectedProduct(COldsweepApp& app, ProductRecord record);

}  // namespace upgrade
