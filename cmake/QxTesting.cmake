# Test helpers shared by every folder.
if(QX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Every test program runs through this wrapper, which sets the shared environment (sanitizer
# options, suppressions, off-screen Qt). A wrapper, not test properties: a list-valued
# ENVIRONMENT does not survive gtest_discover_tests.
set(QX_TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/run-test.sh)

# qx_add_gtest(target source... LIBS lib...): a GoogleTest binary registered with CTest.
function(qx_add_gtest target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    CROSSCOMPILING_EMULATOR ${QX_TEST_LAUNCHER})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
endfunction()

# qx_add_qtest(target source... LIBS lib... [SCREENSHOT file]): a QTest program that drives
# real widgets off screen, registered with CTest as one entry. SCREENSHOT names a PNG under the
# build folder that the program saves (it sees the path as SCREENSHOT_PATH).
function(qx_add_qtest target)
  cmake_parse_arguments(ARG "" "SCREENSHOT" "LIBS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt6::Test)
  set_target_properties(${target} PROPERTIES
    AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_SCREENSHOT)
    target_compile_definitions(${target} PRIVATE
      SCREENSHOT_PATH="${CMAKE_BINARY_DIR}/${ARG_SCREENSHOT}")
  endif()
  qx_add_script_test(${target} $<TARGET_FILE:${target}>)
endfunction()

# qx_add_script_test(name command...): a CTest entry that runs a command with the shared
# environment. The command may name a target; it is resolved to its file.
function(qx_add_script_test name)
  set(command ${ARGN})
  list(POP_FRONT command program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${name} COMMAND ${QX_TEST_LAUNCHER} ${program} ${command})
endfunction()
