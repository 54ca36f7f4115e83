#include "net/http/IdHTTPHeaderInfo.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "net/http/IdAuthentication.h"
#include "platform/SysUtils.h"

namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list)
{
    return Lines(list.begin(), list.end());
}

void SetLines(TIdEntityHeaderInfo& record, const Lines& lines)
{
    record.HeaderLines().Clear();
    for (const std::string& line : lines) record.HeaderLines().Add(line);
}

// The local clock as a date-time, read independently of the code under test.
TDateTime ClockNow()
{
    return 25569.0 + double(std::time(nullptr)) / 86400 + LocalUtcOffset();
}

const char* const kAgent = "User-Agent: Mozilla/3.0 (compatible; Scrivlet)";

TEST(TIdRequestHeaderInfo, ComposesTheProgramsRequest)
{
    for (const char* host : {"www.rfc-editor.org", "127.0.0.1:8080"}) {
        SCOPED_TRACE(host);
        TIdRequestHeaderInfo request;
        TIdProxyConnectionInfo proxy;
        request.SetHost(host);
        request.SetContentLength(-1);
        request.LinesFromFields();
        proxy.LinesFromFields(request.HeaderLines());
        EXPECT_EQ(LinesOf(request.HeaderLines()),
                  (Lines{"Content-Type: text/html", std::string("Host: ") + host, "Accept: text/html, */*", kAgent}));
        EXPECT_EQ(request.HeaderLines().Text(), "Content-Type: text/html\r\nHost: " + std::string(host) +
                                                    "\r\nAccept: text/html, */*\r\n" + kAgent + "\r\n");
    }
}

TEST(TIdRequestHeaderInfo, ComposesEveryFieldInItsOrder)
{
    TIdRequestHeaderInfo request;
    request.SetConnection("keep-alive");
    request.SetContentVersion("1");
    request.SetContentEncoding("gzip");
    request.SetContentLanguage("ja");
    request.SetContentType("text/plain");
    request.SetContentLength(42);
    request.SetCacheControl("no-cache");
    request.SetDate(34644.5);
    request.SetExpires(34645.25);
    request.SetPragma("no-cache");
    request.SetProxyConnection("keep-alive");
    request.SetHost("h");
    request.SetAccept("*/*");
    request.SetAcceptCharSet("utf-8");
    request.SetAcceptEncoding("identity");
    request.SetAcceptLanguage("en");
    request.SetFrom("me@h");
    request.SetReferer("http://h/");
    request.SetLastModified(34600.0);
    request.SetContentRangeStart(1);
    request.SetContentRangeEnd(2);
    request.SetBasicAuthentication(true);
    request.SetUsername("Aladdin");
    request.SetPassword("open sesame");
    request.LinesFromFields();
    EXPECT_EQ(LinesOf(request.HeaderLines()),
              (Lines{"Connection: keep-alive", "Content-Version: 1", "Content-Encoding: gzip", "Content-Language: ja",
                     "Content-Type: text/plain", "Content-Length: 42", "Cache-control: no-cache",
                     "Date: " + LocalToInternetDate(34644.5), "Expires: " + LocalToInternetDate(34645.25),
                     "Pragma: no-cache", "Proxy-Connection: keep-alive", "Host: h", "Accept: */*",
                     "Accept-Charset: utf-8", "Accept-Encoding: identity", "Accept-Language: en", "From: me@h",
                     "Referer: http://h/", kAgent, "If-Modified-Since: " + LocalToInternetDate(34600.0),
                     "Range: bytes=1-2", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
    ASSERT_NE(request.Authentication(), nullptr);
    EXPECT_EQ(request.Authentication()->ClassType(), TIdBasicAuthentication::Class());

    // Composing again empties the list first and reuses the object.
    TIdAuthentication* kept = request.Authentication();
    request.LinesFromFields();
    EXPECT_EQ(request.HeaderLines().Count(), 22);
    EXPECT_EQ(request.Authentication(), kept);
}

TEST(TIdRequestHeaderInfo, ComposesRangesAndCustomHeaders)
{
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t end;
        Lines custom;
        Lines expected;
    };
    // Accept is left empty, so only a custom line can name it.
    const Case cases[] = {
        {"range with an end", 0, 499, {}, {"Content-Type: text/html", "Host: h", kAgent, "Range: bytes=0-499"}},
        {"range without an end", 500, 0, {}, {"Content-Type: text/html", "Host: h", kAgent, "Range: bytes=500-"}},
        {"unsigned bounds", 4294967295u, 4294967295u, {},
         {"Content-Type: text/html", "Host: h", kAgent, "Range: bytes=4294967295-4294967295"}},
        {"custom lines follow the entity lines", 0, 0, {"X-Custom: 1", "accept: x/y"},
         {"Content-Type: text/html", "X-Custom: 1", "accept: x/y", "Host: h", kAgent}},
        {"custom lines keep continuations", 0, 0, {"X-Folded: a", " b"},
         {"Content-Type: text/html", "X-Folded: a", " b", "Host: h", kAgent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIdRequestHeaderInfo request;
        request.SetHost("h");
        request.SetAccept("");
        request.SetContentRangeStart(c.start);
        request.SetContentRangeEnd(c.end);
        for (const std::string& line : c.custom) request.CustomHeaders().Add(line);
        request.LinesFromFields();
        EXPECT_EQ(LinesOf(request.HeaderLines()), c.expected);
        EXPECT_EQ(LinesOf(request.CustomHeaders()), c.custom);
    }

    // With its own value, Accept replaces the custom line at its place.
    TIdRequestHeaderInfo request;
    request.SetHost("h");
    request.CustomHeaders().Add("accept: x/y");
    request.CustomHeaders().Add("X-Custom: 1");
    request.LinesFromFields();
    EXPECT_EQ(LinesOf(request.HeaderLines()),
              (Lines{"Content-Type: text/html", "Accept: text/html, */*", "X-Custom: 1", "Host: h", kAgent}));
}

TEST(TIdRequestHeaderInfo, ParsesARequest)
{
    TIdRequestHeaderInfo request;
    SetLines(request, {"Host: h", "accept: a/b", "Range: bytes=10-20", "Referer: r", "Content-Length: 5"});
    request.FieldsFromLines();
    EXPECT_EQ(request.Host(), "h");
    EXPECT_EQ(request.Accept(), "a/b");
    EXPECT_EQ(request.UserAgent(), "");
    EXPECT_EQ(request.Referer(), "r");
    EXPECT_EQ(request.ContentRangeStart(), 10u);
    EXPECT_EQ(request.ContentRangeEnd(), 20u);
    EXPECT_EQ(request.ContentLength(), 5);

    SetLines(request, {"Range: bytes=x-"});
    request.FieldsFromLines();
    EXPECT_EQ(request.ContentRangeStart(), 0u);
    EXPECT_EQ(request.ContentRangeEnd(), 0u);
}

TEST(TIdResponseHeaderInfo, ReadsFieldsFromTheFirstLineOfEachName)
{
    TIdResponseHeaderInfo response;
    SetLines(response, {"location: /a", "Location: /b", "Server: s", "Proxy-Connection: close", "Connection: close",
                        "Content-Version: 2", "Content-Encoding: gzip", "Content-Language: ja",
                        "content-type: text/plain", "WWW-Authenticate: Foo x", "www-authenticate: Basic realm=\"r\"",
                        "Proxy-Authenticate: Basic realm=\"p\"", "Pragma: no-cache",
                        "Date: Sun, 06 Nov 1994 08:49:37 GMT", "Last-Modified: Sat, 05 Nov 1994 08:49:37 GMT"});
    response.FieldsFromLines();
    EXPECT_EQ(response.Location(), "/a");
    EXPECT_EQ(response.Server(), "s");
    EXPECT_EQ(response.ProxyConnection(), "close");
    EXPECT_EQ(response.Connection(), "close");
    EXPECT_EQ(response.ContentVersion(), "2");
    EXPECT_EQ(response.ContentEncoding(), "gzip");
    EXPECT_EQ(response.ContentLanguage(), "ja");
    EXPECT_EQ(response.ContentType(), "text/plain");
    EXPECT_EQ(response.Pragma(), "no-cache");
    EXPECT_EQ(LinesOf(response.WWWAuthenticate()), (Lines{"Foo x", "Basic realm=\"r\""}));
    EXPECT_EQ(LinesOf(response.ProxyAuthenticate()), (Lines{"Basic realm=\"p\""}));
    EXPECT_DOUBLE_EQ(response.Date(), InternetDateToLocal("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_DOUBLE_EQ(response.LastModified() + 1, response.Date());

    // A second parse replaces, it does not add.
    SetLines(response, {"Content-Length: 1"});
    response.FieldsFromLines();
    EXPECT_EQ(response.WWWAuthenticate().Count(), 0);
    EXPECT_EQ(response.Location(), "");
    EXPECT_EQ(response.ContentType(), "");
}

TEST(TIdResponseHeaderInfo, ReadsLengthAndRangeWithoutRaising)
{
    struct Case {
        Lines lines;
        int32_t length;
        bool given;
        uint32_t start;
        uint32_t end;
    };
    const Case cases[] = {
        {{"Content-Length:   42  "}, 42, true, 0, 0},
        {{"Content-Length: 0"}, 0, true, 0, 0},
        {{"Content-Length: forty"}, -1, false, 0, 0},
        {{"Content-Length: -5"}, -5, false, 0, 0},
        {{"Content-Length: 99999999999"}, -1, false, 0, 0},
        {{}, -1, false, 0, 0},
        {{"Content-Range: bytes 0-499/1234"}, -1, false, 0, 499},
        {{"Content-Range: bytes 500-999/1234"}, -1, false, 500, 999},
        {{"Content-Range: bytes 100-200"}, -1, false, 100, 200},
        // Malformed ranges give 0 and 0 instead of failing the document.
        {{"Content-Range: bytes x-499/1234"}, -1, false, 0, 0},
        {{"Content-Range: bytes 5-y/10"}, -1, false, 0, 0},
        {{"Content-Range: bytes */1234"}, -1, false, 0, 0},
        {{"Content-Range: bytes 1--2/3"}, -1, false, 0, 0},
        {{"Content-Range: garbage"}, -1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "no header" : c.lines[0]);
        TIdResponseHeaderInfo response;
        response.SetContentRangeStart(7);
        response.SetContentRangeEnd(7);
        SetLines(response, c.lines);
        response.ClearFields();
        SetLines(response, c.lines);
        EXPECT_NO_THROW(response.FieldsFromLines());
        EXPECT_EQ(response.ContentLength(), c.length);
        EXPECT_EQ(response.ContentLengthGiven(), c.given);
        EXPECT_EQ(response.ContentRangeStart(), c.start);
        EXPECT_EQ(response.ContentRangeEnd(), c.end);
    }
}

TEST(TIdResponseHeaderInfo, TakesAWholeNumberExpiresAsSecondsFromNow)
{
    struct Case {
        const char* value;
        double seconds;
    };
    // Numbers outside one day must neither fail nor wrap into a time of day.
    const Case cases[] = {{"0", 0}, {"3600", 3600}, {"86399", 86399}, {"86400", 86400},
                          {"604800", 604800}, {"-60", -60}, {"-86400", -86400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TIdResponseHeaderInfo response;
        response.HeaderLines().Add(std::string("Expires: ") + c.value);
        const TDateTime before = ClockNow();
        EXPECT_NO_THROW(response.FieldsFromLines());
        const TDateTime after = ClockNow();
        const double slack = 1.5 / 86400; // the clocks read whole seconds
        EXPECT_GE(response.Expires(), before + c.seconds / 86400 - slack);
        EXPECT_LE(response.Expires(), after + c.seconds / 86400 + slack);
    }

    // -1 and date texts are read as dates.
    for (const char* value : {"-1", "Sun, 06 Nov 1994 08:49:37 GMT", "soon"}) {
        SCOPED_TRACE(value);
        TIdResponseHeaderInfo response;
        response.HeaderLines().Add(std::string("Expires: ") + value);
        response.FieldsFromLines();
        EXPECT_DOUBLE_EQ(response.Expires(), InternetDateToLocal(value));
    }
}

TEST(TIdEntityHeaderInfo, ClearFieldsKeepsWhatItShould)
{
    TIdRequestHeaderInfo request;
    EXPECT_FALSE(request.ContentLengthGiven());
    EXPECT_EQ(request.ContentLength(), -1);
    EXPECT_EQ(request.ContentType(), "text/html");
    request.SetContentLength(0);
    EXPECT_TRUE(request.ContentLengthGiven());
    request.SetCacheControl("cc");
    request.SetPragma("p");
    request.CustomHeaders().Add("X: 1");
    request.HeaderLines().Add("Y: 2");
    request.SetContentType("a/b");
    request.SetAccept("x");
    request.SetAcceptCharSet("y");
    request.SetUserAgent("z");
    request.SetBasicAuthentication(true);
    request.SetHost("h");
    request.SetUsername("u");
    request.SetReferer("r");
    request.ClearFields();
    EXPECT_EQ(request.ContentLength(), -1);
    EXPECT_TRUE(request.ContentLengthGiven());
    EXPECT_EQ(request.CacheControl(), "cc");
    EXPECT_EQ(request.Pragma(), "p");
    EXPECT_EQ(request.CustomHeaders().Count(), 1);
    EXPECT_EQ(request.HeaderLines().Count(), 0);
    EXPECT_EQ(request.ContentType(), "text/html");
    EXPECT_EQ(request.Accept(), "text/html, */*");
    EXPECT_EQ(request.AcceptCharSet(), "");
    EXPECT_EQ(request.UserAgent(), "Mozilla/3.0 (compatible; Scrivlet)");
    EXPECT_FALSE(request.BasicAuthentication());
    EXPECT_EQ(request.Host(), "h");
    EXPECT_EQ(request.Username(), "u");
    EXPECT_EQ(request.Referer(), "r");

    TIdResponseHeaderInfo response;
    response.SetProxyConnection("close");
    response.SetLocation("l");
    response.WWWAuthenticate().Add("Basic");
    response.ClearFields();
    EXPECT_EQ(response.ProxyConnection(), "close");
    EXPECT_EQ(response.Location(), "");
    EXPECT_EQ(response.WWWAuthenticate().Count(), 0);
}

TEST(TIdEntityHeaderInfo, AssignCopiesByTheRecordsRules)
{
    TIdRequestHeaderInfo source;
    source.HeaderLines().Add("A: 1");
    source.SetContentType("t");
    source.SetContentLength(9);
    source.SetDate(2.5);
    source.SetConnection("c");
    source.SetPragma("p");
    source.SetAccept("acc");
    source.SetUsername("u");
    source.SetPassword("pw");
    source.SetBasicAuthentication(true);
    source.SetHost("h");
    source.SetProxyConnection("pc");

    TIdRequestHeaderInfo request;
    request.Assign(source);
    EXPECT_EQ(request.Accept(), "acc");
    EXPECT_EQ(request.Username(), "u");
    EXPECT_EQ(request.Password(), "pw");
    EXPECT_TRUE(request.BasicAuthentication());
    EXPECT_EQ(request.Host(), "");
    EXPECT_EQ(request.ProxyConnection(), "");
    EXPECT_EQ(request.ContentType(), "text/html");
    EXPECT_EQ(request.HeaderLines().Count(), 0);

    TIdResponseHeaderInfo response;
    response.Assign(source);
    EXPECT_EQ(LinesOf(response.HeaderLines()), Lines{"A: 1"});
    EXPECT_EQ(response.ContentType(), "t");
    EXPECT_EQ(response.ContentLength(), 9);
    EXPECT_FALSE(response.ContentLengthGiven());
    EXPECT_EQ(response.Date(), 2.5);
    EXPECT_EQ(response.Connection(), "");
    EXPECT_EQ(response.Pragma(), "");

    TIdRequestHeaderInfo fromResponse;
    fromResponse.Assign(response);
    EXPECT_EQ(fromResponse.ContentType(), "t");

    TIdProxyConnectionInfo proxy;
    try {
        proxy.Assign(source);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TIdRequestHeaderInfo to a TIdProxyConnectionInfo");
    }
    EXPECT_THROW(source.Assign(proxy), EConvertError);
}

TEST(TIdProxyConnectionInfo, AuthorizesEveryRequestAndForgetsOnAnotherProxy)
{
    TIdProxyConnectionInfo proxy;
    proxy.SetProxyServer("Proxy.Example");
    proxy.SetProxyPort(3128);
    proxy.SetProxyUsername("Aladdin");
    proxy.SetProxyPassword("open sesame");
    TIdHeaderList lines;
    proxy.LinesFromFields(lines);
    EXPECT_EQ(lines.Count(), 0);

    proxy.SetBasicAuthentication(true);
    lines.Add("Proxy-Authorization: stale");
    proxy.LinesFromFields(lines);
    EXPECT_EQ(LinesOf(lines), Lines{"Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="});
    ASSERT_NE(proxy.Authentication(), nullptr);

    proxy.SetProxyServer("proxy.example");
    proxy.SetProxyPort(3128);
    EXPECT_NE(proxy.Authentication(), nullptr);
    proxy.SetProxyServer("other");
    EXPECT_EQ(proxy.Authentication(), nullptr);
    proxy.LinesFromFields(lines);
    proxy.SetProxyPort(8080);
    EXPECT_EQ(proxy.Authentication(), nullptr);

    TIdProxyConnectionInfo copy;
    copy.Assign(proxy);
    EXPECT_EQ(copy.ProxyServer(), "other");
    EXPECT_EQ(copy.ProxyPort(), 8080);
    EXPECT_EQ(copy.ProxyUsername(), "Aladdin");
    EXPECT_EQ(copy.ProxyPassword(), "open sesame");
    EXPECT_TRUE(copy.BasicAuthentication());
}

} // namespace
