// The client against the scripted server: golden exchanges for what real servers will not do, and the
// limits a hostile server meets.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "net/http/IdCookieManager.h"
#include "net/http/IdHTTP.h"
#include "net/tcp/IdAntiFreezeBase.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/RealPeers.h"

namespace {

using namespace httptest;

struct TGoldenRow {
    const char* file;
    const char* outcome; // of the last call, as Describe writes it
    const char* body;    // every call's body, appended to one stream
    size_t pieceSize = 0;
    int pauseMs = 0;
    const char* url = "http://127.0.0.1:$PORT/doc.txt";
    bool throughProxy = false; // the scripted server is the proxy
    size_t calls = 0;          // 0: one call per request in the file
    std::function<void(TIdHTTP&)> setup = nullptr;
    bool ipv6 = false; // the scripted server listens on ::1
};

void Follow(TIdHTTP& http) { http.SetHandleRedirects(true); }
void NoSizeLimit(TIdHTTP& http) { http.SetMaxBodySize(0); }

void RunGolden(const TGoldenRow& row)
{
    SCOPED_TRACE(std::string(row.file) + " piece " + std::to_string(row.pieceSize));
    // Each request is read as an HTTP request: its bytes hold the server's port ("$PORT" in the file), known
    // only once the server listens.
    const TGoldenExchange::TConnections run =
        TGoldenExchange::Load("http/" + std::string(row.file))
            .Connections(TGoldenExchange::TClientRead::AsHttpRequest, row.pieceSize, row.pauseMs);
    TScriptedServer server(run.scripts, false, row.ipv6);
    const std::string port = std::to_string(server.Port());
    std::string url = row.url;
    ReplaceAll(url, "$PORT", port);
    const size_t calls = row.calls != 0 ? row.calls : run.clientPieces;
    TIdHTTP http;
    if (row.setup) row.setup(http);
    if (row.throughProxy) {
        http.ProxyParams().SetProxyServer("127.0.0.1");
        http.ProxyParams().SetProxyPort(server.Port());
    }
    TMemoryStream body;
    std::string outcome;
    for (size_t call = 0; call < calls; ++call) {
        // A connection the server closed between calls: let its close arrive before the next call looks.
        if (call > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        outcome = Outcome([&] { http.Get(url, body); });
        if (outcome != "ok") break;
    }
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(StreamText(body), row.body);
    http.CloseConnection();
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.ReceivedAll(), run.RequestsOn(server.Port()));
}

TEST(TIdHTTP, GoldenExchanges)
{
    const TGoldenRow rows[] = {
        {"length.txt", "ok", "hello"},
        {"length.txt", "ok", "hello", 1, 1},
        {"chunked.txt", "ok", "abcdefgh"},
        {"chunked.txt", "ok", "abcdefgh", 1, 1},
        {"chunk_extension.txt", "ok", "abcdefgh"},
        {"chunk_1A.txt", "ok", "abcdefghijklmnopqrstuvwxyz"},
        {"trailer_then_second_request.txt", "ok", "abcsecond"},
        {"interim_100.txt", "ok", "real"},
        {"header_cut_short.txt", "closed in header: Undefined situation", ""},
        {"location_on_200.txt", "HTTP 200: HTTP/1.1 200 OK | here", ""},
        {"continuation_lines.txt", "ok", "hello"},
        {"close_before_status.txt", "closed", ""},
        {"reset_in_body.txt", "socket 10054", "first part"},
        {"short_body.txt", "closed", "abcdef"},
        {"short_chunk.txt", "closed", "ab"},
        {"chunk_size_cut.txt", "closed", "abc"},
        {"chunk_size_garbage.txt", "bad: Invalid chunk size line", ""},
        {"302_default.txt", "HTTP 302: HTTP/1.1 302 Found | moved", ""},
        {"204.txt", "ok", "after"},
        {"until_close.txt", "ok", "all of it"},
        {"connection_close.txt", "ok", "onetwo"},
        {"closed_meanwhile.txt", "ok", "onetwo"},
        {"kept_closed_unanswered.txt", "ok", "onetwo", 0, 0, "http://127.0.0.1:$PORT/doc.txt", false, 2},
        {"kept_closed_twice.txt", "closed", "one", 0, 0, "http://127.0.0.1:$PORT/doc.txt", false, 2},
        {"raw_url.txt", "ok", "ok", 0, 0, "http://127.0.0.1:$PORT/a b/\xE3\x81\x82.txt?q=1 2#frag"},
        {"proxy_absolute_url.txt", "ok", "ok", 0, 0, "http://example.test/rfc/rfc822.txt", true},
        {"interim_103.txt", "ok", "real"},
        {"304_with_length.txt", "HTTP 304: HTTP/1.1 304 Not Modified | ", ""},
        {"chunked_capitalised.txt", "ok", "abc"},
        {"chunked_not_a_name.txt", "bad: The document came in a coding this client does not decode: chunkedchunked",
         ""},
        {"chunked_over_length.txt", "ok", "abc"},
        {.file = "length_past_32_bits.txt", .outcome = "closed", .body = "0123456789", .setup = NoSizeLimit},
        {"length_past_32_bits.txt", "bad: The document exceeds the size limit of 536870912 bytes.", ""},
        {"length_hex.txt", "bad: Invalid Content-Length: 0x10", ""},
        {"status_plus.txt", "HTTP -1: HTTP/1.1 +200 OK | hello", ""},
        {.file = "redirect_to_file.txt",
         .outcome = "bad: Redirect to a location that is neither http nor https refused: file:///etc/passwd",
         .body = "",
         .setup = Follow},
        {.file = "location_with_blank.txt", .outcome = "ok", .body = "ok", .calls = 1, .setup = Follow},
        {.file = "challenge_not_in_process.txt",
         .outcome = "HTTP 401: HTTP/1.1 401 Unauthorized | denied",
         .body = "",
         .setup =
             [](TIdHTTP& http) {
                 http.OnAuthorization = [](TIdCustomHTTP*, TIdAuthentication* authentication, bool& handled) {
                     authentication->PutUserName("user");
                     handled = true;
                 };
             }},
        {"gzip_chunked.txt", "bad: The document came in a coding this client does not decode: gzip", ""},
        {.file = "redirect_host_with_cr.txt",
         .outcome = "EIdException: Host name with a control character or blank refused",
         .body = "",
         .url = "http://example.test/doc.txt",
         .throughProxy = true,
         .setup = Follow},
        {.file = "ipv6_literal.txt",
         .outcome = "ok",
         .body = "hello",
         .url = "http://[::1]:$PORT/doc.txt",
         .ipv6 = true},
    };
    for (const TGoldenRow& row : rows) RunGolden(row);
}

// These wait for the client's 2 s error-body time-out, so they run beside the others.
TEST(TIdHTTP, ErrorBodyThatNeverEndsKeepsTheStatus)
{
    RunGolden({"404_kept_open.txt", "HTTP 404: HTTP/1.1 404 Not Found | missing", ""});
    RunGolden({"error_body_short.txt", "HTTP 500: HTTP/1.1 500 Internal Server Error | partial", ""});
}

TEST(TIdHTTP, CallBoundsEndTheFetch)
{
    const auto maxBody = [](TIdHTTP& http) { http.SetMaxBodySize(4); };
    // One byte every 100 ms (or a piece every 200 ms) never trips the read time-out, only the call's limit.
    const auto total = [](TIdHTTP& http) { http.SetTotalTimeout(300); };
    const char* const late = "time limit: The document did not arrive within the time limit of 300 ms.";
    const TGoldenRow rows[] = {
        {.file = "length.txt",
         .outcome = "bad: The document exceeds the size limit of 4 bytes.",
         .body = "",
         .setup = maxBody},
        {.file = "chunked.txt",
         .outcome = "bad: The document exceeds the size limit of 4 bytes.",
         .body = "",
         .setup = maxBody},
        {.file = "until_close.txt",
         .outcome = "bad: The document exceeds the size limit of 4 bytes.",
         .body = "all ",
         .setup = maxBody},
        {.file = "length.txt", .outcome = late, .body = "", .pieceSize = 1, .pauseMs = 100, .setup = total},
        {.file = "interim_100.txt", .outcome = late, .body = "", .pieceSize = 30, .pauseMs = 200, .setup = total},
        {.file = "404_kept_open.txt", .outcome = late, .body = "", .setup = total},
    };
    for (const TGoldenRow& row : rows) RunGolden(row);
}

// Throws from the window's yield hook once the body is on its way, as a cancel button would.
class TCancellingAntiFreeze : public TIdAntiFreezeBase {
public:
    void ProcessStep() override
    {
        if (cancel) throw std::runtime_error("cancelled");
    }
    bool cancel = false;
};

TEST(TIdHTTP, ExceptionFromTheYieldHookEndsTheFetchAndLeavesTheClientReusable)
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
    TScriptedServer server({TConnectionScript().ReadHttpRequest().Send(ok + "ab").Pause(300),
                            TConnectionScript().ReadHttpRequest().Send(ok + "done")});
    TCancellingAntiFreeze hook;
    hook.SetIdleTimeOut(20);
    TIdHTTP http;
    http.OnWorkBegin = [&](TIdComponent*, TWorkMode, int64_t) { hook.cancel = true; };
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    TMemoryStream body;
    EXPECT_EQ(Outcome([&] { http.Get(url, body); }), "other: cancelled");
    EXPECT_FALSE(http.IsConnected());
    http.OnWorkBegin = nullptr;
    hook.cancel = false;
    body.SetSize(0);
    EXPECT_EQ(Outcome([&] { http.Get(url, body); }), "ok");
    EXPECT_EQ(StreamText(body), "done");
}

TEST(TIdHTTP, HostileResponsesEndWithinBounds)
{
    const std::string head = "HTTP/1.1 200 OK\r\n";
    std::string wideBlock = head;
    for (int i = 0; i < 1100; ++i) wideBlock += "X-Filler: " + std::string(1000, 'x') + "\r\n";
    std::string longBlock = head;
    for (int i = 0; i < 10001; ++i) longBlock += "X: y\r\n";
    std::string interims;
    for (int i = 0; i < 21; ++i) interims += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string longSizeLine = head + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(20000, '0') + "\r\n";
    const struct {
        std::string reply;
        std::string outcome;
    } rows[] = {
        {wideBlock + "\r\n", "bad: Response header block larger than 1048576 bytes"},
        {longBlock + "\r\n", "bad: Response header block longer than 10000 lines"},
        {longSizeLine, "line: Max line length exceeded."},
        {interims + head + "\r\n", "bad: More than 20 interim responses"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 200000\r\n\r\n" + std::string(200000, 'x'),
         "HTTP 404: HTTP/1.1 404 Not Found | " + std::string(65536, 'x')},
        {"HTTP/1.1 404 Not Found\r\n\r\n" + std::string(300000, 'x'),
         "HTTP 404: HTTP/1.1 404 Not Found | " + std::string(65536, 'x')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.outcome.substr(0, 60));
        TScriptedServer server({TConnectionScript().ReadHttpRequest().Send(row.reply)});
        TIdHTTP http;
        TMemoryStream body;
        EXPECT_EQ(Outcome([&] { http.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/", body); }),
                  row.outcome);
        http.CloseConnection();
    }
}

TEST(TIdHTTP, AnnouncedLengthIsNotAllocatedBeforeTheBytesCome)
{
    TScriptedServer server({TConnectionScript().ReadHttpRequest().Send(
        "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n" + std::string(100000, 'b'))});
    TIdHTTP http;
    http.SetMaxBodySize(0);
    TMemoryStream body;
    EXPECT_EQ(Outcome([&] { http.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/", body); }), "closed");
    EXPECT_EQ(body.Size(), 100000);
    EXPECT_LE(body.Capacity(), 1 << 20);
}

TEST(TIdHTTP, CredentialsDoNotFollowARedirectToAnotherServer)
{
    TScriptedServer other(
        {TConnectionScript().ReadHttpRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    const std::string otherUrl = "http://127.0.0.1:" + std::to_string(other.Port()) + "/b";
    TScriptedServer first({TConnectionScript().ReadHttpRequest().Send("HTTP/1.1 302 Found\r\nLocation: " + otherUrl +
                                                                      "\r\nContent-Length: 0\r\n\r\n")});
    TIdHTTP http;
    http.SetHandleRedirects(true);
    http.Request().SetBasicAuthentication(true);
    TMemoryStream body;
    http.Get("http://user:secret@127.0.0.1:" + std::to_string(first.Port()) + "/a", body);
    EXPECT_EQ(StreamText(body), "ok");
    EXPECT_TRUE(first.WaitDone());
    EXPECT_TRUE(other.WaitDone());
    EXPECT_NE(first.Received(0).find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);
    EXPECT_EQ(other.Received(0).find("Authorization"), std::string::npos) << other.Received(0);
    EXPECT_EQ(http.Request().Username(), "");
}

TEST(TIdHTTP, CookieManagerOwnership)
{
    TScriptedServer server({TConnectionScript().ReadHttpRequest().Send("HTTP/1.1 204 No Content\r\n\r\n")});
    TIdHTTP http;
    TMemoryStream body;
    http.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/", body);
    ASSERT_NE(http.CookieManager(), nullptr);
    EXPECT_TRUE(http.OwnsCookieManager());
    auto* assigned = new TIdCookieManager();
    http.SetCookieManager(assigned); // frees the manager the client made
    EXPECT_FALSE(http.OwnsCookieManager());
    delete assigned;
    EXPECT_EQ(http.CookieManager(), nullptr);
}

TEST(TIdHTTP, RefusesBeforeConnecting)
{
    // Nothing listens on this port: a client that tried to connect would fail with a socket error instead.
    const int closedPort = testsupport::FreeLoopbackPort();
    const std::string closed = std::to_string(closedPort);
    const struct {
        const char* name;
        std::string url;
        bool proxy;
        TIdHTTPMethod method;
        TIdHTTPProtocolVersion version;
        const char* outcome;
    } rows[] = {
        {"https direct", "https://127.0.0.1:" + closed + "/", false, hmGet, pv1_1,
         "handler: IOHandler value is not valid"},
        {"https via proxy", "https://example.test/", true, hmGet, pv1_1, "handler: IOHandler value is not valid"},
        {"other protocol", "ftp://127.0.0.1/", false, hmGet, pv1_1, "unknown protocol: "},
        {"port not a number", "http://127.0.0.1:8x/", false, hmGet, pv1_1, "EIdException: '8x' は整数ではありません"},
        {"OPTIONS at 1.0", "http://127.0.0.1:" + closed + "/", false, hmOptions, pv1_0,
         "EIdException: This request method is supported in HTTP 1.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TIdHTTP http;
        http.SetProtocolVersion(row.version);
        if (row.proxy) {
            http.ProxyParams().SetProxyServer("127.0.0.1");
            http.ProxyParams().SetProxyPort(closedPort);
        }
        TMemoryStream body;
        EXPECT_EQ(Outcome([&] { http.PerformRequest(row.method, row.url, nullptr, &body); }), row.outcome);
    }
}

} // namespace

namespace {

using httptest::TConnectionScript;
using httptest::TScriptedServer;

TEST(TIdHTTP, CancelFromAnotherThreadEndsTheCall)
{
    // The server answers nothing: only the cancel ends the wait (the read time-out is off).
    TScriptedServer server({TConnectionScript().ReadHttpRequest().Pause(3000)});
    TIdHTTP http;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        http.Cancel();
    });
    TMemoryStream body;
    EXPECT_EQ(httptest::Outcome([&] { http.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/", body); }),
              "EIdException: The fetch was cancelled.");
    canceller.join();
    EXPECT_FALSE(http.IsConnected());
    server.Uncheck();
}

} // namespace
