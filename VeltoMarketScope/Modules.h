#pragma once
// The six module tabs of the main window: identifiers, window titles and the
// introductory texts shown when a module is opened.
#include <optional>
#include <string>
#include <vector>

namespace velto::shell {

struct ModuleInfo {
  std::string identifier;
  std::string titleFormat;  // "%@" stands for the title word
  std::string titleWord;
  std::string gateMessage;  // empty for "welcome"
  std::string gateInformativeText;
  std::string tabLabel;

  std::string windowTitle() const;
};

inline constexpr const char* PlainWindowTitle =
    "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors";
inline constexpr const char* NotLoadedMessage = " The selected module requires stock data to be accessed.";
inline constexpr const char* NotLoadedInformativeText =
    "\nStockdatabase dataset needs to be loaded first to use or explore analytical modules.\n For an adhoc analysis, "
    "load a data set from Welcome tab.\n";

const std::vector<ModuleInfo>& modules();
const ModuleInfo* moduleNamed(const std::string& identifier);

}  // namespace velto::shell
