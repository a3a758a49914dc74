#define DOCTEST_CONFIG_IMPLEMENT
#include <windows.h>

#include <doctest.h>

#include <cstdio>

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // What was reported before a crash or a hang must not be lost with the buffer.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return doctest::Context(argc, argv).run();
}
