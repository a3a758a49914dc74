# The clean-up half of the library: pending reboot operations, forced removal, shared-library counts, quarantine
# conversion and uninstall.
add_import_library(Isoform isoform.def)

add_library(oldsweep_pending STATIC pending_operations.cpp)
target_link_libraries(oldsweep_pending PUBLIC win32)

add_library(oldsweep_cleanup STATIC forced_removal.cpp locked_file_ops.cpp quarantine_conversion.cpp shared_files.cpp)
target_link_libraries(oldsweep_cleanup PUBLIC oldsweep_pending oldsweep_parts Isoform)
