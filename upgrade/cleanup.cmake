# The clean-up half of the library: pending reboot operations, forced removal, shared-library counts, quarantine
# conversion and uninstall.
add_import_library(Isoform isoform.def)

add_library(oldsweep_pending STATIC pending_operations.cpp)
target_link_libraries(oldsweep_pending PUBLIC win32)

add_library(oldsweep_cleanup STATIC
    carried_remover.cpp
    forced_removal.cpp
    locked_file_ops.cpp
    op_stores.cpp
    predecessor_leftovers.cpp
    quarantine_conversion.cpp
    server_inf.cpp
    shared_files.cpp
    uninstall.cpp)
target_link_libraries(oldsweep_cleanup PUBLIC oldsweep_pending oldsweep_parts Isoform)

# The predecessor's remover that the library puts in place of an old one on Windows 9x. None is shipped: a build
# that has one names its file here, and a library built without one answers that road with "no uninstaller".
set(OLDSWEEP_CARRIED_REMOVER "" CACHE FILEPATH "The remover program that Oldsweep.dll carries as resource FILE 1003")

# carried_remover_resource(<target> <file>): embeds the file as the carried remover.
function(carried_remover_resource target file)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_remover.rc)
    file(GENERATE OUTPUT ${script} CONTENT "LANGUAGE 9, 1\n1003 FILE \"${file}\"\n")
    target_sources(${target} PRIVATE ${script})
endfunction()

if(OLDSWEEP_CARRIED_REMOVER)
    carried_remover_resource(Oldsweep ${OLDSWEEP_CARRIED_REMOVER})
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Oldsweep_remover.rc
        PROPERTIES OBJECT_DEPENDS ${OLDSWEEP_CARRIED_REMOVER})
endif()
