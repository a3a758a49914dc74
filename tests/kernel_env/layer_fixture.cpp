#include "tests/kernel_env/layer_fixture.h"

#include "kernel_env/layer/guard_state.h"
#include "kernel_env/runtime/record_table.h"

namespace test {

Layer::Layer() {
    Standin_Reset();
    REQUIRE(kenvlay::InitializeLayer() == 1);
    baseline_blocks_ = Standin_PoolBlocks();
    environment_ = kenvlay::EnterEnvironment();
    REQUIRE(environment_);
}

Layer::~Layer() {
    kenvlay::LeaveEnvironment(static_cast<kenvlay::ThreadEnvironment*>(environment_));
    CHECK(Standin_PoolBlocks() == baseline_blocks_);
    kenvlay::ShutdownLayer();
    CHECK(Standin_PoolBlocks() == 0);
    ExpectNoViolations();
}

void ExpectNoViolations() {
    std::string found;
    for (int i = 0; i < Standin_ViolationCount(); ++i) found += std::string(Standin_Violation(i)) + "\n";
    CHECK_MESSAGE(found.empty(), found);
}

}  // namespace test
