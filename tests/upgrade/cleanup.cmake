add_library(upgrade_cleanup_support STATIC pending_stores.cpp)
target_link_libraries(upgrade_cleanup_support PUBLIC test_support)

# The library as a build that carries a remover makes it, with the stand-in remover.
add_library(fixture_OldsweepCarried MODULE
    ${PROJECT_SOURCE_DIR}/upgrade/exports.cpp
    ${PROJECT_SOURCE_DIR}/upgrade/cleanup_exports.cpp
    ${PROJECT_SOURCE_DIR}/upgrade/oldsweep.def)
set_target_properties(fixture_OldsweepCarried PROPERTIES OUTPUT_NAME OldsweepCarried PREFIX "" SUFFIX .dll)
target_link_libraries(fixture_OldsweepCarried PRIVATE
    oldsweep_cleanup oldsweep_parts runtime_locks runtime_locks_unload win32 small_runtime)
target_link_options(fixture_OldsweepCarried PRIVATE -s -Wl,--exclude-all-symbols)
carried_remover_resource(fixture_OldsweepCarried ${TEST_BIN_DIR}/old_program.exe)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/fixture_OldsweepCarried_remover.rc
    PROPERTIES OBJECT_DEPENDS ${TEST_BIN_DIR}/old_program.exe)
add_dependencies(fixture_OldsweepCarried fixture_old_program)
add_tests(upgrade SOURCES pending_operations_test.cpp pending_mutation_test.cpp LIBRARIES oldsweep_pending)
add_tests(upgrade SOURCES locked_file_ops_test.cpp LIBRARIES upgrade_cleanup_support WINDOWS win98 nt40 winxp)
add_tests(upgrade SOURCES removal_test.cpp LIBRARIES oldsweep_cleanup upgrade_cleanup_support upgrade_test_support WINDOWS win98 winxp)
add_tests(upgrade SOURCES shared_files_test.cpp LIBRARIES oldsweep_cleanup upgrade_cleanup_support upgrade_test_support)
add_tests(upgrade SOURCES quarantine_test.cpp LIBRARIES upgrade_cleanup_support upgrade_test_support recording
    WINDOWS win98 winxp)
add_tests(upgrade SOURCES uninstall_test.cpp LIBRARIES upgrade_cleanup_support upgrade_test_support WINDOWS win98 winxp)
add_tests(upgrade SOURCES registry_store_test.cpp LIBRARIES upgrade_cleanup_support upgrade_test_support
    WINDOWS nt40 winxp)
add_tests(upgrade SOURCES install_script_test.cpp LIBRARIES upgrade_cleanup_support upgrade_test_support recording
    WINDOWS win98 winxp EACH_CASE)

add_benchmark(upgrade SOURCES pending_bench.cpp LIBRARIES upgrade_cleanup_support upgrade_test_support)
