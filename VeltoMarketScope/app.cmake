# The application executable: a thin main() over the libraries.
if(VELTO_BUILD_UI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(velto-market-scope main.cpp)
  target_compile_options(velto-market-scope PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto-market-scope PRIVATE velto_shell_ui velto_desktop Qt6::Widgets)
  # The binary finds its resources in <build>/resources.
  add_dependencies(velto-market-scope velto_resources)
endif()
