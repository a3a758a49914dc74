// The texts that a program calling ReportOsMismatch carries in its string table.
#pragma once

#define IDS_INSTALLED_FOR_95 50002
#define IDS_INSTALLED_FOR_98 50003
#define IDS_MISMATCH_CAPTION 50004
