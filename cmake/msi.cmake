# How Windows Installer packages are built for the tests and the sample: wixl compiles a .wxs source, then msibuild
# adds what wixl cannot write, such as custom tables and their rows. Both tools come from msitools.

find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

# add_msi_package(<file name> WXS <source> [OUTPUT_DIRECTORY <folder>] [DEFINES <name>=<value>...]
#                 [QUERIES <sql>...] [TABLES <file.idt>...] [DEPENDS <file or target>...])
# Builds the package into the folder (test-bin/ by default) as the target msi_<name without the extension>, part of
# `all`.
# - DEFINES are the source's $(var.<name>) values. A value may be a generator expression, such as the path of a
#   library that a Binary element carries: Actkit=$<TARGET_FILE:Actkit>, with the target in DEPENDS. Relative file
#   names, in a define or in the source, are found from the source's folder.
# - QUERIES run in order after wixl, e.g. "CREATE TABLE `VelPkgProperty` (...)" then "INSERT INTO ...". Quote
#   names with backticks and texts with single quotes.
# - TABLES are imported after the queries. An imported table replaces a table of the same name whole. A stream
#   column's cells name files in a folder beside the .idt, named after the table: Data.idt with Data/blob.bin.
# Rows of the standard Binary table are best given as Binary elements in the source, since importing that table
# would drop the ones wixl wrote.
function(add_msi_package file_name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "WXS;OUTPUT_DIRECTORY" "DEFINES;QUERIES;TABLES;DEPENDS")
    if(NOT arg_WXS)
        message(FATAL_ERROR "add_msi_package(${file_name}) needs WXS")
    endif()
    if(NOT arg_OUTPUT_DIRECTORY)
        set(arg_OUTPUT_DIRECTORY ${TEST_BIN_DIR})
    endif()
    cmake_path(ABSOLUTE_PATH arg_WXS)
    cmake_path(GET file_name STEM stem)
    set(package ${arg_OUTPUT_DIRECTORY}/${file_name})
    set(draft ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.draft)

    # wixl finds a file only by a relative path, so absolute ones are made relative to the folder that it runs in.
    set(defines)
    foreach(define IN LISTS arg_DEFINES)
        if(NOT define MATCHES "^([^=]+)=(.*)$")
            message(FATAL_ERROR "add_msi_package(${file_name}): a define is <name>=<value>, not ${define}")
        endif()
        set(name ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        if(value MATCHES "^(/|\\$<)")
            set(value "$<IF:$<PATH:IS_ABSOLUTE,${value}>,$<PATH:RELATIVE_PATH,${value},${CMAKE_CURRENT_SOURCE_DIR}>,${value}>")
        endif()
        list(APPEND defines -D ${name}=${value})
    endforeach()
    set(steps)
    foreach(query IN LISTS arg_QUERIES)
        list(APPEND steps COMMAND ${MSIBUILD} ${draft} -q ${query})
    endforeach()
    set(tables)
    foreach(table IN LISTS arg_TABLES)
        cmake_path(ABSOLUTE_PATH table)
        cmake_path(GET table PARENT_PATH folder)
        cmake_path(GET table STEM table_name)
        # msibuild looks for a table's stream files from the folder it runs in.
        list(APPEND steps COMMAND ${CMAKE_COMMAND} -E chdir ${folder} ${MSIBUILD} ${draft} -i ${table})
        file(GLOB_RECURSE streams CONFIGURE_DEPENDS ${folder}/${table_name}/*)
        list(APPEND tables ${table} ${streams})
    endforeach()

    # The package appears only when every step has worked, so a failed build never leaves half a package behind.
    add_custom_command(OUTPUT ${package}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_OUTPUT_DIRECTORY}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${draft}
        COMMAND ${WIXL} -a x86 ${defines} -o ${draft} ${arg_WXS}
        ${steps}
        COMMAND ${CMAKE_COMMAND} -E rename ${draft} ${package}
        DEPENDS ${arg_WXS} ${tables} ${arg_DEPENDS}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Building the package ${file_name}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(msi_${stem} ALL DEPENDS ${package})
endfunction()
