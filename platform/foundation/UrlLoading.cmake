# URL loading on libcurl's multi interface. Its tests talk to a cpp-httplib
# server on 127.0.0.1.
find_package(CURL REQUIRED)
list(APPEND VELTO_FOUNDATION_SOURCES
  UrlResponse.cpp
  UrlSession.cpp
)
list(APPEND VELTO_FOUNDATION_LIBS CURL::libcurl)

if(VELTO_BUILD_TESTS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELTO_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  list(APPEND VELTO_FOUNDATION_TEST_SOURCES tests/UrlSessionTest.cpp)
  # The test program is made after this file is read; link the server library then.
  function(velto_link_url_loading_tests)
    if(TARGET foundation_tests)
      target_link_libraries(foundation_tests PRIVATE PkgConfig::VELTO_HTTPLIB)
    endif()
  endfunction()
  cmake_language(DEFER CALL velto_link_url_loading_tests)
endif()
