/*
 * Holds the fixed table of six modules. It is built once on first call and kept for the program's
 * life, so pointers from moduleNamed stay valid. Each window title comes from the entry's format,
 * with its title word put in place of "%@".
 */
#include "VeltoMarketScope/Modules.h"

namespace velto::shell {

std::string ModuleInfo::windowTitle() const {
  std::string out = titleFormat;
  // Only the first "%@" is replaced; a format without one is returned unchanged.
  auto at = out.find("%@");
  if (at != std::string::npos) out.replace(at, 2, titleWord);
  return out;
}

const std::vector<ModuleInfo>& modules() {
  // The base ends in a space, so "welcome" yields "...Investors  Welcome" with two spaces.
  // Likewise "-> %@" with "Stock Market Profile " yields "...Investors -> Stock Market Profile ",
  // with a trailing space.
  static const std::string base = "VeltoMarketScope™: Stock Research and Investment Solutions for Smart Investors ";
  // Each entry lists identifier, title format, title word, gate message, informative text and tab
  // label, in ModuleInfo's field order.
  static const std::vector<ModuleInfo> all = {
      {"welcome", base + " %@", "Welcome", "", "", "Welcome"},
      {"stocks_profile", base + "-> %@", "Stock Market Profile ", "Accessing Stocks and Market Profile Module.",
       " \nThe Market Profile module helps analyze the historical performance of a stock selected by the user in a time "
       "frame set using the controls.",
       "Stock Market Profile"},
      {"portfolio_manager", base + "->%@", "Portfolio Manager", "Accessing Portfolio Manager Module.",
       " \nThe Portfolio Manager module helps to create and track the performance of portfolios or watch lists.",
       "Portfolio Manager"},
      {"news_feed", base + "-> %@", "News Feeds", "Accessing RSS and News Feeds Module.",
       " \nRSS and News Feeds module allows to subscribe to RSS Feeds of interest and track financial and other news on "
       "select investment and financial websites for further advanced Text and stock analytics.",
       "News Feeds"},
      {"segmentation", base + "->%@", "Segmentation", "Accessing Segmentation Module.",
       "\nSegmentation module is dedicated to stock Segmentation and Segment Analysis:\n That is where the "
       "segmentation of stocks is performed. The module also displays identified stocks segments and their profiles.",
       "Segmentation"},
      {"rss_bigdata_text", base + "-> %@", "Text and Sentiment Analytics",
       "Accessing  RSS Feeds, Big Data and Text Analytics Module.",
       "\nRSS and Text Analytics module addresses the needs of the customers and \nthe savvy investors to harness the "
       "power of new technologies,\n including Text Analytics and BigData.\n See VeltoOrbanthic for more advanced "
       "capabilities in BigData and Text Analtics ",
       "Text and Sentiment Analytics"},
  };
  return all;
}

const ModuleInfo* moduleNamed(const std::string& identifier) {
  // Linear exact match; an unknown identifier gives nullptr.
  for (const auto& m : modules())
    if (m.identifier == identifier) return &m;
  return nullptr;
}

}  // namespace velto::shell
