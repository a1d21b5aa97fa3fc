# The Python module's tests, included by tests/CMakeLists.txt: one run of
# Debian's pytest per file (a file that collects no test fails its run).
file(GLOB python_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(test_file IN LISTS python_tests)
  get_filename_component(stem ${test_file} NAME_WE)
  add_test(NAME python.${stem}
    COMMAND ${VLQIM_PYTHON_EXECUTABLE} -m pytest -p no:cacheprovider -q -rs ${test_file}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  # A test that hangs (a lock never let go) fails after the timeout.
  set_tests_properties(python.${stem} PROPERTIES LABELS python TIMEOUT 900
    ENVIRONMENT "PYTHONPATH=${VLQIM_PYTHON_DIR};VLQIM_TOOL=$<TARGET_FILE:vlqim_tool>;PYTHONDONTWRITEBYTECODE=1")
endforeach()
