#include "upgrade/detection.h"

#include "upgrade/config_options.h"

namespace upgrade {

int DetectInstallations(COldsweepApp& app) {
    const LoggedStep step(app.log, "DetectInstallations()");
    app.ClearProductRecords();
    // Two statements: install scripts rely on the current line's record coming first.
    int found = DetectQRN(app);
    found += DetectFLPG(app);
    SaveConfigOptions(app);
    return step.Return(found);
}

std::array<DWORD, 4> StoredVersionValues(const std::string& bytes) {
    std::array<DWORD, 4> values{};
    for (size_t i = 0; i < 3 && i < bytes.size() && bytes[i] != '\0'; ++i) {
        values[i] = static_cast<DWORD>(static_cast<int>(static_cast<signed char>(bytes[i])));
    }
    return values;
}

int AddDetectedProduct(COldsweepApp& app, ProductRecord record) {
    record.saved.reset();
    return app.records.Add(std::move(record), RunningFamily()) ? 1 : 0;
}

}  // namespace upgrade
