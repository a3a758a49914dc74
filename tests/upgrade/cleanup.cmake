add_tests(upgrade SOURCES ${CMAKE_CURRENT_LIST_DIR}/pending_operations_test.cpp LIBRARIES oldsweep_pending)
