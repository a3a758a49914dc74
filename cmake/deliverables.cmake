# How the files that ship are built. Each lands in dist/, stripped, and is part of the target `dist`.

set(DIST_DIR ${PROJECT_BINARY_DIR}/dist)
add_custom_target(dist ALL)

# ship(<target> <file name>)
function(ship target file_name)
    cmake_path(GET file_name STEM stem)
    cmake_path(GET file_name EXTENSION extension)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${stem} PREFIX "" SUFFIX ${extension}
        RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR} LIBRARY_OUTPUT_DIRECTORY ${DIST_DIR})
    target_link_options(${target} PRIVATE -s)
    add_dependencies(dist ${target})
endfunction()

# add_deliverable(<file name> SOURCES <file>... [LIBRARIES <library>...])
# A GUI program or a library, by the extension. The target is the name without it. A library lists its .def file
# among its sources and exports nothing else.
function(add_deliverable file_name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    cmake_path(GET file_name STEM target)
    if(file_name MATCHES "\\.exe$")
        add_executable(${target} WIN32 ${arg_SOURCES})
    else()
        add_library(${target} MODULE ${arg_SOURCES})
        target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
    endif()
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} win32 small_runtime)
    # One partition: GCC 12 crashes while it splits some of these programs into several.
    target_link_options(${target} PRIVATE -flto -flto-partition=one)
    ship(${target} ${file_name})
endfunction()

# add_import_library(<name> <.def file> [KILL_AT])
# Lets a deliverable link against an outside library that is not at hand. KILL_AT imports `Name@4` as `Name`.
function(add_import_library name def_file)
    cmake_parse_arguments(PARSE_ARGV 2 arg "KILL_AT" "" "")
    cmake_path(ABSOLUTE_PATH def_file)
    set(archive ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a)
    add_custom_command(OUTPUT ${archive} DEPENDS ${def_file} VERBATIM COMMAND_EXPAND_LISTS
        COMMAND ${CMAKE_DLLTOOL} $<$<BOOL:${arg_KILL_AT}>:--kill-at> -d ${def_file} -l ${archive})
    add_custom_target(${name}_archive DEPENDS ${archive})
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${archive})
    add_dependencies(${name} ${name}_archive)
endfunction()

# add_driver(<file name> ENTRY <decorated entry> SOURCES <file>...)
# A kernel-mode driver: native subsystem, no C runtime, imports from the kernel and the HAL only. Every object
# named is linked whole, routines that the driver itself does not call included.
function(add_driver file_name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY" "SOURCES")
    cmake_path(GET file_name STEM target)
    add_library(${target} MODULE ${arg_SOURCES})
    set_target_properties(${target} PROPERTIES LINK_OPTIONS "")
    target_link_options(${target} PRIVATE -nostdlib -Wl,--subsystem,native,-e,_${arg_ENTRY},--exclude-all-symbols
        -Wl,--no-insert-timestamp,--fatal-warnings)
    target_link_libraries(${target} PRIVATE ntoskrnl hal)
    ship(${target} ${file_name})
endfunction()
