// The client against real servers started by the test: nginx for documents, redirects, authentication and
// cookies, tinyproxy as the HTTP proxy.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "net/http/IdHTTP.h"
#include "net/tcp/IdIOHandlerSocket.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/support/RealPeers.h"
#include "tests/support/TempDir.h"

namespace {

using namespace httptest;
using testsupport::TRealPeer;

const char* const kDocument = "RFC text\r\nline 2\n";

const char* const kServerConfig = R"(
    location = /echo { return 200 "$request|$http_host|$http_accept|$http_user_agent|$http_cookie|$http_authorization"; }
    location = /conn { return 200 "$connection"; }
    location /chunked/ { addition_types *; add_after_body /empty.txt; }
    location = /close.txt { keepalive_timeout 0; }
    location = /r301 { return 301 /doc.txt; }
    location = /r302 { return 302 /doc.txt; }
    location = /r303 { return 303 /doc.txt; }
    location = /r307 { return 307 /doc.txt; }
    location = /relative { absolute_redirect off; return 302 /doc.txt; }
    location = /loop { return 302 /loop; }
    location /private/ { auth_basic "Scrivlet"; auth_basic_user_file htpasswd; }
    location = /setcookie { add_header Set-Cookie "k=v; path=/"; return 200 "set"; }
    location = /nocontent { return 204; }
    location = /fail { return 500 "broken"; }
)";

class RealPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new TTempDir();
        for (const char* name : {"doc.txt", "close.txt", "chunked/doc.txt", "private/doc.txt"}) {
            std::filesystem::create_directories(std::filesystem::path(root_->File(name)).parent_path());
            WriteTextFile(root_->File(name), kDocument);
        }
        WriteTextFile(root_->File("empty.txt"), "");
        nginx_ = TRealPeer::Nginx(root_->Path(), kServerConfig).release();
        // auth_basic_user_file is relative to nginx's configuration folder.
        WriteTextFile(nginx_->Folder() + "/htpasswd", "user:{PLAIN}secret\n");
        proxy_ = TRealPeer::Tinyproxy().release();
        authProxy_ = TRealPeer::Tinyproxy("proxyuser", "proxypass").release();
    }
    static void TearDownTestSuite()
    {
        delete authProxy_;
        delete proxy_;
        delete nginx_;
        delete root_;
    }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + Port() + path; }
    static std::string Port() { return std::to_string(nginx_->Port()); }

    static TTempDir* root_;
    static TRealPeer* nginx_;
    static TRealPeer* proxy_;
    static TRealPeer* authProxy_;
};

TTempDir* RealPeers::root_ = nullptr;
TRealPeer* RealPeers::nginx_ = nullptr;
TRealPeer* RealPeers::proxy_ = nullptr;
TRealPeer* RealPeers::authProxy_ = nullptr;

using TSetup = std::function<void(TIdHTTP&)>;

void Follow(TIdHTTP& http) { http.SetHandleRedirects(true); }

void AnswerChallenges(TIdHTTP& http)
{
    http.SetHTTPOptions({hoInProcessAuth});
    http.OnAuthorization = [](TIdCustomHTTP*, TIdAuthentication* authentication, bool& handled) {
        authentication->PutUserName("user");
        authentication->PutPassword("secret");
        handled = true;
    };
}

struct TRow {
    std::string url;
    TSetup setup;
    std::string outcome; // "ok", or the start of the described exception
    std::string body;
};

void Check(const TRow& row)
{
    SCOPED_TRACE(row.url);
    TIdHTTP http;
    if (row.setup) row.setup(http);
    std::string statuses;
    http.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses += text + "|"; };
    TMemoryStream body;
    const std::string outcome = Outcome([&] { http.Get(row.url, body); });
    EXPECT_EQ(outcome.substr(0, row.outcome.size()), row.outcome) << outcome;
    EXPECT_EQ(StreamText(body), row.body);
    if (row.url.find("/chunked/") != std::string::npos) {
        EXPECT_NE(statuses.find("Chunk Started"), std::string::npos);
    }
}

TEST_F(RealPeers, NginxDocumentsRedirectsAndErrors)
{
    const TRow rows[] = {
        {Url("/doc.txt"), nullptr, "ok", kDocument},
        {Url("/chunked/doc.txt"), nullptr, "ok", kDocument},
        {Url("/close.txt"), nullptr, "ok", kDocument},
        {Url("/r301"), Follow, "ok", kDocument},
        {Url("/r302"), Follow, "ok", kDocument},
        {Url("/r303"), Follow, "ok", kDocument},
        {Url("/r307"), Follow, "ok", kDocument},
        {Url("/relative"), Follow, "ok", kDocument},
        // A redirect past the limit (15 requests in one call) raises with its status.
        {Url("/loop"), Follow, "HTTP 302: HTTP/1.1 302 Moved Temporarily | <html>", ""},
        {Url("/r302"), nullptr, "HTTP 302: HTTP/1.1 302 Moved Temporarily | <html>", ""},
        {Url("/private/doc.txt"), nullptr, "HTTP 401: HTTP/1.1 401 Unauthorized | <html>", ""},
        {"http://user:secret@127.0.0.1:" + Port() + "/private/doc.txt",
         [](TIdHTTP& http) { http.Request().SetBasicAuthentication(true); }, "ok", kDocument},
        {Url("/private/doc.txt"), AnswerChallenges, "ok", kDocument},
        // Wrong credentials are sent AuthRetries (3) times, then the 401 stands.
        {"http://user:wrong@127.0.0.1:" + Port() + "/private/doc.txt", AnswerChallenges,
         "HTTP 401: HTTP/1.1 401 Unauthorized | <html>", ""},
        {Url("/nocontent"), nullptr, "ok", ""},
        {Url("/missing.txt"), nullptr, "HTTP 404: HTTP/1.1 404 Not Found | <html>", ""},
        {Url("/fail"), nullptr, "HTTP 500: HTTP/1.1 500 Internal Server Error | broken", ""},
        {Url("/echo"), nullptr, "ok",
         "GET /echo HTTP/1.1|127.0.0.1:" + Port() + "|text/html, */*|Mozilla/3.0 (compatible; Scrivlet)||"},
    };
    for (const TRow& row : rows) Check(row);
}

TEST_F(RealPeers, KeptConnectionIsReusedUntilTheServerOrTheTargetChanges)
{
    TIdHTTP http;
    auto connection = [&](const std::string& url) {
        TMemoryStream body;
        http.Get(url, body);
        return StreamText(body);
    };
    const std::string first = connection(Url("/conn"));
    EXPECT_EQ(connection(Url("/conn")), first);
    EXPECT_EQ(connection("/conn"), first); // a relative URL goes to the previous server
    const std::string otherHost = connection("http://localhost:" + Port() + "/conn");
    EXPECT_NE(otherHost, first);
    connection(Url("/close.txt"));
    EXPECT_NE(connection(Url("/conn")), otherHost);
}

TEST_F(RealPeers, CookiesSetByTheServerGoBack)
{
    TIdHTTP http;
    TMemoryStream body;
    http.Get(Url("/setcookie"), body);
    TMemoryStream echo;
    http.Get(Url("/echo"), echo);
    EXPECT_EQ(StreamText(echo),
              "GET /echo HTTP/1.1|127.0.0.1:" + Port() + "|text/html, */*|Mozilla/3.0 (compatible; Scrivlet)|k=v|");
    EXPECT_TRUE(http.OwnsCookieManager());
}

TEST_F(RealPeers, ThroughTheProxy)
{
    auto via = [](TRealPeer* proxy, TSetup more = nullptr) {
        return [proxy, more](TIdHTTP& http) {
            http.ProxyParams().SetProxyServer("127.0.0.1");
            http.ProxyParams().SetProxyPort(proxy->Port());
            if (more) more(http);
        };
    };
    const std::string echoed =
        "GET /echo HTTP/1.1|127.0.0.1:" + Port() + "|text/html, */*|Mozilla/3.0 (compatible; Scrivlet)||";
    const TRow rows[] = {
        {Url("/echo"), via(proxy_), "ok", echoed},
        {Url("/r302"), via(proxy_, Follow), "ok", kDocument},
        {Url("/doc.txt"), via(authProxy_), "HTTP 407: HTTP/1.0 407 Proxy Authentication Required", ""},
        {Url("/echo"),
         via(authProxy_,
             [](TIdHTTP& http) {
                 http.ProxyParams().SetProxyUsername("proxyuser");
                 http.ProxyParams().SetProxyPassword("proxypass");
                 http.ProxyParams().SetBasicAuthentication(true);
             }),
         "ok", echoed},
        {Url("/echo"),
         via(authProxy_,
             [](TIdHTTP& http) {
                 http.SetHTTPOptions({hoInProcessAuth});
                 http.OnProxyAuthorization = [](TIdCustomHTTP*, TIdAuthentication* a, bool& handled) {
                     a->PutUserName("proxyuser");
                     a->PutPassword("proxypass");
                     handled = true;
                 };
             }),
         "ok", echoed},
    };
    for (const TRow& row : rows) Check(row);
}

// Stands in for a TLS handler: the pass-through switch and the peer it names are recorded and bytes always
// pass in the clear, so a CONNECT tunnel to the plain server carries a readable request.
class TPlainTunnelHandler : public TIdIOHandlerSocket {
public:
    bool IsTLS() const override { return true; }
    bool PassThrough() const override { return passThrough_; }
    void SetPassThrough(bool value, const std::string& peerName, const TIdDeadline&) override
    {
        if (value != passThrough_) switches += value ? "on " : "off:" + peerName + " ";
        passThrough_ = value;
    }
    std::string switches;

private:
    bool passThrough_ = true;
};

TEST_F(RealPeers, HttpsThroughTheProxyOpensATunnelFirstAndKeepsIt)
{
    TPlainTunnelHandler handler;
    TIdHTTP http;
    http.SetIOHandler(&handler);
    http.ProxyParams().SetProxyServer("127.0.0.1");
    http.ProxyParams().SetProxyPort(proxy_->Port());
    TMemoryStream body;
    http.Get("https://127.0.0.1:" + Port() + "/doc.txt", body);
    http.Get("https://127.0.0.1:" + Port() + "/doc.txt", body);
    EXPECT_EQ(StreamText(body), std::string(kDocument) + kDocument);
    // One tunnel, told the server behind it, for both requests.
    EXPECT_EQ(handler.switches, "off:127.0.0.1 ");
    EXPECT_EQ(http.Request().ConnectionKind(), ckTLSTunnel);
    http.CloseConnection();
}

} // namespace
