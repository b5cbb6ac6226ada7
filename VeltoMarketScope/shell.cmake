# The application shell: headless logic in velto_shell, its widgets in
# velto_shell_ui, and their tests (label "shell").
find_package(CURL REQUIRED)

velto_library(velto_shell
  SOURCES Services.cpp Modules.cpp MenuModel.cpp Toolbar.cpp AppDelegate.cpp VeltoMarketScope.cpp
          SharedFunctions.cpp Extensions.cpp PreferencesSettings.cpp
  PUBLIC_LIBS velto_marketdata velto_newsstore velto_preferences velto_foundation
  PRIVATE_LIBS CURL::libcurl)

list(APPEND VELTO_SHELL_TEST_SOURCES tests/AppDelegateTest.cpp tests/SharedFunctionsTest.cpp)
list(APPEND VELTO_SHELL_TEST_LIBS velto_shell)
if(VELTO_BUILD_UI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  velto_library(velto_shell_ui SOURCES ui/MainWindow.cpp PUBLIC_LIBS velto_shell Qt6::Widgets)
  list(APPEND VELTO_SHELL_TEST_SOURCES tests/MainWindowTest.cpp)
  list(APPEND VELTO_SHELL_TEST_LIBS velto_shell_ui)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELTO_SHELL_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
list(APPEND VELTO_SHELL_TEST_LIBS PkgConfig::VELTO_SHELL_HTTPLIB)
