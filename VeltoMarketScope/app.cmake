# The application executable: a thin main() over the libraries.
if(VELTO_BUILD_UI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(velto-market-scope main.cpp)
  target_compile_options(velto-market-scope PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto-market-scope PRIVATE velto_shell_ui velto_desktop velto_newsfetch velto_marketdata Qt6::Widgets)
  # The bundle's build number (an integer the preferences record): 0.1.0 is 100.
  math(EXPR velto_build_number
    "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
  target_compile_definitions(velto-market-scope PRIVATE VELTO_BUILD_NUMBER="${velto_build_number}")
  # The binary finds its resources in <build>/resources.
  add_dependencies(velto-market-scope velto_resources)
endif()
