// THttpCli against nginx, squid and tinyproxy started by the tests on free loopback ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Host/FormFile.h"
#include "HttpCliTestSupport.h"
#include "support/HttpServers.h"
#include "support/PythonPeer.h"
#include "support/ScopedResolver.h"
#include "support/TlsServers.h"

using httptest::TEventLog;
using httptest::TSinkStream;
using testsupport::Nginx;

namespace {

// The big download: whole in debug, smaller where the sanitizers slow every byte down.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t BigSize = 16u << 20;
#else
constexpr std::size_t BigSize = 100u << 20;
#endif
constexpr std::uint64_t BigSeed = 42;
constexpr std::size_t SlowSize = 96 * 1024;
constexpr std::size_t MidSize = 4u << 20;

const char* const Locations = R"(
    location = /rel/relative { return 302 page2.htm; }
    location = /rel/root { return 301 /page2.htm; }
    location = /rel/absolute { return 302 http://127.0.0.1:{port}/page2.htm; }
    location = /rel/other-port { return 302 http://127.0.0.1:{extra}/page2.htm; }
    location = /rel/ok200 { add_header Location /page2.htm; return 200 "moved anyway"; }
    location = /secret.txt { auth_basic "test"; auth_basic_user_file {dir}/htpasswd; }
    location = /echo { echo_read_request_body; echo_request_body; }
    location = /drop { return 444; }
    location = /bad { return 400 "a body the client must not get\n"; }
    location = /host { return 200 "$http_host"; }
    location /slow/ { limit_rate 48k; sendfile off; output_buffers 1 8k; }
    location = /setup.exe { types { } default_type text/html; }
    location = /setup2.exe { types { } default_type "text/html; charset=utf-8"; }
)";

void WritePatternFile(const std::string& Path, std::uint64_t Seed, std::size_t Size) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream out(Path, std::ios::binary);
  std::string block(1 << 16, '\0');
  for (std::size_t at = 0; at < Size; at += block.size()) {
    const std::size_t n = std::min(block.size(), Size - at);
    testsupport::FillPattern(Seed, at, block.data(), n);
    out.write(block.data(), static_cast<std::streamsize>(n));
  }
}

class HttpCliNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Server = new Nginx(Locations);
    if (!Server->Start()) return;
    auto& dir = Server->Dir();
    dir.Write("www/small.txt", "Hello, small world\n");
    dir.Write("www/empty.txt", "");
    dir.Write("www/page2.htm", "page two\n");
    dir.Write("www/secret.txt", "the secret\n");
    dir.Write("www/setup.exe", "MZ not really\n");
    dir.Write("www/setup2.exe", "MZ not really\n");
    dir.Write("htpasswd", "user:{PLAIN}pass\n");
    WritePatternFile(Server->Root() + "/slow/slow.bin", 7, SlowSize);
    Started = true;
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!Started) GTEST_SKIP() << "nginx did not start: " << Server->Error();
  }

  // Runs one asynchronous request to its end.
  static void Fetch(THttpCli& Cli, TEventLog& Log, THttpRequest Rq = httpGET) {
    const int before = Log.Done();
    if (Rq == httpGET) Cli.GetASync();
    if (Rq == httpHEAD) Cli.HeadASync();
    if (Rq == httpPOST) Cli.PostASync();
    ASSERT_TRUE(Log.WaitDone(before + 1)) << Cli.URL();
    EXPECT_EQ(Cli.State(), httpReady);
  }

  static inline Nginx* Server = nullptr;
  static inline bool Started = false;
};

std::vector<std::string> Without(const std::vector<std::string>& Events,
                                 const std::string& Prefix) {
  std::vector<std::string> out;
  for (const auto& e : Events)
    if (e.compare(0, Prefix.size(), Prefix) != 0) out.push_back(e);
  return out;
}

TEST_F(HttpCliNginx, AGetByHostNameFiresEveryEventInOrderAndEndsAfterTheCall) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetURL("http://localhost:" + std::to_string(Server->Port()) + "/small.txt");
  cli.GetASync();
  // The request goes on in events: nothing has ended inside the call.
  EXPECT_EQ(log.Done(), 0);
  EXPECT_NE(cli.State(), httpReady);
  ASSERT_TRUE(log.WaitDone());

  const std::vector<std::string> expected = {"StateChange httpNotConnected",
                                             "StateChange httpDnsLookup",
                                             "StateChange httpDnsLookupDone",
                                             "StateChange httpConnected",
                                             "SessionConnected",
                                             "StateChange httpWaitingHeader",
                                             "RequestHeaderBegin",
                                             "Command GET /small.txt HTTP/1.0",
                                             "Command Host: localhost",
                                             "RequestHeaderEnd",
                                             "Command ",
                                             "HeaderBegin",
                                             "StateChange httpWaitingBody",
                                             "HeaderEnd",
                                             "DocBegin",
                                             "DocData",
                                             "DocEnd",
                                             "StateChange httpReady",
                                             "RequestDone 0"};
  EXPECT_EQ(Without(log.Events(), "HeaderData"), expected);
  // The header lines come between HeaderBegin and the change to httpWaitingBody, status
  // line first, each one as HeaderLines holds it.
  const auto& ev = log.Events();
  const auto begin = std::find(ev.begin(), ev.end(), "HeaderBegin");
  ASSERT_NE(begin, ev.end());
  EXPECT_EQ(*(begin + 1), "HeaderData HTTP/1.1 200 OK");
  const auto headerData = log.Only("HeaderData ");
  ASSERT_EQ(headerData.size(), static_cast<std::size_t>(cli.HeaderLines()->Count()));
  EXPECT_EQ(*(begin + 1 + static_cast<long>(headerData.size())), "StateChange httpWaitingBody");

  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(cli.ReasonPhrase(), "OK");
  EXPECT_EQ(cli.ContentLength(), 19);
  EXPECT_EQ(cli.ContentType(), "text/plain");
  EXPECT_EQ(cli.RcvdCount(), 19);
  EXPECT_EQ(cli.DocName(), "small.txt");
  EXPECT_EQ(cli.RequestPath(), "/small.txt");
  EXPECT_EQ(body.Data(), "Hello, small world\n");
  EXPECT_FALSE(cli.Connected());
}

TEST_F(HttpCliNginx, ANameOfBothFamiliesTriesIpv6FirstAndFallsBackToIpv4) {
  // nginx listens on 127.0.0.1 only: ::1 refuses, and the next address is tried at once.
  const testsupport::ScopedForward names({{"dual.test", {"::1", "127.0.0.1"}}});
  THttpCli cli(nullptr);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetURL("http://dual.test:" + std::to_string(Server->Port()) + "/small.txt");
  cli.Get();
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(body.Data(), "Hello, small world\n");
}

TEST_F(HttpCliNginx, FilesOfEverySizeArriveWholeAndEachResponseStartsAfresh) {
  THttpCli cli(nullptr);
  TEventLog log(cli);

  // 100 MB (16 MB under the sanitizers) with a CRC over every byte.
  WritePatternFile(Server->Root() + "/big.bin", BigSeed, BigSize);
  TSinkStream big(0);
  cli.SetRcvdStream(&big);
  cli.SetURL(Server->Url("/big.bin"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(cli.ContentLength(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(cli.RcvdCount(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(big.Count(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(big.Crc(), httptest::PatternCrc(BigSeed, BigSize));

  // HEAD announces the length of a body it does not carry: that is no truncation.
  cli.SetRcvdStream(nullptr);
  Fetch(cli, log, httpHEAD);
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(cli.ContentLength(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(cli.RcvdCount(), 0);

  // An empty file: no body chunk, so no OnDocBegin and no OnDocEnd.
  log.Clear();
  cli.SetURL(Server->Url("/empty.txt"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(cli.ContentLength(), 0);
  EXPECT_EQ(cli.RcvdCount(), 0);
  EXPECT_TRUE(log.Only("Doc").empty());

  // A close without any reply is a failure, and it does not inherit the size and type of
  // the response before.
  cli.SetURL(Server->Url("/small.txt"));
  Fetch(cli, log);
  EXPECT_EQ(cli.ContentType(), "text/plain");
  cli.SetURL(Server->Url("/drop"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase(), "empty reply from server");
  EXPECT_EQ(cli.ContentLength(), -1);
  EXPECT_EQ(cli.ContentType(), "");
  EXPECT_EQ(cli.DocName(), "drop");
}

TEST_F(HttpCliNginx, AMessageLoopInsideOnDocDataKeepsTheBodyWholeAndInOrder) {
  // A progress display that lets the application breathe: more data arrives while the
  // handler runs, and must reach the stream after the chunk in hand, not before it.
  WritePatternFile(Server->Root() + "/mid.bin", 9, MidSize);
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body(0);
  cli.SetRcvdStream(&body);
  int depth = 0, deepest = 0, calls = 0;
  std::int32_t largest = 0;
  cli.OnDocData = [&](TObject*, const void*, std::int32_t Len) {
    // Whatever the reads and the data held back meanwhile, a handler gets line-sized pieces.
    largest = std::max(largest, Len);
    ++depth;
    deepest = std::max(deepest, depth);
    if (++calls % 8 == 1) testsupport::PumpFor(std::chrono::milliseconds(2));
    --depth;
  };
  cli.SetURL(Server->Url("/mid.bin"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(deepest, 1);
  EXPECT_LE(largest, THttpCli::ReceiveBufferSize - 1);
  EXPECT_EQ(cli.RcvdCount(), static_cast<std::int64_t>(MidSize));
  EXPECT_EQ(body.Count(), static_cast<std::int64_t>(MidSize));
  EXPECT_EQ(body.Crc(), httptest::PatternCrc(9, MidSize));
}

TEST_F(HttpCliNginx, AGetFollowsEveryRelocationForm) {
  struct Form {
    const char* Path;
    std::string RequestPath;  // where the second request went
    int FirstStatus;
  };
  const std::string host = "127.0.0.1";
  const Form forms[] = {
      {"/rel/relative", "http://127.0.0.1/page2.htm", 302},
      {"/rel/root", "/page2.htm", 301},
      {"/rel/absolute", "/page2.htm", 302},
      {"/rel/other-port", "/page2.htm", 302},
      {"/rel/ok200", "/page2.htm", 200},  // a location is followed whatever the status
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.Path);
    THttpCli cli(nullptr);
    TEventLog log(cli);
    TSinkStream body;
    cli.SetRcvdStream(&body);
    cli.SetURL(Server->Url(f.Path));
    Fetch(cli, log);
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(body.Data(), "page two\n");
    EXPECT_EQ(cli.RequestPath(), f.RequestPath);
    EXPECT_EQ(log.Only("LocationChange").size(), 1u);
    // Both responses' lines, the relocating one first.
    ASSERT_GE(cli.HeaderLines()->Count(), 2);
    EXPECT_EQ(cli.HeaderLines()->Strings(0).substr(9, 3), std::to_string(f.FirstStatus));
    EXPECT_EQ(log.Only("HeaderData HTTP/").back(), "HeaderData HTTP/1.1 200 OK");
    // URL stays, and the document keeps the name it gave.
    EXPECT_EQ(cli.URL(), Server->Url(f.Path));
    EXPECT_EQ(cli.DocName(), std::string(f.Path).substr(5));
    // Only the second response's body reaches the stream and the counts.
    EXPECT_EQ(cli.RcvdCount(), 9);
    EXPECT_EQ(cli.ContentLength(), 9);
    EXPECT_EQ(cli.ContentType(), "text/html");

    if (std::string(f.Path) != "/rel/root") continue;
    // The relocation's own events: the first header ends, the location changes, and the
    // request starts over from the look-up to a second header.
    const auto& ev = log.Events();
    auto at = std::find(ev.begin(), ev.end(), "HeaderEnd");
    ASSERT_NE(at, ev.end());
    const std::vector<std::string> relocation(at, at + 12);
    const std::vector<std::string> expected = {"HeaderEnd",
                                               "LocationChange",
                                               "StateChange httpDnsLookup",
                                               "StateChange httpDnsLookupDone",
                                               "StateChange httpConnected",
                                               "SessionConnected",
                                               "StateChange httpWaitingHeader",
                                               "RequestHeaderBegin",
                                               "Command GET /page2.htm HTTP/1.0",
                                               "Command Host: " + host,
                                               "RequestHeaderEnd",
                                               "Command "};
    EXPECT_EQ(relocation, expected);
    EXPECT_EQ(*(at + 12), "HeaderBegin");
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "HeaderBegin"), 2);
  }
}

TEST_F(HttpCliNginx, ErrorStatusesEndTheRequestAndRaiseFromTheBlockingCalls) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);

  cli.SetURL(Server->Url("/missing.txt"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase(), "Not Found");
  try {
    cli.Get();
    ADD_FAILURE() << "Get returned for a 404";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_STREQ(e.what(), "Not Found");
  }
  // The blocking call returns only after OnRequestDone has run.
  EXPECT_EQ(log.Done(), 2);
  EXPECT_EQ(cli.State(), httpReady);

  // A 400 that carries a body: nothing of it is delivered, no body event fires.
  log.Clear();
  cli.SetURL(Server->Url("/bad"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 400);
  EXPECT_EQ(cli.RcvdCount(), 0);
  EXPECT_EQ(body.Count(), 0);
  EXPECT_TRUE(log.Only("Doc").empty());

  // 401 names its challenge; credentials open the door, given as properties or in URL.
  cli.SetURL(Server->Url("/secret.txt"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 401);
  ASSERT_EQ(cli.AuthChallenges()->Count(), 1);
  EXPECT_EQ(cli.AuthChallenges()->Strings(0), "Basic realm=\"test\"");
  cli.SetUsername("user");
  cli.SetPassword("pass");
  body = TSinkStream();
  cli.Get();
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(body.Data(), "the secret\n");

  THttpCli other(nullptr);
  TSinkStream otherBody;
  other.SetRcvdStream(&otherBody);
  other.SetURL("http://user:pass@127.0.0.1:" + std::to_string(Server->Port()) + "/secret.txt");
  other.Get();
  EXPECT_EQ(other.StatusCode(), 200);
  EXPECT_EQ(other.Username(), "user");
  EXPECT_EQ(other.Password(), "pass");
  EXPECT_EQ(otherBody.Data(), "the secret\n");
}

TEST_F(HttpCliNginx, PostSendsTheBodyInChunksAndGetsItBack) {
  if (!Nginx::HasEcho()) GTEST_SKIP() << "nginx's echo module is not installed";
  THttpCli cli(nullptr);
  TEventLog log(cli);
  std::int32_t largest = 0;
  std::int64_t sent = 0;
  cli.OnSendData = [&](TObject*, const void*, std::int32_t Len) {
    largest = std::max(largest, Len);
    sent += Len;
  };
  TMemoryStream post;
  const std::string data = testsupport::PatternString(3, 0, 100000);
  post.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  post.SetPosition(0);
  TSinkStream body;
  cli.SetSendStream(&post);
  cli.SetRcvdStream(&body);
  cli.SetURL(Server->Url("/echo"));
  Fetch(cli, log, httpPOST);
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(body.Data(), data);
  EXPECT_EQ(cli.SentCount(), 100000);
  EXPECT_EQ(sent, 100000);
  EXPECT_EQ(largest, 8193);
  EXPECT_EQ(log.Only("SendBegin").size(), 1u);
  EXPECT_EQ(log.Only("SendEnd").size(), 1u);
  EXPECT_EQ(log.Only("Command Content-"),
            (std::vector<std::string>{"Command Content-Type: application/x-www-form-urlencoded",
                                      "Command Content-Length: 100000"}));

  // The blocking form, with an empty body.
  TMemoryStream none;
  cli.SetSendStream(&none);
  body = TSinkStream();
  cli.Post();
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(cli.SentCount(), 0);
  EXPECT_EQ(body.Data(), "");

  // Misuse is refused before anything starts.
  cli.SetSendStream(nullptr);
  try {
    cli.PostASync();
    ADD_FAILURE() << "a POST without a body started";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    EXPECT_STREQ(e.what(), "HTTP component has nothing to post");
  }
  cli.GetASync();
  try {
    cli.GetASync();
    ADD_FAILURE() << "a second request started while busy";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_STREQ(e.what(), "HTTP component is busy");
  }
  EXPECT_TRUE(log.WaitDone(log.Done() + 1));
}

TEST_F(HttpCliNginx, AnExeServedAsHtmlIsNamedHtm) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  cli.SetURL(Server->Url("/setup.exe"));
  Fetch(cli, log);
  EXPECT_EQ(cli.ContentType(), "text/html");
  EXPECT_EQ(cli.DocName(), "setup.htm");
  cli.SetURL(Server->Url("/setup2.exe"));
  Fetch(cli, log);
  EXPECT_EQ(cli.ContentType(), "text/html; charset=utf-8");
  EXPECT_EQ(cli.DocName(), "setup2.exe");
}

TEST_F(HttpCliNginx, ASlowBodyKeepsTheTimeoutAtBayAndAbortEndsIt) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetURL(Server->Url("/slow/slow.bin"));
  // About two seconds in all, but never a second without progress.
  cli.SetTimeout(1);
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(body.Count(), static_cast<std::int64_t>(SlowSize));

  // Aborted once the body flows: the bytes so far stay delivered, OnDocEnd closes them.
  log.Clear();
  body = TSinkStream();
  cli.SetTimeout(0);
  cli.GetASync();
  ASSERT_TRUE(
      testsupport::PumpUntil([&] { return cli.RcvdCount() > 0; }, std::chrono::seconds(10)));
  cli.Abort();
  ASSERT_TRUE(log.WaitDone());
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase(), "Connection aborted on request");
  EXPECT_EQ(log.Only("RequestDone"), std::vector<std::string>{"RequestDone 3"});
  EXPECT_EQ(log.Only("DocEnd").size(), 1u);
  EXPECT_LT(cli.RcvdCount(), static_cast<std::int64_t>(SlowSize));
  EXPECT_EQ(body.Count(), cli.RcvdCount());
  EXPECT_EQ(log.Only("StateChange httpAborting").size(), 1u);
}

TEST_F(HttpCliNginx, AFormFileKeepsThePublishedProperties) {
  THttpCli w(nullptr);
  w.SetName("HttpCli1");
  w.SetURL("http://server/info.htm");
  w.SetProxy("proxy");
  w.SetProxyPort("3128");
  w.SetAgent("Agent/1.0");
  w.SetUsername("me");
  w.SetNoCache(true);
  w.SetModifiedSince(35000.5);
  w.SetContentTypePost("text/plain");
  const std::string plain = ComponentToText(w);
  // The time-out and the TLS settings are written only when set, so older forms stay as
  // they were.
  EXPECT_EQ(plain.find("Timeout"), std::string::npos);
  EXPECT_EQ(plain.find("Ssl"), std::string::npos);
  EXPECT_EQ(plain.find("Downgrade"), std::string::npos);
  w.SetTimeout(30);
  w.SetSslCAFile("/etc/my-ca.pem");
  w.SetAllowHttpsDowngrade(true);
  const std::string text = ComponentToText(w);
  EXPECT_NE(text.find("  Timeout = 30\n"), std::string::npos);
  EXPECT_NE(text.find("  ProxyPort = '3128'\n"), std::string::npos);

  THttpCli r(nullptr);
  TextToComponent(text, r);
  EXPECT_EQ(ComponentToText(r), text);
  EXPECT_EQ(r.URL(), "http://server/info.htm");
  EXPECT_EQ(r.Timeout(), 30);
  EXPECT_EQ(r.SslCAFile(), "/etc/my-ca.pem");
  EXPECT_TRUE(r.AllowHttpsDowngrade());
  EXPECT_FALSE(r.SslUnsafeSkipVerify());
  EXPECT_TRUE(r.NoCache());
  EXPECT_DOUBLE_EQ(r.ModifiedSince(), 35000.5);
  EXPECT_THROW(r.SetTimeout(-1), EHttpException);
  EXPECT_EQ(r.Timeout(), 30);
  // A port number outside 0..65535 would wrap or fail only at the next connection; a
  // service name and the ends of the range are ports.
  for (const char* bad : {"65536", "70000", "99999999999", "-1", " +80"})
    EXPECT_THROW(r.SetProxyPort(bad), EConvertError) << bad;
  EXPECT_EQ(r.ProxyPort(), "3128");
  for (const char* good : {"0", "65535", " 8080 ", "http", ""}) {
    r.SetProxyPort(good);
    EXPECT_EQ(r.ProxyPort(), good);
  }
  // A form file that holds one is refused at its line, with the same reason.
  try {
    TextToComponent("object HttpCli1: THttpCli\n  ProxyPort = '70000'\nend\n", r);
    ADD_FAILURE() << "ProxyPort 70000 read from a form file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Line 2: ProxyPort must be a port number from 0 to 65535, not 70000");
  }
  EXPECT_EQ(r.ProxyPort(), "");
}

// Through each proxy: a plain GET, the three relocation forms, and proxy credentials.
template <class TProxy>
void WalkThroughProxy(Nginx& Server, TProxy& Open, TProxy& Guarded) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetProxy("127.0.0.1");
  cli.SetProxyPort(std::to_string(Open.Port()));
  for (const char* path : {"/small.txt", "/rel/relative", "/rel/root", "/rel/absolute"}) {
    SCOPED_TRACE(path);
    body = TSinkStream();
    cli.SetURL(Server.Url(path));
    cli.GetASync();
    ASSERT_TRUE(log.WaitDone(log.Done() + 1));
    EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
    EXPECT_EQ(body.Data(),
              std::string(path) == "/small.txt" ? "Hello, small world\n" : "page two\n");
  }
  // The proxy's request-URI names the document's server and port.
  EXPECT_EQ(cli.RequestPath(), Server.Url("/page2.htm"));

  // The Host line names the document's server, not the proxy it goes through.
  log.Clear();
  body = TSinkStream();
  cli.SetURL("http://localhost:" + std::to_string(Server.Port()) + "/host");
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(1));
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(log.Only("Command Host:"), std::vector<std::string>{"Command Host: localhost"});
  EXPECT_EQ(body.Data().substr(0, 9), "localhost");

  // The same address again with only ProxyPort changed goes to the other proxy.
  cli.SetURL(Server.Url("/small.txt"));
  cli.Get();
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  cli.SetProxyPort(std::to_string(Guarded.Port()));
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(log.Done() + 1));
  EXPECT_EQ(cli.StatusCode(), 407);
  cli.SetProxyPort(std::to_string(Open.Port()));

  // A port in Proxy wins over ProxyPort; the proxy asks for credentials and takes them.
  cli.SetProxy("127.0.0.1:" + std::to_string(Guarded.Port()));
  cli.SetURL(Server.Url("/small.txt"));
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(log.Done() + 1));
  EXPECT_EQ(cli.StatusCode(), 407);
  cli.SetProxyUsername("puser");
  cli.SetProxyPassword("ppass");
  body = TSinkStream();
  cli.Get();
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(body.Data(), "Hello, small world\n");
}

// The same proxies named by the environment, as curl reads it, once the component is
// asked to: the variable of the scheme, no_proxy, and the credentials in the proxy's URL.
template <class TProxy>
void WalkThroughEnvironmentProxy(Nginx& Server, TProxy& Open, TProxy& Guarded) {
  using httptest::TProxyEnvironment;
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetURL(Server.Url("/small.txt"));
  const std::string open = "http://127.0.0.1:" + std::to_string(Open.Port());
  const std::string direct = "/small.txt";
  const std::string proxied = Server.Url("/small.txt");
  // The request-URI tells whether the request went through the proxy.
  auto pathTaken = [&](const std::map<std::string, std::string>& Vars) {
    const TProxyEnvironment env(Vars);
    body = TSinkStream();
    log.Clear();
    cli.GetASync();
    EXPECT_TRUE(log.WaitDone(1));
    EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
    EXPECT_EQ(body.Data(), "Hello, small world\n");
    return cli.RequestPath();
  };
  EXPECT_EQ(pathTaken({{"http_proxy", open}}), direct);  // not asked to
  cli.SetProxyFromEnvironment(true);
  EXPECT_EQ(pathTaken({{"http_proxy", open}}), proxied);
  EXPECT_EQ(pathTaken({{"HTTP_PROXY", open}}), direct);
  EXPECT_EQ(pathTaken({{"https_proxy", open}}), direct);
  EXPECT_EQ(pathTaken({{"all_proxy", open}, {"no_proxy", "example.test"}}), proxied);
  EXPECT_EQ(pathTaken({{"http_proxy", open}, {"no_proxy", "example.test, 127.0.0.0/8"}}), direct);
  EXPECT_EQ(pathTaken({{"http_proxy", open}, {"NO_PROXY", "*"}}), direct);
  // Proxy, when set, wins over the environment.
  cli.SetProxy("127.0.0.1:" + std::to_string(Open.Port()));
  EXPECT_EQ(pathTaken({{"http_proxy", "http://127.0.0.1:1"}}), proxied);
  cli.SetProxy("");

  // Credentials in the proxy's URL go to the proxy, and only there.
  const std::string guarded = "127.0.0.1:" + std::to_string(Guarded.Port());
  EXPECT_EQ(pathTaken({{"http_proxy", "http://puser:ppass@" + guarded}}), proxied);
  EXPECT_EQ(log.Only("Command Proxy-Authorization"),
            std::vector<std::string>{"Command Proxy-Authorization: Basic " +
                                     EncodeStr(encBase64, "puser:ppass")});
  EXPECT_TRUE(log.Only("Command Authorization").empty());
  const TProxyEnvironment env({{"http_proxy", "http://" + guarded}});
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(log.Done() + 1));
  EXPECT_EQ(cli.StatusCode(), 407);
}

TEST_F(HttpCliNginx, GetsGoThroughSquid) {
  testsupport::Squid open, guarded("puser", "ppass");
  if (!open.Start() || !guarded.Start())
    GTEST_SKIP() << "squid did not start: " << open.Error() << guarded.Error();
  WalkThroughProxy(*Server, open, guarded);
  WalkThroughEnvironmentProxy(*Server, open, guarded);
}

TEST_F(HttpCliNginx, GetsGoThroughTinyproxy) {
  testsupport::Tinyproxy open, guarded("puser", "ppass");
  if (!open.Start() || !guarded.Start())
    GTEST_SKIP() << "tinyproxy did not start: " << open.Error() << guarded.Error();
  WalkThroughProxy(*Server, open, guarded);
  WalkThroughEnvironmentProxy(*Server, open, guarded);
}

}  // namespace

// https: nginx with TLS on the test authority's certificates (good, expired, other, self,
// chain), a plain nginx beside it for relocations between the schemes, and a python TLS
// peer for the two ways a TLS stream ends.
class HttpCliTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Certs = new testsupport::TlsCerts;
    if (!Certs->Make()) {
      Problem = "making the certificates failed";
      return;
    }
    Tls = new testsupport::TlsNginx(*Certs);
    Tls->SetServerExtra(R"(
    absolute_redirect off;
    location = /to-http { return 302 http://127.0.0.1:$arg_port/small.txt; }
    location = /rel/root { return 301 /hello.txt; }
    location = /host { return 200 "$http_host"; }
)" + std::string(Nginx::HasEcho() ? "    location = /echo { echo_read_request_body; "
                                    "echo_request_body; }\n"
                                  : ""));
    Tls->Dir().Write("www/hello.txt", "hello over TLS\n");
    WritePatternFile(Tls->Dir().Path() + "/www/big.bin", BigSeed, BigSize);
    if (!Tls->Start()) {
      Problem = "nginx with TLS: " + Tls->Error();
      return;
    }
    Plain = new Nginx(R"(
    location = /to-https { return 302 https://$arg_host:$arg_port/hello.txt; }
)");
    if (!Plain->Start()) {
      Problem = "nginx: " + Plain->Error();
      return;
    }
    Plain->Dir().Write("www/small.txt", "Hello, small world\n");
  }
  static void TearDownTestSuite() {
    delete Plain;
    Plain = nullptr;
    delete Tls;
    Tls = nullptr;
    delete Certs;
    Certs = nullptr;
  }
  void SetUp() override {
    if (!Problem.empty()) GTEST_SKIP() << Problem;
  }

  static std::string Url(const std::string& Server, const std::string& Path,
                         const std::string& Host = "localhost") {
    return "https://" + Host + ":" + std::to_string(Tls->Port(Server)) + Path;
  }
  static std::string CA() { return Certs->Path("ca.pem"); }

  template <class TProxy>
  static void WalkThroughTunnel(TProxy& Open, TProxy& Guarded);

  // Runs one GET to its end.
  static void Fetch(THttpCli& Cli, TEventLog& Log) {
    const int before = Log.Done();
    Cli.GetASync();
    ASSERT_TRUE(Log.WaitDone(before + 1, std::chrono::seconds(60))) << Cli.URL();
    EXPECT_EQ(Cli.State(), httpReady);
  }

  static inline testsupport::TlsCerts* Certs = nullptr;
  static inline testsupport::TlsNginx* Tls = nullptr;
  static inline Nginx* Plain = nullptr;
  static inline std::string Problem;
};

TEST_F(HttpCliTls, AVerifiedServerDeliversALargeBodyWhole) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  cli.SetSslCAFile(CA());
  TSinkStream big(0);
  cli.SetRcvdStream(&big);
  cli.SetURL(Url("good", "/big.bin"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(cli.ContentLength(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(cli.RcvdCount(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(big.Count(), static_cast<std::int64_t>(BigSize));
  EXPECT_EQ(big.Crc(), httptest::PatternCrc(BigSeed, BigSize));
  EXPECT_EQ(cli.DocName(), "big.bin");
  // The request goes out once the handshake is done, as over a plain connection.
  EXPECT_EQ(Without(log.Only("StateChange"), "StateChange httpWaiting"),
            (std::vector<std::string>{"StateChange httpNotConnected", "StateChange httpDnsLookup",
                                      "StateChange httpDnsLookupDone", "StateChange httpConnected",
                                      "StateChange httpReady"}));
  EXPECT_EQ(log.Only("Command "),
            (std::vector<std::string>{"Command GET /big.bin HTTP/1.0", "Command Host: localhost",
                                      "Command "}));

  // By address, checked against the certificate's addresses; an https relocation to a
  // path stays on the same server and in TLS.
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetURL(Url("good", "/rel/root", "127.0.0.1"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(body.Data(), "hello over TLS\n");
  EXPECT_EQ(cli.RequestPath(), "/hello.txt");

  // A POST body goes out whole through the TLS layer, chunk after chunk.
  if (Nginx::HasEcho()) {
    TMemoryStream post;
    const std::string data = testsupport::PatternString(5, 0, 300000);
    post.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    post.SetPosition(0);
    cli.SetSendStream(&post);
    body = TSinkStream();
    cli.SetURL(Url("good", "/echo"));
    const int before = log.Done();
    cli.PostASync();
    ASSERT_TRUE(log.WaitDone(before + 1, std::chrono::seconds(30)));
    EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
    EXPECT_EQ(cli.SentCount(), 300000);
    EXPECT_TRUE(body.Data() == data) << body.Count();
  }

  // Without verification even an expired certificate for another name passes.
  THttpCli unsafe(nullptr);
  TEventLog unsafeLog(unsafe);
  unsafe.SetSslUnsafeSkipVerify(true);
  body = TSinkStream();
  unsafe.SetRcvdStream(&body);
  unsafe.SetURL(Url("expired", "/hello.txt", "127.0.0.1"));
  Fetch(unsafe, unsafeLog);
  EXPECT_EQ(unsafe.StatusCode(), 200) << unsafe.ReasonPhrase();
  EXPECT_EQ(body.Data(), "hello over TLS\n");
}

TEST_F(HttpCliTls, EveryRefusedServerEndsTheRequestWithItsReason) {
  struct Case {
    std::string Url;
    std::string CAFile;
    std::string Reason;
  };
  const std::string plainAt = "127.0.0.1:" + std::to_string(Plain->Port());
  const Case cases[] = {
      {Url("expired", "/hello.txt"), CA(),
       "TLS certificate verification failed for localhost: certificate has expired"},
      {Url("other", "/hello.txt"), CA(),
       "TLS certificate verification failed for localhost: host name mismatch"},
      {Url("other", "/hello.txt", "127.0.0.1"), CA(),
       "TLS certificate verification failed for 127.0.0.1: IP address mismatch"},
      {Url("self", "/hello.txt"), CA(),
       "TLS certificate verification failed for localhost: self-signed certificate"},
      {Url("chain", "/hello.txt"), CA(),
       "TLS certificate verification failed for localhost: self-signed certificate in chain"},
      // The system's store knows nothing of the test authority.
      {Url("good", "/hello.txt"), "",
       "TLS certificate verification failed for localhost: certificate issued by an unknown "
       "authority"},
      // A server that speaks no TLS.
      {"https://" + plainAt + "/small.txt", CA(), "TLS handshake with 127.0.0.1 failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url + " trusting " + c.CAFile);
    THttpCli cli(nullptr);
    TEventLog log(cli);
    TSinkStream body;
    cli.SetRcvdStream(&body);
    cli.SetSslCAFile(c.CAFile);
    cli.SetURL(c.Url);
    Fetch(cli, log);
    EXPECT_EQ(cli.StatusCode(), 404);
    EXPECT_EQ(cli.ReasonPhrase().substr(0, c.Reason.size()), c.Reason) << cli.ReasonPhrase();
    // No request went out: the session never connected.
    EXPECT_TRUE(log.Only("SessionConnected").empty());
    EXPECT_TRUE(log.Only("Command").empty());
    EXPECT_EQ(log.Only("RequestDone"), std::vector<std::string>{"RequestDone 0"});
    EXPECT_EQ(body.Count(), 0);
    // The blocking call raises it.
    try {
      cli.Get();
      ADD_FAILURE() << "Get returned";
    } catch (const EHttpException& e) {
      EXPECT_EQ(e.ErrorCode(), 404);
      EXPECT_EQ(std::string(e.what()), cli.ReasonPhrase());
    }
  }

  // Authorities that cannot be read: refused at the connect, naming the file.
  THttpCli cli(nullptr);
  TEventLog log(cli);
  cli.SetSslCAFile(Certs->Path("missing.pem"));
  cli.SetURL(Url("good", "/hello.txt"));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase().rfind("can't connect: ", 0), 0u) << cli.ReasonPhrase();
  EXPECT_NE(cli.ReasonPhrase().find("missing.pem"), std::string::npos) << cli.ReasonPhrase();
}

TEST_F(HttpCliTls, ABodyWithoutLengthIsWholeOnlyWithTheCloseNotify) {
  struct Case {
    const char* End;
    const char* Reply;
    int Status;
    std::string Reason;
    std::string Body;
  };
  const Case cases[] = {
      {"notify", "HTTP/1.0 200 OK\\r\\n\\r\\nno length here\\n", 200, "OK", "no length here\n"},
      // Cut short by whoever can end the connection: no short success.
      {"truncate", "HTTP/1.0 200 OK\\r\\n\\r\\nno length here\\n", 404,
       "TLS connection truncated: localhost closed the connection without a close-notify after "
       "15 body bytes",
       "no length here\n"},
      {"truncate", "HTTP/1.0 200 OK\\r\\nContent-Length: 40\\r\\n\\r\\nno length here\\n", 404,
       "TLS connection truncated: localhost closed the connection without a close-notify after "
       "15 of 40 body bytes",
       "no length here\n"},
      // The announced length ends the body before the stream ends.
      {"truncate", "HTTP/1.0 200 OK\\r\\nContent-Length: 15\\r\\n\\r\\nno length here\\n", 200,
       "OK", "no length here\n"},
      {"truncate", "HTTP/1.0 200 OK\\r\\nContent-Len", 404,
       "TLS connection truncated: localhost closed the connection without a close-notify before "
       "the end of the response header",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.End) + ": " + c.Reply);
    testsupport::PythonPeer peer = testsupport::StartPythonPeer(
        "tls_peer.py", {"--cert", Certs->Path("good.pem"), "--key", Certs->Path("good.key"),
                        "--read-request", "--text", c.Reply, "--end", c.End});
    ASSERT_NE(peer.port, 0) << "tls_peer.py did not start";
    THttpCli cli(nullptr);
    TEventLog log(cli);
    TSinkStream body;
    cli.SetRcvdStream(&body);
    cli.SetSslCAFile(CA());
    cli.SetURL("https://localhost:" + std::to_string(peer.port) + "/");
    Fetch(cli, log);
    EXPECT_EQ(cli.StatusCode(), c.Status);
    EXPECT_EQ(cli.ReasonPhrase(), c.Reason);
    EXPECT_EQ(body.Data(), c.Body);
    EXPECT_EQ(peer.LineStartingWith("request ").empty(), false);
  }
}

TEST_F(HttpCliTls, HttpGoesUpToHttpsButHttpsNotDownToHttp) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetSslCAFile(CA());
  cli.SetUsername("user");
  cli.SetPassword("pass");

  // Up: followed, to the named server in TLS; the credentials go along to the same host.
  cli.SetURL(Plain->Url("/to-https?host=127.0.0.1&port=" + std::to_string(Tls->Port("good"))));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(body.Data(), "hello over TLS\n");
  EXPECT_EQ(log.Only("LocationChange").size(), 1u);
  EXPECT_EQ(log.Only("Command Authorization").size(), 2u);
  // Up to a server whose certificate is refused: the relocation does not weaken the check.
  log.Clear();
  body = TSinkStream();
  cli.SetURL(Plain->Url("/to-https?host=localhost&port=" + std::to_string(Tls->Port("other"))));
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase(),
            "TLS certificate verification failed for localhost: host name mismatch");
  EXPECT_EQ(body.Count(), 0);

  // Down: refused, and no connection is made to the http server.
  const std::string down =
      Url("good", "/to-http?port=" + std::to_string(Plain->Port()), "127.0.0.1");
  log.Clear();
  body = TSinkStream();
  cli.SetURL(down);
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase(),
            "can't follow the relocation from https to http (a downgrade; AllowHttpsDowngrade is "
            "off)");
  EXPECT_EQ(log.Only("SessionConnected").size(), 1u);
  EXPECT_TRUE(log.Only("LocationChange").empty());
  EXPECT_EQ(body.Count(), 0);

  // Allowed: followed, but credentials given for https never go out in the open.
  cli.SetAllowHttpsDowngrade(true);
  log.Clear();
  cli.SetURL(down);
  Fetch(cli, log);
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(body.Data(), "Hello, small world\n");
  EXPECT_EQ(log.Only("Command Authorization").size(), 1u);
  EXPECT_EQ(log.Only("SessionConnected").size(), 2u);
}

// Through each proxy: a tunnel to the TLS server, a relocation inside it, a refused
// certificate at its far end, and proxy credentials that go to the proxy only.
template <class TProxy>
void HttpCliTls::WalkThroughTunnel(TProxy& Open, TProxy& Guarded) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetSslCAFile(CA());
  cli.SetProxy("127.0.0.1:" + std::to_string(Open.Port()));
  const std::string good = "127.0.0.1:" + std::to_string(Tls->Port("good"));
  cli.SetURL("https://" + good + "/rel/root");
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(1, std::chrono::seconds(30)));
  EXPECT_EQ(cli.StatusCode(), 200) << cli.ReasonPhrase();
  EXPECT_EQ(body.Data(), "hello over TLS\n");
  // Each connection asks for the tunnel; inside it the request names the path only.
  EXPECT_EQ(log.Only("Command CONNECT"),
            (std::vector<std::string>(2, "Command CONNECT " + good + " HTTP/1.0")));
  EXPECT_EQ(log.Only("Command GET"), (std::vector<std::string>{"Command GET /rel/root HTTP/1.0",
                                                               "Command GET /hello.txt HTTP/1.0"}));
  EXPECT_EQ(log.Only("Command Host: 127"),
            (std::vector<std::string>{"Command Host: " + good, "Command Host: 127.0.0.1",
                                      "Command Host: " + good, "Command Host: 127.0.0.1"}));

  // The certificate at the tunnel's far end is checked as for a direct connection.
  log.Clear();
  body = TSinkStream();
  cli.SetURL("https://127.0.0.1:" + std::to_string(Tls->Port("expired")) + "/hello.txt");
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(1, std::chrono::seconds(30)));
  EXPECT_EQ(cli.StatusCode(), 404);
  EXPECT_EQ(cli.ReasonPhrase(),
            "TLS certificate verification failed for 127.0.0.1: certificate has expired");
  EXPECT_EQ(body.Count(), 0);

  // A proxy that wants credentials refuses the tunnel with its status; given, they go with
  // CONNECT and never into the tunnel, where the server would read them.
  cli.SetProxy("127.0.0.1:" + std::to_string(Guarded.Port()));
  cli.SetURL("https://" + good + "/hello.txt");
  log.Clear();
  cli.GetASync();
  ASSERT_TRUE(log.WaitDone(1, std::chrono::seconds(30)));
  EXPECT_EQ(cli.StatusCode(), 407);
  EXPECT_EQ(cli.ReasonPhrase().rfind("proxy refused the tunnel to " + good + ": 407 ", 0), 0u)
      << cli.ReasonPhrase();
  EXPECT_TRUE(log.Only("SessionConnected").empty());
  cli.SetProxyUsername("puser");
  cli.SetProxyPassword("ppass");
  log.Clear();
  body = TSinkStream();
  cli.Get();
  EXPECT_EQ(cli.StatusCode(), 200);
  EXPECT_EQ(body.Data(), "hello over TLS\n");
  const auto commands = log.Only("Command ");
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(commands[2],
            "Command Proxy-Authorization: Basic " + EncodeStr(encBase64, "puser:ppass"));
  EXPECT_EQ(commands[4], "Command GET /hello.txt HTTP/1.0");
  EXPECT_EQ(log.Only("Command Proxy-Authorization").size(), 1u);
}

// https_proxy and its credentials, as the environment gives them, open the tunnel;
// no_proxy sends the request straight to the server.
template <class TProxy>
void WalkThroughEnvironmentTunnel(const std::string& Url, const std::string& CA, TProxy& Guarded) {
  THttpCli cli(nullptr);
  TEventLog log(cli);
  TSinkStream body;
  cli.SetRcvdStream(&body);
  cli.SetSslCAFile(CA);
  cli.SetURL(Url);
  cli.SetProxyFromEnvironment(true);
  {
    const httptest::TProxyEnvironment env(
        {{"HTTPS_PROXY", "puser:ppass@127.0.0.1:" + std::to_string(Guarded.Port())}});
    cli.Get();
  }
  EXPECT_EQ(body.Data(), "hello over TLS\n");
  EXPECT_EQ(log.Only("Command CONNECT").size(), 1u);
  EXPECT_EQ(log.Only("Command Proxy-Authorization").size(), 1u);
  const httptest::TProxyEnvironment env(
      {{"https_proxy", "127.0.0.1:1"}, {"no_proxy", "127.0.0.1"}});
  log.Clear();
  body = TSinkStream();
  cli.Get();
  EXPECT_EQ(body.Data(), "hello over TLS\n");
  EXPECT_TRUE(log.Only("Command CONNECT").empty());
}

TEST_F(HttpCliTls, HttpsGoesThroughTinyproxyInATunnel) {
  testsupport::Tinyproxy open, guarded("puser", "ppass");
  if (!open.Start() || !guarded.Start())
    GTEST_SKIP() << "tinyproxy did not start: " << open.Error() << guarded.Error();
  WalkThroughTunnel(open, guarded);
  WalkThroughEnvironmentTunnel(Url("good", "/hello.txt", "127.0.0.1"), CA(), guarded);
}

TEST_F(HttpCliTls, HttpsGoesThroughSquidInATunnel) {
  testsupport::Squid open, guarded("puser", "ppass");
  if (!open.Start() || !guarded.Start())
    GTEST_SKIP() << "squid did not start: " << open.Error() << guarded.Error();
  WalkThroughTunnel(open, guarded);
  WalkThroughEnvironmentTunnel(Url("good", "/hello.txt", "127.0.0.1"), CA(), guarded);
}
