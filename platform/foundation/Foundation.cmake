# The foundation's own sources and tests (URL loading lives in UrlLoading.cmake).
list(APPEND VELTO_FOUNDATION_SOURCES
  MainQueue.cpp
  NotificationCenter.cpp
  RunLoop.cpp
  WorkQueue.cpp
  PropertyList.cpp
  Paths.cpp
  UserDefaults.cpp
  KeyChainBackend.cpp
)
list(APPEND VELTO_FOUNDATION_TEST_SOURCES
  tests/MainQueueTest.cpp
  tests/NotificationCenterTest.cpp
  tests/RunLoopTest.cpp
  tests/WorkQueueTest.cpp
  tests/PropertyListTest.cpp
  tests/KeyChainBackendTest.cpp
)
find_package(Threads REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELTO_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
list(APPEND VELTO_FOUNDATION_LIBS Threads::Threads LibXml2::LibXml2 PkgConfig::VELTO_LIBSECRET)
