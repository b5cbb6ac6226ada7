# Stock refresh, market-data requests, reachability and the model connectors.
find_package(nlohmann_json REQUIRED)
target_sources(velto_marketdata PRIVATE
  RefreshServices.cpp Reachability.cpp FinanceData.cpp StockController.cpp ModelConnect.cpp)
target_link_libraries(velto_marketdata PUBLIC nlohmann_json::nlohmann_json velto_foundation)

if(TARGET marketdata_tests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELTO_MARKETDATA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_sources(marketdata_tests PRIVATE
    tests/FinanceDataTest.cpp tests/StockControllerTest.cpp tests/ModelConnectTest.cpp)
  target_link_libraries(marketdata_tests PRIVATE PkgConfig::VELTO_MARKETDATA_HTTPLIB)
endif()
