set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The win32 thread model needs no pthread library, which would not load on Windows 98.
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_RC_FLAGS_INIT "--preprocessor=i686-w64-mingw32-gcc-win32 --preprocessor-arg=-E --preprocessor-arg=-xc \
--preprocessor-arg=-DRC_INVOKED")

# Include paths stay on the command line, where editors and clang-tidy can read them.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/rules.cmake)
