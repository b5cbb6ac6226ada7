# Shared build helpers for the modules.

set(VELTO_WARNINGS -Wall -Wextra)

# velto_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose include root is the repository root, so headers are
# included as "platform/core/Alert.h", "numerics/Matrix.h" and so on.
function(velto_library target)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VELTO_WARNINGS})
  if(A_PUBLIC_LIBS)
    target_link_libraries(${target} PUBLIC ${A_PUBLIC_LIBS})
  endif()
  if(A_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${A_PRIVATE_LIBS})
  endif()
endfunction()

# velto_test(<name> LABEL <label> SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s])
# One GoogleTest program per module, registered with CTest under its label.
# Tests run in their own build folder with VELTO_TEST_FIXTURES pointing at
# the module's tests/fixtures folder.
function(velto_test name)
  if(NOT VELTO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VELTO_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
    VELTO_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set(env QT_QPA_PLATFORM=offscreen "VELTO_TEST_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures" ${A_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()
