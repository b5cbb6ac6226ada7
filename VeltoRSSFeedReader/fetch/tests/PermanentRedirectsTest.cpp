/*
 * Checks PermanentRedirects, which decides whether a 301 redirect may replace a feed address.
 * Redirects on the same host apply at once. Redirects to another host wait for one probe whose
 * answer marks the network Safe or Unsafe. The environment is faked: probes are recorded and
 * answered by hand, timers advance only on request, the current address is a plain string, and
 * applied or temporary redirects are recorded by location. Unsafe lasts one day or until a wake on
 * another address. Safe lasts until any wake.
 */
#include <gtest/gtest.h>

#include <map>

#include "VeltoRSSFeedReader/fetch/PermanentRedirects.h"

namespace velto::news {
namespace {

// A clock that moves only when told to.
class FakeTimers {
 public:
  // Ids count up from 1, and due times are measured against the fake clock.
  std::uint64_t schedule(std::chrono::seconds delay, std::function<void()> fire) {
    timers_[++next_] = {now_ + delay, std::move(fire)};
    return next_;
  }
  void cancel(std::uint64_t id) { timers_.erase(id); }
  void advance(std::chrono::seconds by) {
    now_ += by;
    // Every due timer fires, in id order. Each is erased before its callback runs, so pending()
    // inside the callback no longer counts it.
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->second.first <= now_) {
        auto fire = std::move(it->second.second);
        it = timers_.erase(it);
        fire();
      } else {
        ++it;
      }
    }
  }
  std::size_t pending() const { return timers_.size(); }

 private:
  std::chrono::seconds now_{0};
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::pair<std::chrono::seconds, std::function<void()>>> timers_;
};

class PermanentRedirectsTest : public ::testing::Test {
 protected:
  PermanentRedirectsTest() {
    PermanentRedirects::Environment env;
    // Only the latest callback is kept. answerProbe moves it out, so each probe can be answered
    // once.
    env.sendProbe = [this](const std::string& url, std::function<void(ProbeAnswer)> done) {
      probes.push_back(url);
      pendingProbe = std::move(done);
    };
    env.scheduleTimer = [this](std::chrono::seconds d, std::function<void()> f) {
      return timers.schedule(d, std::move(f));
    };
    env.cancelTimer = [this](std::uint64_t id) { timers.cancel(id); };
    // The address is read at call time, so a test changes network by assigning to it.
    env.currentAddress = [this] { return address; };
    env.apply = [this](const PendingRedirect& r) { applied.push_back(r.location); };
    env.treatAsTemporary = [this](const PendingRedirect& r) { temporary.push_back(r.location); };
    redirects = std::make_unique<PermanentRedirects>(std::move(env));
  }

  void redirect(std::uint64_t task, const std::string& from, const std::string& to) {
    redirects->verify301Status(PendingRedirect{task, nullptr, nullptr, from, to});
  }
  void answerProbe(ProbeAnswer answer) {
    auto done = std::move(pendingProbe);
    // A failed ASSERT here returns from this helper only.
    ASSERT_TRUE(done);
    done(std::move(answer));
  }

  FakeTimers timers;
  std::string address = "10.0.0.1";
  std::vector<std::string> probes, applied, temporary;
  std::function<void(ProbeAnswer)> pendingProbe;
  std::unique_ptr<PermanentRedirects> redirects;
};

TEST_F(PermanentRedirectsTest, SameHostRedirectValidatesOnlyItself) {
  redirect(1, "http://a.org/feed", "http://a.org/new-feed");
  // A redirect on the same host is applied with no probe, and the status stays Undecided.
  EXPECT_EQ(applied, std::vector<std::string>{"http://a.org/new-feed"});
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Undecided);
  // A later redirect to another host is not trusted on the strength of the first.
  redirect(2, "http://b.org/feed", "http://elsewhere.net/feed");
  EXPECT_EQ(applied.size(), 1u);
  // A redirect to another host is held, and a probe to the fixed address starts.
  EXPECT_EQ(probes, std::vector<std::string>{"http://www.example.com"});
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::ProbeRunning);
}

TEST_F(PermanentRedirectsTest, OneProbeDecidesEveryWaitingRedirect) {
  redirect(1, "http://a.org/f", "http://x.net/1");
  redirect(2, "https://b.org/f", "https://y.net/2");
  redirect(1, "http://a.org/f", "http://x.net/1");  // the same task again: still once
  EXPECT_EQ(probes.size(), 1u);
  // The repeated task 1 adds no third entry, and it starts no second probe.
  EXPECT_EQ(redirects->redirect301WaitQueue().size(), 2u);
  // The probe arrives at its own target with no error, so the network is Safe and every waiting
  // redirect is applied.
  answerProbe(ProbeAnswer{false, "http://www.example.com/", ""});
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Safe);
  EXPECT_EQ(applied, (std::vector<std::string>{"http://x.net/1", "https://y.net/2"}));  // newest first
  // Once Safe, a new redirect applies at once without another probe.
  redirect(3, "http://c.org/f", "http://z.net/3");
  EXPECT_EQ(applied.back(), "http://z.net/3");
  EXPECT_EQ(probes.size(), 1u);
}

TEST_F(PermanentRedirectsTest, RedirectedProbeMakesRedirectsTemporaryForADay) {
  redirect(1, "http://a.org/f", "http://captive.portal/login");
  // The probe landed elsewhere, so the waiting redirect becomes temporary and the current address
  // is recorded as risky.
  answerProbe(ProbeAnswer{false, "http://captive.portal/login", ""});
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Unsafe);
  EXPECT_EQ(temporary, std::vector<std::string>{"http://captive.portal/login"});
  EXPECT_EQ(redirects->riskyIPAddress(), "10.0.0.1");
  redirect(2, "http://b.org/f", "http://captive.portal/login");
  EXPECT_EQ(temporary.size(), 2u);
  EXPECT_EQ(probes.size(), 1u);
  EXPECT_TRUE(applied.empty());

  // One day is 86400 s. At 86399 s the verdict still stands, and one more second resets it.
  timers.advance(std::chrono::seconds(86399));
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Unsafe);
  timers.advance(std::chrono::seconds(1));
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Undecided);
  redirect(3, "http://a.org/f", "http://moved.org/f");
  // After the reset, a new cross-host redirect starts a second probe.
  EXPECT_EQ(probes.size(), 2u);
}

TEST_F(PermanentRedirectsTest, FailedProbeIsUnsafeAndWakeOnAnotherNetworkResets) {
  redirect(1, "http://a.org/f", "http://x.net/f");
  // A probe that fails with an error is also Unsafe and leaves one pending timer.
  answerProbe(ProbeAnswer{true, "", "connection refused"});
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Unsafe);
  EXPECT_EQ(timers.pending(), 1u);
  redirects->handleDidWake();  // same network: the verdict stands
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Unsafe);
  address = "192.168.1.5";
  // Waking on a different address resets the status and cancels the timer.
  redirects->handleDidWake();
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Undecided);
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_FALSE(redirects->hasUnsafe301RedirectionTimer());
}

// A feed server must not repoint a subscription at a local file or any other
// non-web address, not even on its own "host" or once redirects are trusted.
TEST_F(PermanentRedirectsTest, OnlyWebAddressesEverReplaceAFeedAddress) {
  // Non-web targets go straight to temporary, with no probe and no queue, even on the same host.
  redirect(1, "http://a.org/f", "file:///etc/passwd");
  redirect(2, "http://a.org/f", "file://a.org/etc/passwd");
  EXPECT_TRUE(probes.empty());
  EXPECT_TRUE(redirects->redirect301WaitQueue().empty());
  redirect(3, "http://a.org/f", "http://x.net/f");
  answerProbe(ProbeAnswer{false, "http://www.example.com/", ""});
  ASSERT_EQ(redirects->redirect301Status(), PermanentRedirects::Safe);
  // Even with the network Safe, ftp and javascript targets are refused.
  redirect(4, "https://b.org/f", "ftp://b.org/f");
  redirect(5, "https://b.org/f", "javascript:alert(1)");
  EXPECT_EQ(applied, std::vector<std::string>{"http://x.net/f"});
  EXPECT_EQ(temporary, (std::vector<std::string>{"file:///etc/passwd", "file://a.org/etc/passwd", "ftp://b.org/f",
                                                 "javascript:alert(1)"}));
  // The scheme is matched regardless of case.
  redirect(6, "http://c.org/f", "HTTPS://c.org/g");
  EXPECT_EQ(applied.back(), "HTTPS://c.org/g");
}

TEST_F(PermanentRedirectsTest, SafeLastsUntilWake) {
  redirect(1, "http://a.org/f", "http://x.net/f");
  answerProbe(ProbeAnswer{false, "http://www.example.com/", ""});
  // Safe has no expiry timer, so ten days leave it in place.
  timers.advance(std::chrono::seconds(10 * 86400));
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Safe);
  // Unlike Unsafe, Safe resets on any wake, even with the address unchanged.
  redirects->handleDidWake();
  EXPECT_EQ(redirects->redirect301Status(), PermanentRedirects::Undecided);
}

}  // namespace
}  // namespace velto::news
