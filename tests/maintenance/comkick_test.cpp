#include "tests/maintenance/product.h"
#include "tests/outside/product_com/product_com.h"
#include "tests/outside/recording/recording.h"

TEST_CASE("Comkick opens the scan dialogs and ends with 0 although they report a failure") {
    const outside::Recording recording;
    const test::RegisteredClass dialogs(outside::kScanDialogsClass);
    CHECK(test::RunProgram(test::DistPath("Comkick.exe")) == 0);
    CHECK(recording.Calls() == test::Names{"open", "release dialogs"});
}

TEST_CASE("Comkick ends quietly without the scan-dialogs object") {
    CHECK(test::RunProgram(test::DistPath("Comkick.exe")) == 0);
}
