# The clean-up half of Oldsweep: pending file operations, forced removal, shared-library counts, quarantine
# conversion and uninstall.
add_library(oldsweep_pending STATIC ${CMAKE_CURRENT_LIST_DIR}/pending_operations.cpp)
target_link_libraries(oldsweep_pending PUBLIC win32)
add_import_library(Isoform isoform.def)
