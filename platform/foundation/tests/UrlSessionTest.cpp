/*
 * Tests the UrlSession HTTP client end to end against a loopback cpp-httplib server running on its
 * own thread. TestServer records every request in a pre-routing hook, then routes it to endpoints
 * for plain replies, conditional caching, redirect chains, echoing, Basic authentication,
 * held-open and concurrency-counting replies, and large bodies; one mutex and condition variable
 * are shared by the recorder, the waiting endpoints and the destructor. Each test builds a
 * UrlSession from the fixture's configuration, runs tasks through the fixture's run helper, which
 * resumes a task and spins the main queue until its completion arrives there, and then checks both
 * the result and what the server saw.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UrlSession.h"

using namespace velto;
using namespace std::chrono_literals;

namespace {

// Shared by /hello, /cached and the test cases, so an If-Modified-Since value sent back by a test
// compares equal to what /cached looks for, character for character.
const char* const kLastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
// The exact Authorization value /private accepts, and the value a UrlCredential of user and secret
// must turn into.
const char* const kBasicUserSecret = "Basic dXNlcjpzZWNyZXQ=";  // user:secret

// A copy of one request taken before routing, so tests can inspect what the client sent even when
// the handler rejected it.
struct Recorded {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;

  // Returns the first value under that name, or an empty string when absent, so a test can compare
  // a header that was never sent against "".
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Deterministic for a given size, so /upload can rebuild the expected bytes from the length alone.
// For example i = 0 gives 'a' and i = 1 gives 'h'; the i / 1000 term shifts the 26-letter cycle by
// one every thousand bytes, so the content is not a plain 26-byte repeat.
std::string bigBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return body;
}

// A loopback HTTP server that records every request it answers.
class TestServer {
 public:
  // Registers all routes, binds a free loopback port, starts listening on its own thread and waits
  // until the server runs, so tests can connect as soon as construction returns.
  TestServer() {
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.method, req.path, req.headers, req.body});
    };
    // Returning Unhandled lets routing continue after recording, so every request is logged,
    // including those with no matching route.
    server_.set_pre_routing_handler([record](const httplib::Request& req, httplib::Response&) {
      record(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("ETag", "\"v1\"");
      res.set_header("Last-Modified", kLastModified);
      res.set_content("Hello", "text/plain; charset=utf-8");
    });
    // Answers 304 with no body when either validator matches what this route and /hello hand out,
    // and otherwise 200 with "fresh" and the validators.
    server_.Get("/cached", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("If-None-Match") == "\"v1\"" ||
          req.get_header_value("If-Modified-Since") == kLastModified) {
        res.status = 304;
        return;
      }
      res.set_header("ETag", "\"v1\"");
      res.set_header("Last-Modified", kLastModified);
      res.set_content("fresh", "text/plain");
    });
    // /go/<status>/<rest> redirects to /<rest> with that status.
    auto go = [](const httplib::Request& req, httplib::Response& res) {
      // matches[1] is the three-digit status and matches[2] the rest of the path, so
      // /go/302/go/307/hello answers 302 to /go/307/hello; nested prefixes therefore build a chain
      // with one hop per prefix.
      res.set_redirect("/" + req.matches[2].str(), std::stoi(req.matches[1].str()));
    };
    server_.Get(R"(/go/(\d{3})/(.*))", go);
    server_.Post(R"(/go/(\d{3})/(.*))", go);
    // Redirects to itself on every request, so only a redirect limit ends the chain.
    server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      // Points at a file URL on another scheme, for checking that a followed redirect cannot read
      // local files.
      res.set_redirect("file:///etc/hostname", 302);
    });
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      // Uses whatever target redirectElsewhereTo set, letting a test send a redirect to a second
      // server on a different port.
      res.set_redirect(elsewhere_, 302);
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      // Replies with the method, a space and the body, so a POST of a=1 gives "POST a=1" and a
      // bodiless GET gives "GET " with its trailing space.
      res.set_content(req.method + " " + req.body, "text/plain");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    server_.Delete("/echo", echo);
    server_.Patch("/echo", echo);
    server_.Get("/private", [](const httplib::Request& req, httplib::Response& res) {
      // Only the exact header passes; anything else gets 401 with a Basic challenge for realm
      // Velto and a body, which the client reports as a successful exchange with status 401.
      if (req.get_header_value("Authorization") == kBasicUserSecret) {
        res.set_content("secret", "text/plain");
        return;
      }
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"Velto\"");
      res.set_content("who are you?", "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // Holds the reply until the destructor sets release_ or ten seconds pass; wait_for drops
      // mutex_ while waiting, so recording and other routes keep working, and the timeout and
      // cancellation tests rely on the client giving up first.
      released_.wait_for(lock, 10s, [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    // Waits until three requests run at once or a short while has passed.
    server_.Get("/busy", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // busy_ counts /busy handlers in progress and maxBusy_ keeps its peak; notify_all wakes the
      // other waiters to re-check busy_. Each handler waits at most 150 ms for three at once, so
      // with a per-host limit of two the third never arrives, each pair waits out its timeout, and
      // the peak stays 2.
      maxBusy_ = std::max(maxBusy_, ++busy_);
      released_.notify_all();
      released_.wait_for(lock, 150ms, [this] { return busy_ >= 3; });
      --busy_;
      res.set_content("done", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // 8 << 20 is 8,388,608 bytes.
      res.set_content(bigBody(8 << 20), "application/octet-stream");
    });
    server_.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      // Rebuilds the pattern at the received length, so any lost, repeated or misplaced byte turns
      // the reply into "damaged"; a whole 6 << 20 body yields "6291456 intact".
      bool same = req.body == bigBody(req.body.size());
      res.set_content(std::to_string(req.body.size()) + (same ? " intact" : " damaged"), "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }

  // release_ is set under the lock before notify_all so any held /slow handler sees it and returns
  // at once instead of holding up stop and join for its ten seconds.
  ~TestServer() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  void redirectElsewhereTo(std::string url) { elsewhere_ = std::move(url); }

  // Returns a copy taken under the lock, since handlers append from server threads while tests
  // read.
  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int maxBusy() const {
    std::lock_guard lock(mutex_);
    return maxBusy_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string elsewhere_;
  // Mutable so the const accessors can lock it.
  mutable std::mutex mutex_;
  // Signals both the release of /slow and arrivals at /busy.
  std::condition_variable released_;
  bool release_ = false;
  int busy_ = 0;
  int maxBusy_ = 0;
  std::vector<Recorded> requests_;
};

// A port on 127.0.0.1 with nothing listening on it.
int closedPort() {
  // Binding with a zero port lets the kernel choose a free loopback port, getsockname reads which
  // one, and closing the socket leaves nothing listening there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

struct UrlSessionTest : ::testing::Test {
  static void SetUpTestSuite() {
    // Loopback only, whatever proxy the environment names.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
  }
  // Draining before and after each test keeps completions queued by one test from running during
  // the next.
  void SetUp() override { MainQueue::drain(); }
  void TearDown() override { MainQueue::drain(); }

  // Runs one task to its end on the main queue; checks where its completion ran.
  UrlResult run(UrlSession& session, UrlRequest request) {
    // The completion writes these through the reference capture; if runUntil times out the helper
    // returns an empty UrlResult, so the caller's assertions fail instead of dereferencing
    // nothing.
    std::optional<UrlResult> result;
    bool onMain = false;
    auto task = session.dataTask(std::move(request), [&](UrlResult r) {
      onMain = MainQueue::isMainThread();
      result = std::move(r);
    });
    // Tasks start suspended, as the next test checks, so nothing is sent until resume.
    task->resume();
    EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 20s));
    EXPECT_TRUE(onMain);
    return result ? std::move(*result) : UrlResult{};
  }

  TestServer server;
  UrlSessionConfiguration config;
};

TEST_F(UrlSessionTest, GetDeliversBodyHeadersAndStatusOnTheMainQueue) {
  // Configuration headers are added to every request of the session, and the server-side checks
  // below confirm they arrive.
  config.httpAdditionalHeaders.set("User-Agent", "Mozilla/5.0 VeltoRSSFeedReader/VeltoMarketScope");
  UrlSession session(config);
  UrlRequest request(server.url("/hello"));
  request.setValue("application/rss+xml", "Accept");

  bool called = false;
  std::optional<UrlResult> result;
  auto task = session.dataTask(request, [&](UrlResult r) {
    called = true;
    result = std::move(r);
  });
  EXPECT_EQ(task->state(), UrlSessionTask::State::Suspended);
  task->resume();
  // Gives the transfer time to finish off the main thread; the completion still must not have run,
  // because it waits for a turn of the main queue.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(called);  // only the main queue runs completions
  ASSERT_TRUE(MainQueue::runUntil([&] { return called; }, 20s));

  ASSERT_TRUE(result->ok()) << result->error->message();
  EXPECT_EQ(result->data, "Hello");
  EXPECT_EQ(result->statusCode(), 200);
  EXPECT_EQ(result->response->url, server.url("/hello"));
  EXPECT_EQ(result->response->valueForHttpHeaderField("etag"), "\"v1\"");
  // mimeType drops the parameters of "text/plain; charset=utf-8" and textEncodingName returns the
  // charset parameter.
  EXPECT_EQ(result->response->mimeType(), "text/plain");
  EXPECT_EQ(result->response->textEncodingName(), "utf-8");
  EXPECT_EQ(task->state(), UrlSessionTask::State::Completed);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("User-Agent"), "Mozilla/5.0 VeltoRSSFeedReader/VeltoMarketScope");
  EXPECT_EQ(seen[0].header("Accept"), "application/rss+xml");
}

TEST_F(UrlSessionTest, ARequestUserAgentWinsOverTheSessionOne) {
  config.httpAdditionalHeaders.set("User-Agent", "session agent");
  UrlSession session(config);
  UrlRequest request(server.url("/hello"));
  // The per-request value takes precedence over the configuration header of the same name, and the
  // server sees the request's value.
  request.setValue("Mozilla/5.0 (compatible)", "User-Agent");
  ASSERT_TRUE(run(session, request).ok());
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Mozilla/5.0 (compatible)");
}

TEST_F(UrlSessionTest, ConditionalHeadersGetNotModified) {
  struct Case {
    const char* field;
    const char* value;
    int status;
    const char* body;
  };
  // A validator that matches yields 304 with an empty body, a stale one yields 200 with "fresh";
  // in both cases the result is ok, so a 304 reaches the caller as a response, not an error.
  const Case cases[] = {
      {"If-None-Match", "\"v1\"", 304, ""},
      {"If-Modified-Since", kLastModified, 304, ""},
      {"If-None-Match", "\"old\"", 200, "fresh"},
      {"If-Modified-Since", "Thu, 01 Jan 2015 00:00:00 GMT", 200, "fresh"},
  };
  UrlSession session(config);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + ": " + c.value);
    UrlRequest request(server.url("/cached"));
    request.setValue(c.value, c.field);
    auto result = run(session, request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.statusCode(), c.status);
    EXPECT_EQ(result.data, c.body);
    // Confirms the conditional header reached the server unchanged.
    EXPECT_EQ(server.requests().back().header(c.field), c.value);
  }
}

TEST_F(UrlSessionTest, RedirectChainsAskTheHookWithEveryStatus) {
  UrlSession session(config);
  std::vector<int> statuses;
  std::vector<std::string> targets;
  bool hookOnMain = true;
  // Called once per hop, on the main thread, with that hop's response and the proposed next
  // request; returning the proposal follows it, and originalRequest stays the first URL
  // throughout.
  session.setRedirectHandler([&](UrlSessionTask& task, const UrlResponse& response, UrlRequest proposed) {
    hookOnMain = hookOnMain && MainQueue::isMainThread();
    statuses.push_back(response.statusCode);
    targets.push_back(proposed.url());
    EXPECT_EQ(task.originalRequest().url(), server.url("/go/301/go/302/go/307/go/308/hello"));
    return std::optional<UrlRequest>(std::move(proposed));
  });
  // Four prefixes give hops with 301, 302, 307 and 308 before /hello answers, so the server
  // records five requests.
  UrlRequest request(server.url("/go/301/go/302/go/307/go/308/hello"));
  std::optional<UrlResult> result;
  auto task = session.dataTask(request, [&](UrlResult r) { result = std::move(r); });
  task->resume();
  ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 20s));

  ASSERT_TRUE(result->ok());
  EXPECT_EQ(result->data, "Hello");
  EXPECT_EQ(result->response->url, server.url("/hello"));
  EXPECT_EQ(statuses, (std::vector<int>{301, 302, 307, 308}));
  EXPECT_EQ(targets.back(), server.url("/hello"));
  EXPECT_TRUE(hookOnMain);
  EXPECT_EQ(task->originalRequest().url(), server.url("/go/301/go/302/go/307/go/308/hello"));
  // currentRequest follows the last hop while originalRequest keeps the first URL.
  EXPECT_EQ(task->currentRequest().url(), server.url("/hello"));
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(UrlSessionTest, TheHookCanVetoOrRewriteARedirect) {
  UrlSession session(config);
  // Returning nullopt stops following: the redirect response itself becomes the result with its
  // Location header, and no second request is sent.
  session.setRedirectHandler([&](UrlSessionTask&, const UrlResponse&, UrlRequest) -> std::optional<UrlRequest> {
    return std::nullopt;
  });
  auto vetoed = run(session, UrlRequest(server.url("/go/301/hello")));
  ASSERT_TRUE(vetoed.ok());
  EXPECT_EQ(vetoed.statusCode(), 301);
  EXPECT_EQ(vetoed.response->valueForHttpHeaderField("Location"), "/hello");
  EXPECT_EQ(server.requests().size(), 1u);

  session.setRedirectHandler([&](UrlSessionTask&, const UrlResponse&, UrlRequest proposed) {
    // The returned request is what gets sent, so both the new URL and the added header reach
    // /echo; the method stays GET because the first request was a GET.
    proposed.setUrl(server.url("/echo"));
    proposed.setValue("yes", "X-Rewritten");
    return std::optional<UrlRequest>(std::move(proposed));
  });
  auto rewritten = run(session, UrlRequest(server.url("/go/302/hello")));
  ASSERT_TRUE(rewritten.ok());
  EXPECT_EQ(rewritten.data, "GET ");
  EXPECT_EQ(server.requests().back().path, "/echo");
  EXPECT_EQ(server.requests().back().header("X-Rewritten"), "yes");
}

TEST_F(UrlSessionTest, RedirectsKeepOrDropTheMethodByStatus) {
  struct Case {
    int status;
    const char* reply;
  };
  // After 301, 302 and 303 a POST is resent as a bodiless GET; after 307 and 308 the method and
  // body are kept.
  const Case cases[] = {{301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST a=1"}, {308, "POST a=1"}};
  UrlSession session(config);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    UrlRequest request(server.url("/go/" + std::to_string(c.status) + "/echo"));
    request.setHttpMethod("POST");
    request.setHttpBody("a=1");
    auto result = run(session, request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.data, c.reply);
  }
}

TEST_F(UrlSessionTest, RedirectsAreBoundedAndNeverLeadToLocalFiles) {
  // With a limit of 5, the first request plus five followed hops gives six recorded requests, and
  // the sixth redirect ends the task with HttpTooManyRedirects.
  config.maximumRedirects = 5;
  UrlSession session(config);
  auto loop = run(session, UrlRequest(server.url("/loop")));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error->code, UrlErrorCode::HttpTooManyRedirects);
  EXPECT_EQ(server.requests().size(), 6u);

  // A redirect to a file URL ends with UnsupportedUrl and no data, so no local file content is
  // returned.
  auto toFile = run(session, UrlRequest(server.url("/to-file")));
  ASSERT_FALSE(toFile.ok());
  EXPECT_EQ(toFile.error->code, UrlErrorCode::UnsupportedUrl);
  EXPECT_TRUE(toFile.data.empty());
}

TEST_F(UrlSessionTest, CredentialsStayWithTheirOrigin) {
  // A second server on its own port is a different origin from the fixture's server.
  TestServer other;
  server.redirectElsewhereTo(other.url("/hello"));
  UrlSession session(config);

  UrlRequest crossing(server.url("/elsewhere"));
  crossing.setValue(kBasicUserSecret, "Authorization");
  ASSERT_TRUE(run(session, crossing).ok());
  ASSERT_EQ(other.requests().size(), 1u);
  // The Authorization header was dropped when the redirect crossed to the other origin.
  EXPECT_EQ(other.requests()[0].header("Authorization"), "");

  // A redirect within the same origin keeps the header, so /private accepts it.
  UrlRequest staying(server.url("/go/302/private"));
  staying.setValue(kBasicUserSecret, "Authorization");
  auto result = run(session, staying);
  EXPECT_EQ(result.statusCode(), 200);
  EXPECT_EQ(result.data, "secret");
}

TEST_F(UrlSessionTest, BasicAuthenticationWithRequestCredentials) {
  UrlSession session(config);
  auto refused = run(session, UrlRequest(server.url("/private")));
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused.statusCode(), 401);
  EXPECT_EQ(refused.response->valueForHttpHeaderField("WWW-Authenticate"), "Basic realm=\"Velto\"");
  // localizedStringForStatusCode maps 401 to "unauthorized".
  EXPECT_EQ(UrlResponse::localizedStringForStatusCode(refused.statusCode()), "unauthorized");

  UrlRequest request(server.url("/private"));
  // The credential is turned into the Authorization header value /private expects.
  request.setCredential(UrlCredential{"user", "secret"});
  auto accepted = run(session, request);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted.statusCode(), 200);
  EXPECT_EQ(accepted.data, "secret");
  EXPECT_EQ(server.requests().back().header("Authorization"), kBasicUserSecret);
}

TEST_F(UrlSessionTest, TheChallengeHandlerAnswersOnTheMainQueue) {
  UrlSession session(config);
  std::vector<UrlAuthenticationChallenge> challenges;
  // With no credential on the request, the 401 and its WWW-Authenticate header become a challenge
  // parsed into method, realm, host and port, passed to the handler on the main thread;
  // UseCredential makes the client retry with that credential.
  session.setChallengeHandler([&](UrlSessionTask&, const UrlAuthenticationChallenge& challenge) {
    EXPECT_TRUE(MainQueue::isMainThread());
    challenges.push_back(challenge);
    return UrlAuthenticationAnswer{UrlAuthChallengeDisposition::UseCredential, UrlCredential{"user", "secret"}};
  });
  auto result = run(session, UrlRequest(server.url("/private")));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.data, "secret");
  ASSERT_EQ(challenges.size(), 1u);
  EXPECT_EQ(challenges[0].authenticationMethod, "Basic");
  EXPECT_EQ(challenges[0].realm, "Velto");
  EXPECT_EQ(challenges[0].host, "127.0.0.1");
  EXPECT_EQ(challenges[0].port, server.port());
  EXPECT_EQ(challenges[0].previousFailureCount, 0);
}

TEST_F(UrlSessionTest, RefusedCredentialsAreCountedAndBounded) {
  UrlSession session(config);
  std::vector<int> failureCounts;
  // A refused credential brings the challenge back with previousFailureCount one higher; after the
  // answers at counts 0, 1 and 2 the client stops and delivers the last 401 as an ok result with
  // its body.
  session.setChallengeHandler([&](UrlSessionTask&, const UrlAuthenticationChallenge& challenge) {
    failureCounts.push_back(challenge.previousFailureCount);
    return UrlAuthenticationAnswer{UrlAuthChallengeDisposition::UseCredential, UrlCredential{"user", "wrong"}};
  });
  auto result = run(session, UrlRequest(server.url("/private")));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.statusCode(), 401);
  EXPECT_EQ(result.data, "who are you?");
  EXPECT_EQ(failureCounts, (std::vector<int>{0, 1, 2}));

  session.setChallengeHandler([](UrlSessionTask&, const UrlAuthenticationChallenge&) {
    // Cancelling the challenge ends the task with a Cancelled error instead of the 401.
    return UrlAuthenticationAnswer{UrlAuthChallengeDisposition::CancelAuthenticationChallenge, std::nullopt};
  });
  auto cancelled = run(session, UrlRequest(server.url("/private")));
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error->code, UrlErrorCode::Cancelled);
}

TEST_F(UrlSessionTest, RequestAndResourceTimeOuts) {
  {
    UrlSession session(config);
    // The second argument is the request timeout; /slow holds far longer, so the task fails with
    // TimedOut and names the request URL as the failing one.
    UrlRequest request(server.url("/slow"), 200ms);
    auto result = run(session, request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::TimedOut);
    EXPECT_EQ(result.error->localizedDescription, "The request timed out.");
    EXPECT_EQ(result.error->failingUrl, server.url("/slow"));
  }
  // The resource timeout bounds the whole task, and its error detail mentions "resource", setting
  // it apart from a request timeout.
  config.timeoutIntervalForResource = 200ms;
  UrlSession session(config);
  auto result = run(session, UrlRequest(server.url("/slow")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->code, UrlErrorCode::TimedOut);
  EXPECT_NE(result.error->detail.find("resource"), std::string::npos);
}

TEST_F(UrlSessionTest, BodiesOfSeveralMegabytesBothWays) {
  UrlSession session(config);
  auto download = run(session, UrlRequest(server.url("/big")));
  ASSERT_TRUE(download.ok());
  // 8u << 20 is unsigned so it compares with size() without a sign mismatch.
  EXPECT_EQ(download.data.size(), 8u << 20);
  EXPECT_TRUE(download.data == bigBody(8 << 20));

  UrlRequest upload(server.url("/upload"));
  upload.setHttpMethod("POST");
  // 6 << 20 is 6,291,456 bytes.
  upload.setHttpBody(bigBody(6 << 20));
  upload.setValue("application/octet-stream", "Content-Type");
  auto echoed = run(session, upload);
  ASSERT_TRUE(echoed.ok());
  EXPECT_EQ(echoed.data, std::to_string(6 << 20) + " intact");
}

TEST_F(UrlSessionTest, AClosedPortIsAClearError) {
  UrlSession session(config);
  // Nothing listens on this port, so the connection is refused: no response, CannotConnectToHost,
  // and the message names the port.
  int port = closedPort();
  auto result = run(session, UrlRequest("http://127.0.0.1:" + std::to_string(port) + "/hello"));
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.response.has_value());
  EXPECT_EQ(result.error->code, UrlErrorCode::CannotConnectToHost);
  EXPECT_EQ(result.error->localizedDescription, "Could not connect to the server.");
  EXPECT_NE(result.error->message().find(std::to_string(port)), std::string::npos) << result.error->message();
}

TEST_F(UrlSessionTest, BadRequestsFailCleanlyAndSendNothing) {
  UrlSession session(config);
  // Five malformed requests follow: text that is no URL, an empty string, a header value and a
  // method each carrying CRLF line breaks, and an unsupported scheme; each must fail with BadUrl
  // or UnsupportedUrl, and the server must record none of them.
  UrlRequest noUrl("not a url");
  UrlRequest empty("");
  UrlRequest injected(server.url("/hello"));
  injected.setValue("a\r\nInjected: 1", "X-Note");
  UrlRequest badMethod(server.url("/hello"));
  badMethod.setHttpMethod("GET /x HTTP/1.1\r\n");
  UrlRequest ftp("ftp://127.0.0.1/file");
  for (const auto& request : {noUrl, empty, injected, badMethod, ftp}) {
    SCOPED_TRACE(request.url());
    auto result = run(session, request);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->code == UrlErrorCode::BadUrl || result.error->code == UrlErrorCode::UnsupportedUrl)
        << result.error->message();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlSessionTest, OtherMethodsCarryTheirBodies) {
  struct Case {
    const char* method;
    const char* body;
    const char* reply;
  };
  // DELETE with an empty body echoes "DELETE " with its trailing space; HEAD to /hello gets 200
  // with empty data because HEAD replies carry no body.
  const Case cases[] = {{"PUT", "x=1", "PUT x=1"}, {"PATCH", "y", "PATCH y"}, {"DELETE", "", "DELETE "},
                        {"HEAD", "", ""}};
  UrlSession session(config);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    UrlRequest request(server.url(std::string(c.method) == "HEAD" ? "/hello" : "/echo"));
    request.setHttpMethod(c.method);
    request.setHttpBody(c.body);
    auto result = run(session, request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.statusCode(), 200);
    EXPECT_EQ(result.data, c.reply);
    EXPECT_EQ(server.requests().back().method, c.method);
  }
}

TEST_F(UrlSessionTest, ALengthFieldThatDisagreesWithTheBodyIsReplaced) {
  UrlSession session(config);
  UrlRequest request(server.url("/echo"));
  request.setHttpMethod("POST");
  request.setHttpBody("Email=a%20b%26c");
  // The stated 4 contradicts the 15-byte body; the server receives all 15 bytes with a
  // Content-Length of 15.
  request.setValue("4", "Content-Length");
  auto result = run(session, request);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.data, "POST Email=a%20b%26c");
  EXPECT_EQ(server.requests().back().header("Content-Length"), "15");
}

TEST_F(UrlSessionTest, FileAddressesAreRead) {
  // The process id in the name keeps concurrent test processes on different files.
  auto path = std::filesystem::temp_directory_path() / ("velto-url-" + std::to_string(::getpid()) + ".xml");
  std::ofstream(path) << "<rss/>";
  UrlSession session(config);
  auto found = run(session, UrlRequest("file://" + path.string()));
  std::filesystem::remove(path);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.data, "<rss/>");
  auto missing = run(session, UrlRequest("file://" + path.string()));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->code, UrlErrorCode::FileDoesNotExist);
}

TEST_F(UrlSessionTest, CancellingEndsATaskWithCancelled) {
  UrlSession session(config);
  std::optional<UrlResult> running;
  auto task = session.dataTask(server.url("/slow"), [&](UrlResult r) { running = std::move(r); });
  task->resume();
  // Cancelling while /slow holds the reply still delivers a completion on the main queue, with
  // Cancelled, and leaves the task Completed.
  task->cancel();
  ASSERT_TRUE(MainQueue::runUntil([&] { return running.has_value(); }, 20s));
  ASSERT_FALSE(running->ok());
  EXPECT_EQ(running->error->code, UrlErrorCode::Cancelled);
  EXPECT_EQ(task->state(), UrlSessionTask::State::Completed);

  std::optional<UrlResult> suspended;
  auto never = session.dataTask(server.url("/hello"), [&](UrlResult r) { suspended = std::move(r); });
  // A task cancelled before it ever started still gets its completion, and a later resume does not
  // send it.
  never->cancel();
  never->resume();  // too late: stays cancelled
  ASSERT_TRUE(MainQueue::runUntil([&] { return suspended.has_value(); }, 20s));
  EXPECT_EQ(suspended->error->code, UrlErrorCode::Cancelled);
}

TEST_F(UrlSessionTest, EndingTheSessionCancelsWhatRuns) {
  std::optional<UrlResult> result;
  {
    // The session is destroyed while its task waits on /slow; the completion still arrives, with
    // Cancelled, so result lives outside the block.
    UrlSession session(config);
    session.dataTask(server.url("/slow"), [&](UrlResult r) { result = std::move(r); })->resume();
  }
  ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 20s));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error->code, UrlErrorCode::Cancelled);
}

TEST_F(UrlSessionTest, ConnectionsPerHostAreLimited) {
  // With six /busy tasks and a limit of two, /busy never sees three at once, so each pair waits
  // out its 150 ms and the server's peak is 2.
  config.httpMaximumConnectionsPerHost = 2;
  UrlSession session(config);
  int finished = 0;
  std::vector<std::shared_ptr<UrlSessionTask>> tasks;
  for (int i = 0; i < 6; ++i) {
    tasks.push_back(session.dataTask(server.url("/busy"), [&](UrlResult r) {
      EXPECT_TRUE(r.ok());
      ++finished;
    }));
    tasks.back()->resume();
  }
  ASSERT_TRUE(MainQueue::runUntil([&] { return finished == 6; }, 20s));
  EXPECT_EQ(server.maxBusy(), 2);
}

TEST_F(UrlSessionTest, TheSynchronousFormKeepsTheMainQueueRunning) {
  UrlSession session(config);
  bool otherWorkRan = false;
  // Queued before the synchronous call; it runs because that call keeps turning the main queue
  // while it waits.
  MainQueue::async([&] { otherWorkRan = true; });
  auto result = session.sendSynchronousRequest(UrlRequest(server.url("/hello")));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.data, "Hello");
  EXPECT_TRUE(otherWorkRan);

  UrlResult fromWorker;
  std::atomic<bool> workerDone{false};
  // From a worker thread the synchronous call blocks only that thread, while the main thread keeps
  // running the main queue in runUntil.
  std::thread worker([&] {
    fromWorker = session.sendSynchronousRequest(UrlRequest(server.url("/hello")));
    workerDone = true;
    MainQueue::async([] {});  // wakes the main queue to look at the flag
  });
  ASSERT_TRUE(MainQueue::runUntil([&] { return workerDone.load(); }, 20s));
  worker.join();
  EXPECT_EQ(fromWorker.data, "Hello");
}

TEST_F(UrlSessionTest, RequestPropertiesTravelWithCopies) {
  UrlSession session(config);
  UrlRequest request(server.url("/go/302/hello"));
  // Wrapping the literal in std::string makes the std::any hold a std::string, which the hook's
  // any_cast<std::string> requires.
  request.setProperty(std::string("folder 7"), "userInfo");
  std::string seenInHook;
  session.setRedirectHandler([&](UrlSessionTask& task, const UrlResponse&, UrlRequest proposed) {
    auto original = task.originalRequest();
    if (const auto* info = original.property("userInfo")) seenInHook = std::any_cast<std::string>(*info);
    // The proposed redirect request carries the same property.
    EXPECT_NE(proposed.property("userInfo"), nullptr);
    return std::optional<UrlRequest>(std::move(proposed));
  });
  ASSERT_TRUE(run(session, request).ok());
  EXPECT_EQ(seenInHook, "folder 7");
}

TEST(UrlResponseTest, HeaderDerivedValues) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::int64_t length;
    const char* mime;
    const char* charset;
  };
  // Header names match regardless of case; the MIME type is lowercased and the quoted charset
  // unquoted with its case kept; Content-Encoding makes the length -1, as do a non-numeric value,
  // a negative value and a missing header.
  const Case cases[] = {
      {{{"content-length", "5"}, {"Content-Type", "Text/HTML; Charset=\"ISO-8859-1\""}}, 5, "text/html", "ISO-8859-1"},
      {{{"Content-Length", "9"}, {"Content-Encoding", "gzip"}}, -1, "", ""},  // not the length of the decoded body
      {{{"Content-Length", "12x"}, {"Content-Type", "application/json"}}, -1, "application/json", ""},
      {{{"Content-Length", "-3"}}, -1, "", ""},
      {{}, -1, "", ""},
  };
  for (const auto& c : cases) {
    UrlResponse response;
    for (const auto& [name, value] : c.fields) response.headerFields.add(name, value);
    EXPECT_EQ(response.expectedContentLength(), c.length);
    EXPECT_EQ(response.mimeType(), c.mime);
    EXPECT_EQ(response.textEncodingName(), c.charset);
  }
}

TEST(UrlResponseTest, HeaderFieldsIgnoreLetterCaseAndKeepOrder) {
  HttpHeaderFields fields;
  fields.add("Set-Cookie", "a=1");
  fields.add("Accept", "*/*");
  fields.add("set-cookie", "b=2");
  // Fields whose names differ only in case are joined with ", " in insertion order.
  EXPECT_EQ(fields.value("SET-COOKIE"), "a=1, b=2");
  // set replaces every same-named field with one, in the first field's position, leaving two
  // fields with Accept after it.
  fields.set("Set-Cookie", "c=3");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields.all()[0], (HttpHeaderFields::Field{"Set-Cookie", "c=3"}));
  // remove also ignores case.
  fields.remove("ACCEPT");
  EXPECT_FALSE(fields.contains("Accept"));
  EXPECT_EQ(fields.value("Accept"), std::nullopt);
}

}  // namespace
