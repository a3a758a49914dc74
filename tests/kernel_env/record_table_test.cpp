#include "kernel_env/runtime/record_table.h"

#include "tests/kernel_env/layer_fixture.h"

using namespace kenvlay;

TEST_CASE("a thread's record in a column is shared by its references and freed with the last one") {
    test::Layer layer;
    const uint32_t column = AddColumn(12);
    REQUIRE(column != 0);
    auto* first = static_cast<uint32_t*>(GetThreadRecord(column));
    auto* second = static_cast<uint32_t*>(GetThreadRecord(column));
    REQUIRE(first);
    CHECK(first == second);
    CHECK((first[0] == 0 && first[1] == 0 && first[2] == 0));
    first[0] = 0xFEEDFACE;
    const int with_record = Standin_PoolBlocks();
    ReleaseThreadRecord(column, first);
    CHECK(Standin_PoolBlocks() == with_record);
    ReleaseThreadRecord(column, first);
    CHECK(Standin_PoolBlocks() == with_record - 1);

    auto* fresh = static_cast<uint32_t*>(GetThreadRecord(column));
    REQUIRE(fresh);
    CHECK(fresh[0] == 0);
    ReleaseThreadRecord(column, fresh);
    // A release without a record changes nothing.
    ReleaseThreadRecord(column, fresh);
    CHECK(Standin_PoolBlocks() == with_record - 1);
    RemoveColumn(column);
}

TEST_CASE("records of one thread in two columns, and of two threads in one, are independent") {
    test::Layer layer;
    const uint32_t a = AddColumn(4);
    const uint32_t b = AddColumn(4);
    auto* in_a = static_cast<uint32_t*>(GetThreadRecord(a));
    auto* in_b = static_cast<uint32_t*>(GetThreadRecord(b));
    REQUIRE((in_a && in_b));
    CHECK(in_a != in_b);
    *in_a = 1;
    *in_b = 2;
    ReleaseThreadRecord(a, in_a);
    auto* still_b = static_cast<uint32_t*>(GetThreadRecord(b));
    CHECK(still_b == in_b);
    CHECK(*still_b == 2);

    void* other = Standin_NewThread();
    test::AsThread(other, [&] {
        auto* theirs = static_cast<uint32_t*>(GetThreadRecord(b));
        REQUIRE(theirs);
        CHECK(theirs != in_b);
        CHECK(*theirs == 0);
        ReleaseThreadRecord(b, theirs);
    });
    Standin_EndThread(other);
    ReleaseThreadRecord(b, still_b);
    ReleaseThreadRecord(b, in_b);
    RemoveColumn(a);
    RemoveColumn(b);
}

TEST_CASE("columns are numbered from 1 and a column that could not be added takes no number") {
    test::Layer layer;
    // The environment column is 1.
    CHECK(AddColumn(8) == 2);
    Standin_FailAllocation(100);  // part-way through the 256 buckets
    CHECK(AddColumn(8) == 0);
    Standin_FailAllocation(0);
    CHECK(AddColumn(8) == 3);
    auto* record = GetThreadRecord(3);
    CHECK(record);
    ReleaseThreadRecord(3, record);
    // Unknown and removed columns give no record.
    CHECK(GetThreadRecord(4) == nullptr);
    RemoveColumn(2);
    CHECK(GetThreadRecord(2) == nullptr);
    CHECK(GetThreadRecord(0) == nullptr);
}

TEST_CASE("the bucket of a thread comes from bits 8 to 23 of its object's address") {
    const struct {
        uintptr_t address;
        uint32_t bucket;
    } cases[] = {
        {0x00000000, 0x00}, {0x000012FF, 0x12}, {0x00001200, 0x12},
        {0x00340000, 0x34}, {0x00341200, 0x46}, {0x81FFFF00, 0xFE},
    };
    for (const auto& c : cases) {
        CAPTURE(c.address);
        CHECK(RecordBucketIndex(reinterpret_cast<void*>(c.address)) == c.bucket);
    }
}

TEST_CASE("the last-error value lives as long as the thread holds its environment") {
    test::Layer layer;
    SetLastErrorValue(5);
    CHECK(GetLastErrorValue() == 5);
    void* other = Standin_NewThread();
    test::AsThread(other, [] {
        ThreadEnvironment* environment = EnterEnvironment();
        REQUIRE(environment);
        CHECK(EnterEnvironment() == environment);
        SetLastErrorValue(7);
        LeaveEnvironment(environment);
        CHECK(GetLastErrorValue() == 7);
        LeaveEnvironment(environment);
        CHECK(GetLastErrorValue() == 0);
        SetLastErrorValue(9);
        CHECK(GetLastErrorValue() == 0);
    });
    Standin_EndThread(other);
    CHECK(GetLastErrorValue() == 5);
}

TEST_CASE("a thread that ended leaves no records for a thread whose object lands at the same address") {
    test::Layer layer;
    const uint32_t column = AddColumn(4);
    void* ended = Standin_NewThread();
    test::AsThread(ended, [&] {
        auto* record = static_cast<uint32_t*>(GetThreadRecord(column));
        REQUIRE(record);
        *record = 42;
        REQUIRE(EnterEnvironment());
    });
    ForgetThreadRecords(static_cast<PKTHREAD>(ended));
    CHECK(Standin_PoolBlocks() == layer.baseline_blocks() + 1);  // the caller's own environment
    test::AsThread(ended, [&] {
        CHECK(FindThreadRecord(g_environment_column) == nullptr);
        auto* record = static_cast<uint32_t*>(GetThreadRecord(column));
        REQUIRE(record);
        CHECK(*record == 0);
        ReleaseThreadRecord(column, record);
    });
    Standin_EndThread(ended);
    RemoveColumn(column);
}
