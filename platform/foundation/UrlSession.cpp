/*
 * Runs URL transfers with libcurl's multi interface on one worker thread per session and hands
 * each result to its completion handler on the main queue. A UrlSession owns an Impl, and each
 * task holds a Shared record with a weak link to it. Other threads reach the worker only through
 * submit(), which queues a command and wakes the poll. The worker runs the commands, drives curl,
 * and turns finished transfers into results, redirects or authentication rounds. Handlers are
 * asked on the main queue and their answers return as commands. Every task ends through deliver(),
 * which completes it at most once.
 */
#include "platform/foundation/UrlSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/foundation/MainQueue.h"

namespace velto {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void initialiseCurlOnce() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so it runs once per process even when several sessions
  // start at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Scheme, host and port of an address; none when curl cannot parse it.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  // Two addresses that differ only in path share a key. Because the port is read with
  // CURLU_DEFAULT_PORT, an address written with its scheme's default port and one without it give
  // the same key.
  std::string key() const { return scheme + "://" + host + ":" + std::to_string(port); }
};

std::optional<Origin> originOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> origin;
  // A parse failure yields nullopt. A parsed address lacking a part leaves that field empty or 0.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    Origin o;
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      o.scheme = part;
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      o.host = part;
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      o.port = std::atoi(part);
      curl_free(part);
    }
    origin = std::move(o);
  }
  curl_url_cleanup(u);
  return origin;
}

bool isToken(std::string_view s) {
  // These are the token characters besides letters and digits; an empty string is never a token.
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

// A CR or LF in a value would split it into further header lines, so prepare refuses such values.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

UrlErrorCode codeFor(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return UrlErrorCode::UnsupportedUrl;
    case CURLE_URL_MALFORMAT: return UrlErrorCode::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return UrlErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT: return UrlErrorCode::CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return UrlErrorCode::TimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return UrlErrorCode::NetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return UrlErrorCode::BadServerResponse;
    case CURLE_FILE_COULDNT_READ_FILE: return UrlErrorCode::FileDoesNotExist;
    case CURLE_PEER_FAILED_VERIFICATION: return UrlErrorCode::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return UrlErrorCode::SecureConnectionFailed;
    // Codes not listed, including CURLE_OK, map to Unknown.
    default: return UrlErrorCode::Unknown;
  }
}

bool isRedirectStatus(long status) {
  // 300, 304 and 305 are not followed; they finish as ordinary responses.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The strongest Basic or Digest challenge of a 401 response and its realm.
std::optional<std::pair<std::string, std::string>> authChallengeOf(const UrlResponse& response) {
  std::optional<std::pair<std::string, std::string>> best;
  for (const auto& [name, value] : response.headerFields.all()) {
    if (!HttpHeaderFields::sameName(name, "WWW-Authenticate")) continue;
    std::string_view v = value;
    // The scheme ends at the first space; a value with no space is taken whole as the scheme.
    auto schemeEnd = v.find(' ');
    auto scheme = v.substr(0, schemeEnd);
    std::string method;
    if (HttpHeaderFields::sameName(scheme, "Basic")) method = "Basic";
    else if (HttpHeaderFields::sameName(scheme, "Digest")) method = "Digest";
    else continue;
    std::string realm;
    if (auto at = v.find("realm=\""); at != std::string_view::npos) {
      auto start = at + 7;
      // With no closing quote, find returns npos, the length overshoots and substr takes the rest
      // of the value.
      realm = std::string(v.substr(start, v.find('"', start) - start));
    }
    // Digest outranks Basic. A later Digest replaces any earlier choice, while a later Basic only
    // fills an empty one. So Basic then Digest gives Digest, Digest then Basic keeps Digest, and
    // two Digests keep the last realm.
    if (!best || method == "Digest") best = std::make_pair(method, realm);
  }
  return best;
}

}  // namespace

// ---- task state ----

struct UrlSessionTask::Shared {
  std::uint64_t id = 0;
  // Weak, so a task never keeps its session alive; resume and cancel fall back to local completion
  // when it is gone.
  std::weak_ptr<UrlSession::Impl> session;

  // Read from any thread, written by the worker between transfers.
  mutable std::mutex mutex;
  UrlRequest original;
  UrlRequest current;
  std::optional<UrlResponse> response;
  State state = State::Suspended;
  UrlSession::CompletionHandler completion;
  // Atomic, so cancel() can flag a task from any thread without the mutex. The worker and
  // askOnMain read it between steps.
  std::atomic<bool> cancelRequested{false};

  // Worker thread only.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string uploadBody;
  std::string data;
  HttpHeaderFields headers;
  // curl writes its message here. It is cleared before each transfer, so an empty buffer falls
  // back to curl_easy_strerror.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string hostKey;
  // Counted over the whole task, across every hop, against maximumRedirects.
  int redirects = 0;
  // Counts 401 answers to requests that carried a credential, compared with
  // maximumAuthenticationAttempts.
  int authFailures = 0;
  bool sentCredential = false;
  std::optional<UrlCredential> challengeCredential;
  std::string challengeMethod;
  Clock::time_point resourceDeadline;
  Clock::time_point lastActivity;
  milliseconds idleLimit{0};
  // Starts at -1 so the first progress call, even with zero bytes, counts as activity.
  curl_off_t lastProgress = -1;
};

namespace {

using Shared = UrlSessionTask::Shared;

// Hands the result to the completion on the main queue, once. The completion
// is moved out so that what it captures (often the task) is released after it.
void deliver(const std::shared_ptr<Shared>& task, UrlResult result) {
  UrlSession::CompletionHandler completion;
  {
    std::lock_guard lock(task->mutex);
    // A second deliver, e.g. a cancel racing a finished transfer, returns here, so the completion
    // runs at most once.
    if (task->state == UrlSessionTask::State::Completed) return;
    task->state = UrlSessionTask::State::Completed;
    // A failure carries no response, so the last response recorded by transferDone stays readable
    // through the task.
    if (result.response) task->response = result.response;
    completion = std::move(task->completion);
    // A moved-from std::function is left in an unspecified state; assigning nullptr makes it
    // surely empty.
    task->completion = nullptr;
  }
  // The completion and result are captured by value, so they reach the main queue even if every
  // task handle is gone by then.
  MainQueue::async([completion = std::move(completion), result = std::move(result)]() mutable {
    if (completion) completion(std::move(result));
  });
}

UrlResult failure(const std::shared_ptr<Shared>& task, UrlErrorCode code, std::string detail) {
  UrlError error{code, UrlError::descriptionFor(code), {}, std::move(detail)};
  {
    std::lock_guard lock(task->mutex);
    // current is replaced by the worker during redirects, so it is read under the lock; failure is
    // also called from resume and cancel on other threads.
    error.failingUrl = task->current.url();
  }
  return UrlResult{{}, std::nullopt, std::move(error)};
}

size_t writeBody(char* ptr, size_t size, size_t count, void* userdata) {
  static_cast<Shared*>(userdata)->data.append(ptr, size * count);
  // Returning fewer bytes than given would make curl abort the transfer with a write error.
  return size * count;
}

size_t headerLine(char* ptr, size_t size, size_t count, void* userdata) {
  auto* task = static_cast<Shared*>(userdata);
  std::string_view line(ptr, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The blank line ending a header block has no colon and is ignored.
  if (line.starts_with("HTTP/")) {
    // A new response (after 100-continue or an authentication round): start over.
    task->headers = HttpHeaderFields();
    task->data.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    task->headers.add(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

int progress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* task = static_cast<Shared*>(userdata);
  // Only a change in the byte count counts as activity, so a stalled transfer's regular callbacks
  // do not push back its idle deadline.
  if (dlnow + ulnow != task->lastProgress) {
    task->lastProgress = dlnow + ulnow;
    task->lastActivity = Clock::now();
  }
  // A non-zero return would abort the transfer; time-outs are enforced by checkTimeouts instead.
  return 0;
}

}  // namespace

// ---- the session's worker ----

struct UrlSession::Impl : std::enable_shared_from_this<UrlSession::Impl> {
  explicit Impl(UrlSessionConfiguration c) : config(std::move(c)) {
    initialiseCurlOnce();
    multi = curl_multi_init();
    // curl limits connections per host as well; the worker's own slot counting holds whole
    // transfers to the same limit.
    if (config.httpMaximumConnectionsPerHost > 0)
      curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(config.httpMaximumConnectionsPerHost));
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, config.httpShouldUsePipelining ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
    // Started last, once multi is set up. The thread uses this, so the Impl must stay where it is
    // until the destructor joins.
    worker = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    // Wakes a poll that may otherwise sleep up to a second. join then waits for run to execute
    // queued commands and cancel every live task.
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
  }

  // Runs a command on the worker thread.
  void submit(std::function<void()> command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    // Without the wakeup, the command would wait until the poll returns by itself, up to
    // nextWakeMs.
    curl_multi_wakeup(multi);
  }

  RedirectHandler redirectHandlerCopy() {
    std::lock_guard lock(handlerMutex);
    // A copy is taken under the lock so the handler can be replaced from another thread while the
    // worker uses its copy.
    return redirectHandler;
  }
  ChallengeHandler challengeHandlerCopy() {
    std::lock_guard lock(handlerMutex);
    return challengeHandler;
  }

  void run() {
    for (;;) {
      std::deque<std::function<void()>> todo;
      bool stop;
      {
        std::lock_guard lock(mutex);
        // Takes all queued commands at once; commands submitted while they run wait for the next
        // turn.
        todo.swap(commands);
        stop = stopping;
      }
      for (auto& command : todo) command();
      // Stopping is honoured only after the taken commands run, so work queued before the
      // destructor still happens before cancelAll.
      if (stop) {
        cancelAll();
        return;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        // Only finished transfers are handled; other message kinds are skipped.
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode rc = message->data.result;
        transferDone(easy, rc);
      }
      checkTimeouts();
      // Sleeps until socket activity, a submit wakeup or the nearest deadline, and at most one
      // second.
      curl_multi_poll(multi, nullptr, 0, nextWakeMs(), nullptr);
    }
  }

  // ---- starting and ending transfers ----

  void start(const std::shared_ptr<Shared>& task) {
    // After cancelAll has run, newly resumed tasks fail at once with Cancelled.
    if (invalidated) {
      deliver(task, failure(task, UrlErrorCode::Cancelled, "the session was invalidated"));
      return;
    }
    // live holds a strong reference from start until finish, whatever the caller does with its
    // handle.
    live[task->id] = task;
    auto now = Clock::now();
    // Saturates instead of overflowing: a resource time-out larger than the room left before
    // time_point::max means no deadline.
    task->resourceDeadline = config.timeoutIntervalForResource > Clock::time_point::max() - now
                                 ? Clock::time_point::max()
                                 : now + config.timeoutIntervalForResource;
    enqueue(task);
  }

  // Starts the task's current request now, or once its host has a free slot.
  void enqueue(const std::shared_ptr<Shared>& task) {
    auto origin = originOf(task->current.url());
    // Only a scheme is required; a file address has an empty host.
    if (!origin || origin->scheme.empty()) {
      finish(task, failure(task, UrlErrorCode::BadUrl, "cannot read the address \"" + task->current.url() + "\""));
      return;
    }
    // Recomputed on every enqueue, since a redirect or a retried request may go to another host.
    task->hostKey = origin->key();
    if (hasSlot(task->hostKey)) begin(task);
    else waiting.push_back(task);
  }

  bool hasSlot(const std::string& hostKey) {
    // A limit of 0 or less means no limit. With a limit of 2 and two transfers to a host, a third
    // waits. operator[] creates a zero count for a new host.
    return config.httpMaximumConnectionsPerHost <= 0 || perHost[hostKey] < config.httpMaximumConnectionsPerHost;
  }

  void begin(const std::shared_ptr<Shared>& task) {
    if (auto problem = prepare(*task)) {
      // prepare may have created a handle and header list before failing; they are freed here,
      // since no slot was taken.
      releaseEasy(*task);
      finish(task, failure(task, UrlErrorCode::BadUrl, *problem));
      return;
    }
    // A slot is counted only after preparation succeeds, matching the decrement in detach.
    ++perHost[task->hostKey];
    transferring[task->easy] = task;
    // The idle clock starts here, so time spent waiting for a slot counts only against the
    // resource deadline.
    task->lastActivity = Clock::now();
    task->lastProgress = -1;
    curl_multi_add_handle(multi, task->easy);
  }

  // Builds the easy handle of the current request; returns what is wrong with it.
  std::optional<std::string> prepare(Shared& task) {
    const UrlRequest& request = task.current;
    // Each attempt, whether first request, redirect hop or retry with a credential, builds a fresh
    // easy handle.
    CURL* e = task.easy = curl_easy_init();
    if (!e) return "cannot start a transfer";
    task.data.clear();
    task.headers = HttpHeaderFields();
    task.errorBuffer[0] = 0;
    // A request time-out of 0 uses the session's timeoutIntervalForRequest; one of 5000 ms uses
    // 5000 ms.
    task.idleLimit = request.timeoutInterval() > milliseconds(0) ? request.timeoutInterval()
                                                                 : config.timeoutIntervalForRequest;
    curl_easy_setopt(e, CURLOPT_URL, request.url().c_str());
    // A redirect (or a rewritten redirect) never leads to a local file.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, task.redirects == 0 ? "http,https,file" : "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // curl does not follow redirects itself. The worker does, so it can strip credentials and ask
    // the redirect handler for each hop.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, task.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    // &task stays valid for the transfer because transferring holds a shared_ptr to it until
    // detach.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &task);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &task);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &task);
    // An empty string makes curl offer every encoding it supports and decode the body, which is
    // why expectedContentLength treats coded bodies as unknown.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    const std::string& method = request.httpMethod();
    // A method containing spaces or separators is refused before anything is sent.
    if (!method.empty() && !isToken(method)) return "the method \"" + method + "\" is not a valid name";
    // CURLOPT_POSTFIELDS does not copy the data, so the body is kept in the task until
    // releaseEasy.
    task.uploadBody = request.httpBody();
    if (method.empty() || method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      // PUT with a body sends it, DELETE with an empty body sends none, and POST always sends a
      // body, possibly of length zero.
      if (method == "POST" || !task.uploadBody.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(task.uploadBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, task.uploadBody.data());
      }
    }

    HttpHeaderFields fields;
    // A session header is added only when the request has no field of that name, so the request's
    // own fields override it.
    for (const auto& [name, value] : config.httpAdditionalHeaders.all())
      if (!request.allHttpHeaderFields().contains(name)) fields.add(name, value);
    for (const auto& [name, value] : request.allHttpHeaderFields().all()) fields.add(name, value);
    // The length always comes from the body itself; a stale field would break the request.
    fields.remove("Content-Length");
    // No "Expect: 100-continue" round trip before large bodies.
    if (!fields.contains("Expect")) fields.add("Expect", "");
    for (const auto& [name, value] : fields.all()) {
      if (!isToken(name) || hasLineBreak(value)) return "the header field \"" + name + "\" is not valid";
      // "Name;" sends a field with an empty value; "Name:" would drop it.
      std::string line = value.empty() && !HttpHeaderFields::sameName(name, "Expect") ? name + ";" : name + ": " + value;
      task.headerList = curl_slist_append(task.headerList, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, task.headerList);

    const std::optional<UrlCredential>& credential =
        task.challengeCredential ? task.challengeCredential : request.credential();
    // Lets challenged() count a 401 as a failed attempt only when a credential was actually sent.
    task.sentCredential = credential.has_value();
    if (credential) {
      curl_easy_setopt(e, CURLOPT_USERNAME, credential->user.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, credential->password.c_str());
      long methods = CURLAUTH_BASIC | CURLAUTH_DIGEST;  // curl asks the server which one
      // After a challenge, only the method the server asked for is allowed.
      if (task.challengeCredential) methods = task.challengeMethod == "Digest" ? CURLAUTH_DIGEST : CURLAUTH_BASIC;
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, methods);
    }
    return std::nullopt;
  }

  void releaseEasy(Shared& task) {
    if (task.easy) curl_easy_cleanup(task.easy);
    task.easy = nullptr;
    curl_slist_free_all(task.headerList);
    task.headerList = nullptr;
    task.uploadBody.clear();
    // shrink_to_fit releases a large body's memory between attempts, not just its length.
    task.uploadBody.shrink_to_fit();
  }

  // Takes a task off the transfer or the waiting line, freeing its slot.
  void detach(const std::shared_ptr<Shared>& task) {
    // A task still waiting for a slot has no easy handle, so only its place in the line is
    // removed.
    if (task->easy) {
      // A handle from a failed prepare was never added to multi; the erase count tells the two
      // cases apart.
      if (transferring.erase(task->easy) > 0) {
        curl_multi_remove_handle(multi, task->easy);
        // Entries are dropped at zero, so perHost does not grow with every host seen.
        if (--perHost[task->hostKey] <= 0) perHost.erase(task->hostKey);
      }
      releaseEasy(*task);
      // The freed slot may let a waiting task of the same host start now.
      promoteWaiting();
    }
    waiting.erase(std::remove(waiting.begin(), waiting.end(), task), waiting.end());
  }

  void promoteWaiting() {
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (!hasSlot((*it)->hostKey)) {
        ++it;
        continue;
      }
      auto task = *it;
      it = waiting.erase(it);
      begin(task);
      // A failing begin calls finish and detach, which can erase from waiting. Restarting from the
      // front ends only when no waiting task has a free slot.
      it = waiting.begin();  // begin() may have finished tasks and changed the line
    }
  }

  void finish(const std::shared_ptr<Shared>& task, UrlResult result) {
    // Detach first, so the slot is freed and the handle released before the result goes out.
    detach(task);
    live.erase(task->id);
    deliver(task, std::move(result));
  }

  // ---- what a finished transfer means ----

  void transferDone(CURL* easy, CURLcode rc) {
    auto found = transferring.find(easy);
    if (found == transferring.end()) return;
    auto task = found->second;
    long status = 0;
    // The status stays 0 for file transfers.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* text = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &text);
    std::string effectiveUrl = text ? text : task->current.url();
    text = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &text);
    std::string location = text ? text : "";
    std::string detail = task->errorBuffer[0] ? task->errorBuffer : curl_easy_strerror(rc);
    // Every value is read from the easy handle above, because detach cleans the handle up.
    detach(task);

    // A cancel flagged while the transfer ran wins over whatever it produced.
    if (task->cancelRequested) return finish(task, failure(task, UrlErrorCode::Cancelled, {}));
    if (rc != CURLE_OK) return finish(task, failure(task, codeFor(rc), detail));

    UrlResponse response{effectiveUrl, static_cast<int>(status), std::move(task->headers)};
    std::string body = std::move(task->data);
    // A moved-from string is in an unspecified state, so it is cleared explicitly.
    task->data.clear();
    {
      std::lock_guard lock(task->mutex);
      // Recorded before any redirect or challenge, so response() on the task shows the latest hop.
      task->response = response;
    }
    // A 3xx response without a Location finishes as an ordinary response.
    if (isRedirectStatus(status) && !location.empty())
      return redirect(task, std::move(response), location, std::move(body));
    // A 401 without a Basic or Digest challenge also finishes as an ordinary response.
    if (status == 401) {
      if (auto challenge = authChallengeOf(response))
        return challenged(task, std::move(response), std::move(body), challenge->first, challenge->second);
    }
    finish(task, UrlResult{std::move(body), std::move(response), std::nullopt});
  }

  void redirect(const std::shared_ptr<Shared>& task, UrlResponse response, const std::string& location, std::string body) {
    // With maximumRedirects of 5, the sixth redirect fails with HttpTooManyRedirects.
    if (++task->redirects > config.maximumRedirects) {
      return finish(task, failure(task, UrlErrorCode::HttpTooManyRedirects,
                                  "more than " + std::to_string(config.maximumRedirects) + " redirects"));
    }
    UrlRequest proposed = task->current;
    proposed.setUrl(location);
    const int status = response.statusCode;
    const std::string& method = proposed.httpMethod();
    // A 303 turns every method but HEAD into a bodiless GET; 301 and 302 change only POST; 307 and
    // 308 keep the method and body.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      proposed.setHttpMethod("GET");
      proposed.setHttpBody({});
      proposed.removeValueForHttpHeaderField("Content-Type");
      proposed.removeValueForHttpHeaderField("Content-Length");
    }
    // Credentials go only to the origin they were given for.
    auto from = originOf(task->current.url());
    auto to = originOf(location);
    // An unreadable origin on either side counts as a different origin.
    if (!from || !to || from->key() != to->key()) {
      proposed.removeValueForHttpHeaderField("Authorization");
      proposed.setCredential(std::nullopt);
      // The challenge credential is dropped as well; prepare would otherwise send it to the new
      // origin.
      task->challengeCredential.reset();
    }
    auto handler = redirectHandlerCopy();
    // Without a handler, the proposed request is followed as it is.
    if (!handler) return afterRedirect(task, std::move(proposed), std::move(response), std::move(body));
    askOnMain(
        task, std::optional<UrlRequest>(),
        [handler, response, proposed](UrlSessionTask& view) { return handler(view, response, proposed); },
        [this, response, body](const std::shared_ptr<Shared>& t, std::optional<UrlRequest> next) {
          // this is used only from a command the worker runs, which askOnMain submits only while
          // the Impl is still alive.
          afterRedirect(t, std::move(next), response, body);
        });
  }

  // Asks a handler on the main queue, then goes on with its answer on the
  // worker (unless the session has gone meanwhile). A task cancelled before
  // the question is not asked and gets the fallback answer.
  template <class Answer, class Ask, class Then>
  void askOnMain(const std::shared_ptr<Shared>& task, Answer fallback, Ask ask, Then then) {
    std::weak_ptr<Impl> weak = weak_from_this();
    MainQueue::async([weak, task, fallback, ask, then]() mutable {
      Answer answer = fallback;
      if (!task->cancelRequested) {
        // Handlers see a UrlSessionTask view over the same Shared record, so they can read its
        // state or cancel it.
        UrlSessionTask view(task);
        answer = ask(view);
      }
      // When the session is gone, the answer is dropped.
      if (auto self = weak.lock()) self->submit([task, answer, then]() mutable { then(task, std::move(answer)); });
    });
  }

  void afterRedirect(const std::shared_ptr<Shared>& task, std::optional<UrlRequest> next, UrlResponse response,
                     std::string body) {
    // A task finished while the handler was asked, e.g. cancelled, is no longer live, so the late
    // answer is ignored.
    if (!live.contains(task->id)) return;
    if (task->cancelRequested) return finish(task, failure(task, UrlErrorCode::Cancelled, {}));
    if (!next) return finish(task, UrlResult{std::move(body), std::move(response), std::nullopt});
    {
      std::lock_guard lock(task->mutex);
      task->current = std::move(*next);
    }
    // enqueue recomputes the host key and may make the next hop wait for a slot of its new host.
    enqueue(task);
  }

  void challenged(const std::shared_ptr<Shared>& task, UrlResponse response, std::string body, std::string method,
                  std::string realm) {
    // A first 401 without a credential leaves the count at 0. A second 401 after a
    // handler-supplied credential makes it 1, which with a maximum of 1 ends the task.
    if (task->sentCredential) ++task->authFailures;
    auto handler = challengeHandlerCopy();
    // With no handler or too many failures, the 401 itself is the result, not an error.
    if (!handler || task->authFailures >= config.maximumAuthenticationAttempts)
      return finish(task, UrlResult{std::move(body), std::move(response), std::nullopt});
    UrlAuthenticationChallenge challenge;
    if (auto origin = originOf(response.url)) {
      challenge.host = origin->host;
      challenge.port = origin->port;
    }
    challenge.authenticationMethod = std::move(method);
    challenge.realm = std::move(realm);
    challenge.previousFailureCount = task->authFailures;
    challenge.failureResponse = std::move(response);
    askOnMain(
        task, UrlAuthenticationAnswer{UrlAuthChallengeDisposition::CancelAuthenticationChallenge, std::nullopt},
        [handler, challenge](UrlSessionTask& view) { return handler(view, challenge); },
        [this, challenge, body](const std::shared_ptr<Shared>& t, UrlAuthenticationAnswer answer) {
          afterChallenge(t, std::move(answer), challenge, body);
        });
  }

  void afterChallenge(const std::shared_ptr<Shared>& task, UrlAuthenticationAnswer answer,
                      const UrlAuthenticationChallenge& challenge, std::string body) {
    if (!live.contains(task->id)) return;
    if (task->cancelRequested ||
        answer.disposition == UrlAuthChallengeDisposition::CancelAuthenticationChallenge)
      return finish(task, failure(task, UrlErrorCode::Cancelled, "the authentication challenge was cancelled"));
    // UseCredential without a credential falls through and delivers the 401 response.
    if (answer.disposition == UrlAuthChallengeDisposition::UseCredential && answer.credential) {
      task->challengeCredential = std::move(answer.credential);
      task->challengeMethod = challenge.authenticationMethod;
      return enqueue(task);
    }
    // Any other disposition delivers the 401 response and its body as the result.
    finish(task, UrlResult{std::move(body), challenge.failureResponse, std::nullopt});
  }

  // ---- time-outs and cancellation ----

  void checkTimeouts() {
    auto now = Clock::now();
    // Expired tasks are collected first, because finish changes transferring and waiting while
    // they are iterated.
    std::vector<std::pair<std::shared_ptr<Shared>, std::string>> expired;
    for (auto& [easy, task] : transferring) {
      // The resource deadline is checked before the idle limit; a waiting task is checked only
      // against its resource deadline.
      if (now >= task->resourceDeadline)
        expired.emplace_back(task, "the resource took longer than " +
                                       std::to_string(config.timeoutIntervalForResource.count()) + " ms");
      else if (now - task->lastActivity >= task->idleLimit)
        expired.emplace_back(task, "no data for " + std::to_string(task->idleLimit.count()) + " ms");
    }
    for (auto& task : waiting) {
      if (now >= task->resourceDeadline)
        expired.emplace_back(task, "the resource took longer than " +
                                       std::to_string(config.timeoutIntervalForResource.count()) + " ms");
    }
    for (auto& [task, why] : expired) finish(task, failure(task, UrlErrorCode::TimedOut, why));
  }

  int nextWakeMs() const {
    auto now = Clock::now();
    // One second caps the sleep, so deadlines are rechecked at least that often.
    auto wake = now + milliseconds(1000);
    for (const auto& [easy, task] : transferring) {
      wake = std::min(wake, task->resourceDeadline);
      wake = std::min(wake, task->lastActivity + task->idleLimit);
    }
    for (const auto& task : waiting) wake = std::min(wake, task->resourceDeadline);
    if (wake <= now) return 0;
    // Rounding up keeps the wake from landing before a deadline: 2.3 ms left gives 3.
    return static_cast<int>(std::chrono::ceil<milliseconds>(wake - now).count());
  }

  void cancel(const std::shared_ptr<Shared>& task) {
    // Tasks already finished, or not yet started by the worker, are not live and are left alone.
    if (!live.contains(task->id)) return;
    finish(task, failure(task, UrlErrorCode::Cancelled, {}));
  }

  void cancelAll() {
    invalidated = true;
    // live is copied because finish erases from it while the loop runs.
    auto tasks = live;
    for (auto& [id, task] : tasks) cancel(task);
  }

  UrlSessionConfiguration config;
  std::mutex handlerMutex;
  RedirectHandler redirectHandler;
  ChallengeHandler challengeHandler;
  // Atomic, because dataTask may be called from any thread; ids start at 1 in each session.
  std::atomic<std::uint64_t> nextId{1};

  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> commands;
  bool stopping = false;
  std::thread worker;

  // Worker thread only.
  bool invalidated = false;
  std::unordered_map<std::uint64_t, std::shared_ptr<Shared>> live;  // started, not finished
  std::unordered_map<CURL*, std::shared_ptr<Shared>> transferring;
  std::deque<std::shared_ptr<Shared>> waiting;  // for a free slot of their host
  // Transfers added to multi per host key, compared with httpMaximumConnectionsPerHost.
  std::unordered_map<std::string, int> perHost;
};

// ---- tasks ----

std::uint64_t UrlSessionTask::taskIdentifier() const { return shared_->id; }

UrlRequest UrlSessionTask::originalRequest() const {
  std::lock_guard lock(shared_->mutex);
  // A copy is returned under the lock, since the worker replaces current during redirects.
  return shared_->original;
}

UrlRequest UrlSessionTask::currentRequest() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->current;
}

std::optional<UrlResponse> UrlSessionTask::response() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->response;
}

UrlSessionTask::State UrlSessionTask::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

void UrlSessionTask::resume() {
  {
    std::lock_guard lock(shared_->mutex);
    // Only the first resume starts the task; a running, canceling or completed task ignores it.
    if (shared_->state != State::Suspended) return;
    shared_->state = State::Running;
  }
  if (auto session = shared_->session.lock()) {
    // The raw pointer is used only by the worker, which the Impl joins before it is destroyed.
    session->submit([raw = session.get(), task = shared_] { raw->start(task); });
  } else {
    // With the session gone, the completion still runs, with Cancelled.
    deliver(shared_, failure(shared_, UrlErrorCode::Cancelled, "the session is gone"));
  }
}

void UrlSessionTask::cancel() {
  // The flag is set before the state check, so worker steps already under way see it even when
  // this call returns early.
  shared_->cancelRequested = true;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->state == State::Completed || shared_->state == State::Canceling) return;
    if (shared_->state == State::Running) shared_->state = State::Canceling;
  }
  auto session = shared_->session.lock();
  // Only a running task goes through the worker. A suspended task, or one whose session is gone,
  // is completed here directly.
  if (session && state() == State::Canceling) {
    session->submit([raw = session.get(), task = shared_] { raw->cancel(task); });
  } else {
    deliver(shared_, failure(shared_, UrlErrorCode::Cancelled, {}));
  }
}

// ---- session ----

UrlSession::UrlSession(UrlSessionConfiguration configuration)
    : impl_(std::make_shared<Impl>(std::move(configuration))) {}

UrlSession::~UrlSession() {
  // Queues cancelAll. Once the last owner of the Impl lets go, its destructor stops and joins the
  // worker.
  invalidateAndCancel();
  impl_.reset();
}

const UrlSessionConfiguration& UrlSession::configuration() const { return impl_->config; }

void UrlSession::setRedirectHandler(RedirectHandler handler) {
  std::lock_guard lock(impl_->handlerMutex);
  impl_->redirectHandler = std::move(handler);
}

void UrlSession::setChallengeHandler(ChallengeHandler handler) {
  std::lock_guard lock(impl_->handlerMutex);
  impl_->challengeHandler = std::move(handler);
}

std::shared_ptr<UrlSessionTask> UrlSession::dataTask(UrlRequest request, CompletionHandler completion) {
  auto shared = std::make_shared<UrlSessionTask::Shared>();
  shared->id = impl_->nextId++;
  shared->session = impl_;
  shared->original = request;
  shared->current = std::move(request);
  shared->completion = std::move(completion);
  // The task stays Suspended until resume() is called.
  return std::make_shared<UrlSessionTask>(std::move(shared));
}

std::shared_ptr<UrlSessionTask> UrlSession::dataTask(std::string url, CompletionHandler completion) {
  return dataTask(UrlRequest(std::move(url)), std::move(completion));
}

UrlResult UrlSession::sendSynchronousRequest(UrlRequest request) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<UrlResult> result;
  };
  auto wait = std::make_shared<Wait>();
  auto task = dataTask(std::move(request), [wait](UrlResult result) {
    {
      std::lock_guard lock(wait->mutex);
      wait->result = std::move(result);
    }
    wait->cv.notify_all();
  });
  task->resume();
  auto done = [&] {
    std::lock_guard lock(wait->mutex);
    return wait->result.has_value();
  };
  // On the main thread, blocking would deadlock, because the completion runs on the main queue;
  // the queue is run until the result arrives.
  if (MainQueue::isMainThread()) {
    MainQueue::runUntil(done);
  } else {
    std::unique_lock lock(wait->mutex);
    // Other threads block on the condition variable; the main queue must still run for the
    // completion to arrive.
    wait->cv.wait(lock, [&] { return wait->result.has_value(); });
  }
  std::lock_guard lock(wait->mutex);
  return std::move(*wait->result);
}

void UrlSession::invalidateAndCancel() {
  // Returns before anything is cancelled; the cancelled completions arrive later on the main
  // queue.
  impl_->submit([raw = impl_.get()] { raw->cancelAll(); });
}

}  // namespace velto
