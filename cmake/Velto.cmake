# Shared build helpers for the modules.

set(VELTO_WARNINGS -Wall -Wextra)

# While modules are written side by side, a listed source that does not exist
# yet is dropped with a warning instead of failing the whole configure.
option(VELTO_STRICT_SOURCES "Fail on listed sources that do not exist" OFF)
function(velto_existing_sources out)
  set(kept)
  foreach(src IN LISTS ARGN)
    if(IS_ABSOLUTE "${src}")
      set(path "${src}")
    else()
      set(path "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
    if(EXISTS "${path}" OR VELTO_STRICT_SOURCES)
      list(APPEND kept "${src}")
    else()
      message(WARNING "${CMAKE_CURRENT_SOURCE_DIR}: source ${src} does not exist; left out")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# velto_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose include root is the repository root, so headers are
# included as "platform/core/Alert.h", "numerics/Matrix.h" and so on.
function(velto_library target)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  velto_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    message(WARNING "${target}: no sources yet; target left out")
    return()
  endif()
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
  velto_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    message(WARNING "${name}: no sources yet; test left out")
    return()
  endif()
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
