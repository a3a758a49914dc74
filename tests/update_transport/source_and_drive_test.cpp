#include "tests/support/test.h"
#include "update_transport/lanfetch/drive_space.h"
#include "update_transport/lanfetch/source_reach.h"

using namespace transport;

TEST_CASE("connections are tried from the folder upwards, as the entry's user and then as the current one") {
    const struct {
        const char* folder;
        DWORD attributes;
        size_t succeeds_at;
        SescResult result;
        test::Names attempts;
    } cases[] = {
        {"", FILE_ATTRIBUTE_DIRECTORY, 1, SESC_BAD_SOURCE_FOLDER, {}},
        {R"(\\s\h)", FILE_ATTRIBUTE_DIRECTORY, 1, SESC_OK, {}},
        {R"(\\s\h\file)", FILE_ATTRIBUTE_ARCHIVE, 1, SESC_BAD_SOURCE_FOLDER, {}},
        {R"(\\s\h\a\)", INVALID_FILE_ATTRIBUTES, 1, SESC_OK, {R"(\\s\h\a me -)"}},
        {R"(\\s\h/a)",
         INVALID_FILE_ATTRIBUTES,
         4,
         SESC_OK,
         {R"(\\s\h/a me -)", R"(\\s\h/a - -)", R"(\\s\h me -)", R"(\\s\h - -)"}},
        {R"(\\s\h)",
         INVALID_FILE_ATTRIBUTES,
         0,
         SESC_NO_CONNECTION,
         {R"(\\s\h me -)", R"(\\s\h - -)", R"(\\s me -)", R"(\\s - -)", R"(\\ me -)", R"(\\ - -)"}},
        {R"(Q:\)", INVALID_FILE_ATTRIBUTES, 0, SESC_NO_CONNECTION, {R"(Q:\ me -)", R"(Q:\ - -)"}},
    };
    CHost host("C:\\no such file", "Host0");
    host.login = "me";
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        test::Names attempts;
        const auto connect = [&](const std::string& remote, const char* login, const char* password) {
            attempts.push_back(remote + ' ' + (login ? login : "-") + ' ' + (password ? password : "-"));
            return attempts.size() == c.succeeds_at ? SESC_OK : SESC_NO_CONNECTION;
        };
        CHECK(ReachSource(c.folder, host, {[&](const std::string&) { return c.attributes; }, connect}) == c.result);
        CHECK(attempts == c.attempts);
    }
}

TEST_CASE("free space is counted in whole clusters, with a reserve on Windows' drive") {
    const struct {
        DriveFigures drive;
        uint64_t size, replaced_size;
        int headroom;
    } cases[] = {
        {{4096, 1, false}, 1, 0, 0},
        {{4096, 1, false}, 4097, 0, -94},
        {{4096, 2, false}, 8193, 4097, 4096},
        {{4096, 5, true}, 1, 0, 0},
        {{4096, 4, true}, 1, 0, -94},
        {{16384, 4, true}, 1, 0, 0},
        {{32768, 3, true}, 1, 0, 0},
        {{4096, 100, false}, 0xFFFFFFFF, 0, -94},
        {{4096, 0xFFFFFFFF, false}, 4096, 4096, 0x7FFFF000},
        {{0, 100, false}, 1, 0, -93},
    };
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        CHECK(Headroom(c.drive, c.size, c.replaced_size) == c.headroom);
    }
}

TEST_CASE("the destination's drive is the one it names, or the current one") {
    for (const char* path : {"c:\\new", "new"}) CHECK(CDriveSpace(path).CheckFree(1, path) > 0);
    for (const char* path : {"Q:\\new", "!:\\new"}) CHECK(CDriveSpace(path).CheckFree(1, path) == -92);
}
