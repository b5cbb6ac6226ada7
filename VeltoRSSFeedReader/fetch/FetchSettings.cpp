/*
 * Gives the refresh code its news store and reader preferences. A Database set through
 * setDatabase, held in a function-local static behind a mutex, wins over Database::sharedManager.
 * Every other getter and setter passes straight to the shell's standard Preferences, with
 * concurrentDownloads clamping the stored width.
 */
#include "VeltoRSSFeedReader/fetch/FetchSettings.h"

#include <algorithm>
#include <mutex>

#include "VeltoMarketScope/Preferences.h"

namespace velto::news::fetch {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<Database> db;
};

State& state() {
  static State s;
  return s;
}

Preferences& prefs() { return Preferences::standardPreferences(); }

}  // namespace

Database* database() {
  {
    std::lock_guard lock(state().mutex);
    // The lock covers only the read of the injected pointer; the shared manager is asked for
    // outside it.
    if (state().db) return state().db.get();
  }
  return Database::sharedManager();
}

void setDatabase(std::shared_ptr<Database> db) {
  std::lock_guard lock(state().mutex);
  state().db = std::move(db);
}

int concurrentDownloads() {
  // A width of zero would stall every refresh.
  return static_cast<int>(std::clamp<unsigned long long>(prefs().concurrentDownloads(), 1, 1000));
}
// Negative counts are stored as 0, which concurrentDownloads reads back as 1; a stored 5000 reads
// back as 1000.
void setConcurrentDownloads(int count) {
  prefs().setConcurrentDownloads(static_cast<unsigned long long>(std::max(count, 0)));
}
std::string userAgentName() { return prefs().userAgentName(); }
bool shouldSaveFeedSource() { return prefs().shouldSaveFeedSource(); }
void setShouldSaveFeedSource(bool on) { prefs().setShouldSaveFeedSource(on); }
bool shouldSaveFeedSourceBackup() { return prefs().boolForKey(velto::prefs::ShouldSaveFeedSourceBackup); }
void setShouldSaveFeedSourceBackup(bool on) { prefs().setBool(on, velto::prefs::ShouldSaveFeedSourceBackup); }
bool syncGoogleReader() { return prefs().syncGoogleReader(); }
void setSyncGoogleReader(bool on) { prefs().setSyncGoogleReader(on); }

}  // namespace velto::news::fetch
