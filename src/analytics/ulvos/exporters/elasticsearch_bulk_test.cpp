// The bulk processor against a loopback stand-in of the cluster's bulk
// interface that refuses, stalls or answers per item as each test says.
#include "analytics/ulvos/exporters/elasticsearch_bulk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "analytics/ulvos/exporters/testing_gate.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using std::chrono::steady_clock;

// The "n" of each document of a bulk body, in order.
std::vector<std::string> ESBDocs(const std::string& body) {
  // Bulk bodies alternate action and document lines, so the odd line numbers, counted from 0, hold
  // the documents. A body of {} and {"n":"a"}, each with its line feed, gives just "a".
  std::vector<std::string> out;
  size_t line = 0;
  for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos;
       start = end + 1, ++line) {
    if (line % 2 == 0) continue;
    const std::string doc = body.substr(start, end - start);
    // The searched prefix is five characters long, so at lands on the first character of the
    // value, which runs to the next quote.
    const size_t at = doc.find("\"n\":\"") + 5;
    out.push_back(doc.substr(at, doc.find('"', at) - at));
  }
  return out;
}

// A bulk answer giving each document the status of its script for this
// round (the document's round-th try); the last status repeats.
std::string ESBAnswer(const std::vector<std::string>& docs,
                      const std::map<std::string, std::vector<int>>& script,
                      std::map<std::string, int>* tries) {
  std::string items;
  bool errors = false;
  for (const std::string& d : docs) {
    // A document without a script makes at() throw, so each test has to script whatever it sends.
    const std::vector<int>& statuses = script.at(d);
    // The count is read before it is raised and capped at the last entry: {429, 201} gives 429 on
    // the first try, then 201 on the second and on later ones.
    const int status = statuses[std::min<size_t>((*tries)[d]++, statuses.size() - 1)];
    if (!items.empty()) items += ",";
    if (status < 300) {
      items += R"({"index":{"status":)" + std::to_string(status) + "}}";
      continue;
    }
    errors = true;
    const char* type =
        status == 400 ? "mapper_parsing_exception" : "es_rejected_execution_exception";
    // The reason quotes a field value on purpose, so that a test can check that this text does not
    // reach the processor's error.
    items += R"({"index":{"status":)" + std::to_string(status) + R"(,"error":{"type":")" + type +
             R"(","reason":"Preview of field's value: 'secret-api-key'"}}})";
  }
  return std::string(R"({"errors":)") + (errors ? "true" : "false") + R"(,"items":[)" + items +
         "]}";
}

httpclient::testing::HTTPAnswer ESBOk(std::string body) {
  httpclient::testing::HTTPAnswer a;
  a.body = std::move(body);
  return a;
}

std::shared_ptr<const ESClient> ESBClient(const httpclient::testing::HTTPServer& es,
                                          base::Duration timeout = base::kSecond * 5) {
  ESClientOptions o;
  o.URLs = {es.URL()};
  o.HTTP.timeout = timeout;
  return std::make_shared<const ESClient>(o);
}

ESBulkOptions ESBFastOptions() {
  ESBulkOptions o;
  o.FirstRetryWait = base::kMillisecond * 10;
  o.LastRetryWait = base::kMillisecond * 40;  // waits of 10, 20 and 40 ms: four tries
  return o;
}

// What the after-commit callback heard.
struct ESBCommits {
  // The callback may run on a worker and on Flush's caller at once, so the list needs its own
  // lock.
  std::mutex mu;
  std::vector<std::pair<size_t, std::string>> calls;
  std::function<void(size_t, const base::Error&)> Callback() {
    return [this](size_t n, const base::Error& err) {
      std::lock_guard lock(mu);
      calls.emplace_back(n, err ? err.Message() : "");
    };
  }
};

TEST(ESBulkProcessor, ItemsRefusedForNowAreSentAgain) {
  struct Case {
    const char* name;
    bool retryItems;
    // One status per try of each document; the last entry answers further tries too.
    std::map<std::string, std::vector<int>> script;
    std::vector<std::string> wantBodies;  // documents of each bulk request
    std::string wantError;
  } cases[] = {
      {"a refused item sent again alone", true, {{"a", {429, 201}}, {"b", {201}}}, {"ab", "a"}, ""},
      {"every status that means not now",
       true,
       {{"a", {507, 408, 503, 201}}, {"b", {201}}},
       {"ab", "a", "a", "a"},
       ""},
      {"version 5 sends nothing again",
       false,
       {{"a", {429, 201}}, {"b", {201}}},
       {"ab"},
       "bulk: 1 of 2 items failed: es_rejected_execution_exception (status 429)"},
      {"refused for good, or until the back-off ends",
       true,
       {{"a", {400}}, {"b", {503}}},
       {"ab", "b", "b", "b"},
       "bulk: 2 of 2 items failed: mapper_parsing_exception (status 400)"},
  };
  // With back-off waits of 10, 20 and 40 ms a commit has four tries. In the last case "a" is
  // refused for good in the first round and "b" is sent in all four, so both count as failed while
  // the message keeps the first fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpclient::testing::HTTPServer es;
    std::map<std::string, int> tries;
    es.Handle([&](const httpclient::testing::HTTPRequest& r) {
      return ESBOk(ESBAnswer(ESBDocs(r.body), c.script, &tries));
    });
    ESBCommits commits;
    ESBulkOptions o = ESBFastOptions();
    o.RetryItems = c.retryItems;
    o.After = commits.Callback();
    ESBulkProcessor bulk(ESBClient(es), o);
    ASSERT_FALSE(bulk.Add(base::Background(), "{}", R"({"n":"a"})"));
    ASSERT_FALSE(bulk.Add(base::Background(), "{}", R"({"n":"b"})"));
    // Two documents stay far below the default BulkActions and no timed flush is set, so both are
    // still pending here and Flush commits them together on this thread.
    base::Error err = bulk.Flush();
    EXPECT_EQ(err ? err.Message() : "", c.wantError);
    EXPECT_EQ(err.Message().find("secret"), std::string::npos);
    std::vector<std::string> bodies;
    for (const auto& r : es.Requests()) {
      std::string docs;
      for (const std::string& d : ESBDocs(r.body)) docs += d;
      bodies.push_back(docs);
    }
    EXPECT_EQ(bodies, c.wantBodies);
    // The callback hears of the batch once, after its last try, with the full count of two even
    // when later rounds carried a single document.
    ASSERT_EQ(commits.calls.size(), 1u);
    EXPECT_EQ(commits.calls[0], std::make_pair(size_t(2), c.wantError));
  }
}

TEST(ESBulkProcessor, FailedCommitsEndWithinTheBackOff) {
  {
    SCOPED_TRACE("refused as a whole");
    httpclient::testing::HTTPServer es;
    es.SetStatus(503);
    ESBulkProcessor bulk(ESBClient(es), ESBFastOptions());
    ASSERT_FALSE(bulk.Add(base::Background(), "{}", R"({"n":"a"})"));
    EXPECT_EQ(bulk.Flush().Message(), "elastic: POST /_bulk answered status 503");
    // A status outside 2xx fails the commit as a whole, which is tried again even though
    // RetryItems is off: one first try and three after the waits.
    EXPECT_EQ(es.Requests().size(), 4u);
  }
  {
    SCOPED_TRACE("a peer that takes the request and never answers");
    testing::Gate gate;
    httpclient::testing::HTTPServer es;
    es.Handle([&](const httpclient::testing::HTTPRequest&) {
      gate.Pass();
      return httpclient::testing::HTTPAnswer{};
    });
    // The 200 ms time-out is what ends each try, because the handler stays at the gate until the
    // test opens it.
    ESBulkProcessor bulk(ESBClient(es, base::kMillisecond * 200), ESBFastOptions());
    ASSERT_FALSE(bulk.Add(base::Background(), "{}", R"({"n":"a"})"));
    const auto start = steady_clock::now();
    base::Error err = bulk.Flush();
    const auto took = steady_clock::now() - start;
    // Lets the stalled handlers finish before the server they run in is destroyed.
    gate.Open();
    EXPECT_NE(err.Message().find("Client.Timeout exceeded"), std::string::npos) << err.Message();
    // Four tries of 200 ms and 70 ms of waiting between them.
    EXPECT_GE(took, std::chrono::milliseconds(800));
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

// With one worker and a stalled cluster, one batch is committed, one waits
// and one is filled; the next Add waits for room only as long as its
// context lets it.
class ESBulkBackPressure : public ::testing::Test {
 protected:
  void SetUp() override {
    es_.Handle([this](const httpclient::testing::HTTPRequest& r) {
      gate_.Pass();
      std::map<std::string, std::vector<int>> script;
      for (const std::string& d : ESBDocs(r.body)) script[d] = {201};
      std::map<std::string, int> tries;
      return ESBOk(ESBAnswer(ESBDocs(r.body), script, &tries));
    });
    ESBulkOptions o = ESBFastOptions();
    // Makes every document a batch of its own, so each Add either hands its batch over or finds
    // the queue full.
    o.BulkActions = 1;
    o.After = commits_.Callback();
    bulk_ = std::make_unique<ESBulkProcessor>(ESBClient(es_), o);
    ASSERT_FALSE(bulk_->Add(base::Background(), "{}", R"({"n":"a"})"));
    // Waits up to 5 s for "a" to reach the server. Only then has the worker surely emptied the
    // queue, so that "b" takes the one waiting place and "c" stays in the batch being filled.
    for (int i = 0; i < 500 && es_.Requests().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(es_.Requests().size(), 1u);
    ASSERT_FALSE(bulk_->Add(base::Background(), "{}", R"({"n":"b"})"));
    ASSERT_FALSE(bulk_->Add(base::Background(), "{}", R"({"n":"c"})"));
    auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 50);
    const auto start = steady_clock::now();
    // The pending batch is full with "c" and there is no room to hand it over, so this Add waits
    // until its 50 ms are up and "d" is not queued.
    EXPECT_TRUE(base::Is(bulk_->Add(ctx, "{}", R"({"n":"d"})"), base::DeadlineExceeded));
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
  }
  // Runs before the members are destroyed, so no handler is still held at the gate when the server
  // goes.
  void TearDown() override { gate_.Open(); }

  // Destruction runs in reverse order: the processor goes first, while the callback's list, the
  // server and the gate it depends on still exist.
  testing::Gate gate_;
  httpclient::testing::HTTPServer es_;
  ESBCommits commits_;
  std::unique_ptr<ESBulkProcessor> bulk_;
};

TEST_F(ESBulkBackPressure, QueuedRequestsAreCommittedOnceThePeerAnswers) {
  gate_.Open();
  // Flush takes "c" itself, but waits for the worker to finish "a" and "b" before sending it,
  // which fixes the order checked below.
  EXPECT_FALSE(bulk_->Flush());
  std::string sent;
  for (const auto& r : es_.Requests()) {
    for (const std::string& d : ESBDocs(r.body)) sent += d;
  }
  EXPECT_EQ(sent, "abc");
}

TEST_F(ESBulkBackPressure, StoppingReportsEveryRequestNotCommitted) {
  // The gate is still closed, so this returns by cancelling the request for "a". The worker
  // reports "a", the destructor reports "b" and "c", and "d" is not counted because Add refused
  // it.
  bulk_.reset();
  std::lock_guard lock(commits_.mu);
  size_t reported = 0;
  for (const auto& [n, err] : commits_.calls) {
    EXPECT_FALSE(err.empty());
    reported += n;
  }
  EXPECT_EQ(reported, 3u);
}

// Many writers with deadlines of a few milliseconds against a slow
// cluster: whatever Add accepted is committed exactly once, and the rest
// is refused, never lost in between.
TEST(ESBulkProcessor, ManyShortDeadlinesLoseNothingAccepted) {
  httpclient::testing::HTTPServer es;
  std::mutex mu;
  std::map<std::string, int> received;
  es.Handle([&](const httpclient::testing::HTTPRequest& r) {
    // Sleeping outside the lock lets requests from both workers overlap, and keeps them slow
    // enough for the queue to fill.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::map<std::string, std::vector<int>> script;
    std::lock_guard lock(mu);
    for (const std::string& d : ESBDocs(r.body)) {
      script[d] = {201};
      ++received[d];
    }
    std::map<std::string, int> tries;
    return ESBOk(ESBAnswer(ESBDocs(r.body), script, &tries));
  });
  ESBulkOptions o = ESBFastOptions();
  o.Workers = 2;
  // At most 25 documents are in hand: two batches of five being committed, two waiting and one
  // being filled. Eight writers soon run into that limit.
  o.BulkActions = 5;
  ESBulkProcessor bulk(ESBClient(es), o);
  std::mutex accepted_mu;
  std::vector<std::string> accepted;
  std::atomic<int> refused{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      // A fixed seed per writer repeats the same sequence of deadlines, from 0 to 3 ms, on each
      // run; the thread timing still varies.
      std::mt19937 rng(w);
      for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(w) + "-" + std::to_string(i);
        auto [ctx, cancel] =
            base::WithTimeout(base::Background(), base::kMillisecond * int64_t(rng() % 4));
        if (bulk.Add(ctx, "{}", R"({"n":")" + n + R"("})")) {
          ++refused;
          continue;
        }
        std::lock_guard lock(accepted_mu);
        accepted.push_back(n);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  // The writers have been joined, so nothing new can be queued and Flush returns only after each
  // accepted document has been committed.
  ASSERT_FALSE(bulk.Flush());
  EXPECT_EQ(accepted.size() + size_t(refused.load()), 800u);
  std::lock_guard lock(mu);
  // Equal sizes show that no refused document was sent as well; the loop then checks that each
  // accepted one arrived exactly once. The size comes first because received[n] would insert a
  // missing name.
  EXPECT_EQ(received.size(), accepted.size());
  for (const std::string& n : accepted) EXPECT_EQ(received[n], 1) << n;
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
