#pragma once

#include <string>

// Moving the old products' quarantined items into the new product: each is written by Isoform as a numbered
// intermediate file into a conversion folder before the old product goes, and stored into the new product's
// quarantine once that is installed. Every step but SetQVBIntermediatePath writes to the log.
namespace upgrade {

class COldsweepApp;

// Chooses the conversion folder when none is chosen, and creates it when it is missing. 1 with the folder in
// `folder` when it exists; 0, with `folder` as it was, when none could be chosen or created.
int PrepareQVBIntermediatePath(COldsweepApp& app, std::string& folder);

// 1 when the folder is set, created when missing; 0 for an empty or null folder, or one that cannot be created.
int SetQVBIntermediatePath(COldsweepApp& app, const char* folder);

// 1 when the folder exists and was copied with its NUL into the `size` bytes of `buffer`, else 0.
int GetQVBIntermediatePath(COldsweepApp& app, char* buffer, int size);

// The exports' answers are those of OswConversionResult.
int ConvertQVBItems(COldsweepApp& app, int index, const char* new_target_path);
int CompleteQVBConversion(COldsweepApp& app, const char* new_target_path);

int GetQVBConvertedItemCount(COldsweepApp& app);
int GetQVBCompletedItemCount(COldsweepApp& app);

}  // namespace upgrade
