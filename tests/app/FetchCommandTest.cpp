// The fetch command end to end: the real window, offscreen, against a real
// nginx serving small documents of our own (and a scripted server where a
// real one will not misbehave on purpose).
#include "WindowFixture.h"

#include "app/SignalPipe.h"
#include "app/TextPane.h"
#include "net/http/IdHTTP.h"
#include "net/tls/IdSSLIOHandlerSocket.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/RealPeers.h"
#include "tests/support/TestCertificates.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

const std::string kLfDocument =
    "Network Working Group\nRequest for Comments: 2223\n\n   Instructions to RFC Authors\n\nx\n";
const std::string kCrLfDocument =
    "Network Working Group\r\nRequest for Comments: 2224\r\n\r\n   Instructions to RFC Authors\r\n\r\nx\r\n";

class FetchCommandTest : public TWindowTest {
protected:
    static void SetUpTestSuite()
    {
        root_ = new TTempDir();
        std::filesystem::create_directories(root_->File("rfc"));
        std::filesystem::create_directories(root_->File("empty"));
        WriteTextFile(root_->File("rfc/rfc2223.txt"), kLfDocument);
        WriteTextFile(root_->File("rfc/rfc2224.txt"), kCrLfDocument);
        WriteTextFile(root_->File("rfc/rfc.txt"), "x\ny\nz\n");
        WriteTextFile(root_->File("empty/rfc1.txt"), "");
        nginx_ = testsupport::TRealPeer::Nginx(root_->Path(), "location /moved/ { return 301 /rfc/rfc2223.txt; }\n"
                                                              "location /away/ { return 301 "
                                                              "http://localhost:$server_port/rfc/rfc2223.txt; }\n"
                                                              "location /loop/ { return 302 /loop/again; }")
                     .release();
    }
    static void TearDownTestSuite()
    {
        delete nginx_;
        delete root_;
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(nginx_->Port()); }

    // Types text into the number box and runs the fetch command to its end.
    void Fetch(const std::string& typed)
    {
        form_->RFCNumber->setEditText(QString::fromStdString(typed));
        Run(form_->mOpenFromWeb);
    }
    void SetFormat(const std::string& format) { dialog_->UrlBase->setText(QString::fromStdString(format)); }
    void SetProxy(bool use, const std::string& server, const std::string& port)
    {
        dialog_->UseProxy->setChecked(use);
        dialog_->ServerName->setText(QString::fromStdString(server));
        dialog_->PortNumber->setText(QString::fromStdString(port));
    }
    std::string Status() const { return form_->StatusText().toStdString(); }
    std::string TopEntry() const { return form_->History().Count() ? form_->History().Entries()[0] : ""; }
    std::string LastBox() const { return boxes_->Shown.empty() ? "" : boxes_->Shown.back().Text.toStdString(); }
    // A message as the status line shows it, in one line.
    static std::string OneLine(std::string text)
    {
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
        return text;
    }
    // The window after a command: the pane takes input again and the cursor is the default one.
    void ExpectRestored() const
    {
        EXPECT_TRUE(form_->Memo1->isEnabled());
        EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
    }

    static TTempDir* root_;
    static testsupport::TRealPeer* nginx_;
};

TTempDir* FetchCommandTest::root_ = nullptr;
testsupport::TRealPeer* FetchCommandTest::nginx_ = nullptr;

TEST_F(FetchCommandTest, EachRoadEndsWithItsStatusMessageHistoryAndPrintButton)
{
    struct Row {
        std::string name, format, typed;
        bool useProxy;
        std::string url;    // the URL the format gives, as shown and stored
        std::string status; // "{url}" stands for url, "{box}" for the message in one line
        std::string box;    // last message box text, "" for none
        std::string top;    // newest history entry afterwards, "" for none
        bool printEnabled;
    };
    const std::string notFound = "指定のRFCが見つかりませんでした。\r\nERR:";
    const std::string rfc = Base() + "/rfc/rfc%s.txt";
    const std::string doc = Base() + "/rfc/rfc2223.txt";
    const std::string contains84 = "{url}: contains... 84 chars/6 lines";
    const std::string title = "Instructions to RFC Authors";
    const std::string port = std::to_string(nginx_->Port());
    const std::string closed = std::to_string(testsupport::FreeLoopbackPort());
    const std::vector<Row> rows = {
        {"LF body", rfc, "2223", false, doc, contains84, "", "2223 : " + title, true},
        {"CR LF pair ends one line", rfc, "2224abc", false, Base() + "/rfc/rfc2224.txt",
         "{url}: contains... 90 chars/6 lines", "", "2224 : " + title, true},
        {"empty body keeps the pane", Base() + "/empty/rfc%s.txt", "1", false, Base() + "/empty/rfc1.txt",
         "{url}: contains... 0 chars/0 lines", "", "1 : ", true},
        {"proxy ticked without a server goes direct", rfc, "2223", true, doc, contains84, "", "2223 : " + title, true},
        {"password neither shown nor stored", "http://reader:secret@127.0.0.1:" + port + "/rfc/rfc%s.txt", "2223",
         false, "http://reader@127.0.0.1:" + port + "/rfc/rfc2223.txt", contains84, "", "2223 : " + title, true},
        {"error status", rfc, "9999", false, "", "{box}", notFound + "HTTP/1.1 404 Not Found", "", false},
        {"redirect on the same host followed", Base() + "/moved/rfc%s.txt", "1", false, Base() + "/moved/rfc1.txt",
         contains84, "", "1 : " + title, true},
        {"redirect to another host not followed", Base() + "/away/rfc%s.txt", "1", false, "", "{box}",
         notFound + "HTTP/1.1 301 Moved Permanently", "", false},
        {"endless redirects end after five", Base() + "/loop/rfc%s.txt", "1", false, "", "{box}",
         notFound + "HTTP/1.1 302 Moved Temporarily", "", false},
        {"refused connection", "http://127.0.0.1:" + closed + "/rfc%s.txt", "1", false, "", "{box}",
         "サーバにアクセスできませんでした。\r\n接続先: 127.0.0.1:" + closed +
             "\r\nERR:Socket Error # 10061\r\nConnection refused.",
         "", false},
        {"unresolvable host", "http://no-such-host.invalid/rfc%s.txt", "1", false, "", "{box}",
         "サーバにアクセスできませんでした。\r\n接続先: no-such-host.invalid:80\r\nERR:Socket Error # "
         "11001\r\nHost not found.",
         "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        SetFormat(row.format);
        SetProxy(row.useProxy, "", "8080");
        Fetch(row.typed);
        std::string status = row.status;
        if (status == "{box}") status = OneLine(row.box);
        if (status.find("{url}") != std::string::npos) status.replace(status.find("{url}"), 5, row.url);
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(LastBox(), row.box);
        EXPECT_EQ(TopEntry(), row.top);
        if (!row.top.empty()) {
            EXPECT_EQ(form_->UrlList()[0], row.url);
        }
        EXPECT_EQ(form_->windowTitle().toStdString(), row.top.empty() ? "Scrivlet Util" : row.top + " - Scrivlet Util");
        EXPECT_EQ(form_->PrintBtn->isEnabled(), row.printEnabled);
        ExpectRestored();
        Stop();
        boxes_->Shown.clear();
    }
}

// Nothing is sent, and nothing changes but the message, for what cannot be a document's URL.
TEST_F(FetchCommandTest, RefusedBeforeAnythingIsSent)
{
    const struct {
        std::string name, format, typed, says;
    } rows[] = {
        {"no digits", Base() + "/rfc/rfc%s.txt", "abc", "番号"},
        {"misspelt scheme", "htps://127.0.0.1/rfc%s.txt", "1", "http"},
        {"huge field width", Base() + "/%99999s", "1", "8192"},
    };
    Start();
    SetFormat(Base() + "/rfc/rfc%s.txt");
    Fetch("2223");
    ASSERT_EQ(form_->History().Count(), 1);
    const QString status = form_->StatusText();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes_->Shown.clear();
        SetFormat(row.format);
        Fetch(row.typed);
        ASSERT_EQ(boxes_->Shown.size(), 1u);
        EXPECT_EQ(boxes_->Shown[0].Kind, "message");
        EXPECT_NE(LastBox().find(row.says), std::string::npos) << LastBox();
        EXPECT_EQ(form_->StatusText(), status);
        EXPECT_EQ(form_->History().Count(), 1);
        ExpectRestored();
    }
}

// Enter in the number box (which has the focus, not its edit field) fetches:
// after 2223 was fetched, "222" and Enter fetches 222, not the entry it begins;
// an entry picked from the drop-down list is fetched without a further Enter.
TEST_F(FetchCommandTest, NumberBoxFetchesWhatWasTypedAndPickedEntriesAtOnce)
{
    Start();
    SetFormat(Base() + "/rfc/rfc%s.txt");
    Fetch("2223");
    Fetch("2224");
    form_->RFCNumber->setEditText("");
    form_->RFCNumber->setFocus();
    QTest::keyClicks(form_->RFCNumber, "222");
    EXPECT_EQ(form_->RFCNumber->currentText(), "222");
    QTest::keyClick(form_->RFCNumber, Qt::Key_Return);
    WaitForFetch();
    EXPECT_EQ(LastBox(), "指定のRFCが見つかりませんでした。\r\nERR:HTTP/1.1 404 Not Found");
    EXPECT_EQ(form_->History().Count(), 2);

    boxes_->Shown.clear();
    form_->RFCNumber->showPopup();
    QAbstractItemView* list = form_->RFCNumber->view();
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    WaitForFetch();
    EXPECT_EQ(LastBox(), "");
    EXPECT_EQ(TopEntry(), "2223 : Instructions to RFC Authors");
    EXPECT_EQ(form_->History().Count(), 2);
}

TEST_F(FetchCommandTest, HistoryEntryKeepsItsUrlAfterTheFormatChanged)
{
    Start();
    SetFormat(Base() + "/rfc/rfc%s.txt");
    Fetch("2223");
    SetFormat("http://127.0.0.1:1/nothing%s");
    Fetch("abc"); // a second entry, so the reused one has to move
    boxes_->Shown.clear();
    Fetch("2223 : INSTRUCTIONS to RFC Authors");
    EXPECT_EQ(LastBox(), "");
    EXPECT_EQ(TopEntry(), "2223 : INSTRUCTIONS to RFC Authors");
    EXPECT_EQ(form_->UrlList()[0], Base() + "/rfc/rfc2223.txt");
}

TEST_F(FetchCommandTest, FileFormatLoadsLocallyButFileWithCapitalGoesToTheClient)
{
    Start();
    WriteTextFile(dir_.File("doc7.txt"), kLfDocument);
    SetFormat("file:///" + dir_.File("doc%s.txt"));
    Fetch("7");
    EXPECT_EQ(Status(), "accessing... file:///" + dir_.File("doc7.txt"));
    EXPECT_EQ(TopEntry(), "7 : Instructions to RFC Authors");
    EXPECT_TRUE(form_->PrintBtn->isEnabled());

    // "File" is no local file, and no scheme a request could go out with: refused unsent.
    SetFormat("File:///" + dir_.File("doc%s.txt"));
    Fetch("7");
    ASSERT_FALSE(boxes_->Shown.empty());
    EXPECT_EQ(boxes_->Shown.back().Kind, "message");
    EXPECT_EQ(form_->History().Count(), 1);
    ExpectRestored();
}

TEST_F(FetchCommandTest, RejectedFormatChangesNothing)
{
    Start();
    form_->SetStatusText("before");
    SetFormat(Base() + "/rfc/rfc%d.txt");
    Fetch("2223");
    ASSERT_EQ(boxes_->Shown.size(), 1u);
    EXPECT_EQ(boxes_->Shown[0].Kind, "error");
    EXPECT_EQ(Status(), "before");
    ExpectRestored();
}

TEST_F(FetchCommandTest, ProxyGetsTheAbsoluteUrl)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nx\ny\n";
    testsupport::TCheckedServer proxy({testsupport::TConnectionScript().ReadHttpRequest().Send(reply)});
    Start();
    SetFormat("http://docs.example:8080/rfc/rfc%s.txt");
    SetProxy(true, "127.0.0.1", std::to_string(proxy.Port()));
    Fetch("42");
    ASSERT_TRUE(proxy.WaitDone());
    const std::string request = proxy.Received(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET http://docs.example:8080/rfc/rfc42.txt HTTP/1.1");
    EXPECT_EQ(Status(), "http://docs.example:8080/rfc/rfc42.txt: contains... 4 chars/2 lines");
}

TEST_F(FetchCommandTest, HttpsDocumentFromAServerTheHandlerTrusts)
{
    testsupport::TTestCertificates certificates;
    auto server = testsupport::TRealPeer::NginxTls(root_->Path(), certificates.Cert("good"), certificates.Key("good"));
    Start();
    form_->IdSSLIOHandlerSocket1->SetCAFile(certificates.CAFile());
    const std::string base = "https://127.0.0.1:" + std::to_string(server->Port());
    SetFormat(base + "/rfc/rfc%s.txt");
    Fetch("2223");
    EXPECT_EQ(LastBox(), "");
    EXPECT_EQ(Status(), base + "/rfc/rfc2223.txt: contains... 84 chars/6 lines");
    EXPECT_EQ(TopEntry(), "2223 : Instructions to RFC Authors");
}

TEST_F(FetchCommandTest, SilentServerTimesOutAndTheWindowComesBack)
{
    testsupport::TScriptedServer silent({testsupport::TConnectionScript().ReadHttpRequest().Pause(3000)});
    Start();
    form_->IdHTTP1->SetReadTimeout(300);
    SetFormat("http://127.0.0.1:" + std::to_string(silent.Port()) + "/rfc%s.txt");
    Fetch("1");
    EXPECT_NE(LastBox().find("ERR:Read Timeout"), std::string::npos) << LastBox();
    EXPECT_EQ(form_->History().Count(), 0);
    ExpectRestored();
}

// A server that trickles (below every per-read limit) or hangs up inside its
// header block: the fetch ends with a message that says which.
TEST_F(FetchCommandTest, WholeFetchBoundAndHangUpSayWhatHappened)
{
    const struct {
        const char* name;
        testsupport::TConnectionScript script;
        const char* said;
    } rows[] = {
        {"trickle past the fetch's time limit",
         testsupport::TConnectionScript().ReadHttpRequest().Send(
             "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'x'), 1, 150),
         "制限時間内に文書が届きませんでした"},
        {"closed inside the header block",
         testsupport::TConnectionScript().ReadHttpRequest().Send("HTTP/1.1 200 OK\r\nContent-Le").Close(),
         "接続を切りました"},
    };
    Start();
    dialog_->FetchTimeLimit = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TScriptedServer server({row.script});
        SetFormat("http://127.0.0.1:" + std::to_string(server.Port()) + "/rfc%s.txt");
        Fetch("1");
        EXPECT_NE(LastBox().find(row.said), std::string::npos) << LastBox();
        EXPECT_EQ(Status(), OneLine(LastBox()));
        EXPECT_EQ(form_->History().Count(), 0);
        ExpectRestored();
    }
}

// A fetch from a server that answers only after the client gave up, cancelled
// in each way a user (or the session) can; the server's script ends only when
// the client has closed the connection.
TEST_F(FetchCommandTest, CancelClosesTheConnectionAndKeepsWhatWasShown)
{
    enum TWay { Escape, CancelButton, CloseRequest, Terminate };
    const struct {
        const char* name;
        TWay way;
        bool quits; // the window closes and the settings file holds the history
    } rows[] = {
        {"Esc", Escape, false},
        {"cancel button", CancelButton, false},
        {"window closed", CloseRequest, true},
        {"SIGTERM", Terminate, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TCheckedServer slow(testsupport::TConnectionScript().ReadHttpRequest().ReadToEnd());
        Start();
        const TSignalPipe endSignals([this](int) { form_->EndBySignal(); });
        SetFormat(Base() + "/rfc/rfc%s.txt");
        Fetch("2223");
        const std::vector<std::string> shown = {form_->Memo1->Lines().Line(0), form_->Memo1->Lines().Line(1)};
        SetFormat("http://127.0.0.1:" + std::to_string(slow.Port()) + "/rfc%s.txt");
        form_->RFCNumber->setEditText("1");
        form_->mOpenFromWeb->trigger();
        // The window stays live while the request waits for its answer: each way of ending it is taken at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return slow.Received(0).find("\r\n\r\n") != std::string::npos; }));
        ASSERT_TRUE(form_->Fetching());
        switch (row.way) {
        case Escape: QTest::keyClick(form_.get(), Qt::Key_Escape); break;
        case CancelButton:
            ASSERT_TRUE(form_->CancelBtn->isVisible());
            QTest::mouseClick(form_->CancelBtn, Qt::LeftButton);
            break;
        case CloseRequest: form_->close(); break;
        case Terminate: std::raise(SIGTERM); break;
        }
        WaitForFetch();
        EXPECT_TRUE(slow.WaitDone(5000));
        EXPECT_EQ(form_->History().Count(), 1);
        EXPECT_EQ(form_->Memo1->Lines().Line(1), shown[1]);
        EXPECT_TRUE(form_->PrintBtn->isEnabled());
        EXPECT_FALSE(form_->CancelBtn->isVisible());
        EXPECT_TRUE(boxes_->Shown.empty());
        EXPECT_EQ(form_->isVisible(), !row.quits);
        if (row.quits) {
            EXPECT_NE(ReadTextFile(ini_).find("N01=2223 : Instructions to RFC Authors"), std::string::npos);
        } else {
            EXPECT_EQ(Status(), "取得を中止しました: http://127.0.0.1:" + std::to_string(slow.Port()) + "/rfc1.txt");
            ExpectRestored();
        }
        EXPECT_EQ(eventLoopEnds_, row.way == Terminate ? 1 : 0);
        Stop();
        eventLoopEnds_ = 0;
        std::remove(ini_.c_str());
    }
}

// The SOCKS part of the options reaches every fetch, alone or below an HTTP proxy.
TEST_F(FetchCommandTest, SocksSettingsCarryTheFetch)
{
    auto dante = testsupport::TRealPeer::Dante();
    auto microsocks = testsupport::TRealPeer::Microsocks("reader", "s3cret");
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nx\ny\n";
    testsupport::TCheckedServer proxy({testsupport::TConnectionScript().ReadHttpRequest().Send(reply)});
    const std::string closed = std::to_string(testsupport::FreeLoopbackPort());
    const std::string format = Base() + "/rfc/rfc%s.txt";
    const struct {
        const char* name;
        int version; // index of the version choice: 1 = 4, 2 = 4A, 3 = 5
        std::string port, user, password;
        bool viaProxy;
        std::string box; // "" for a fetch that succeeds
    } rows[] = {
        {"SOCKS 4", 1, std::to_string(dante->Port()), "", "", false, ""},
        {"SOCKS 5", 3, std::to_string(dante->Port()), "", "", false, ""},
        {"SOCKS 5 with a password", 3, std::to_string(microsocks->Port()), "reader", "s3cret", false, ""},
        {"SOCKS 5 refusing the password", 3, std::to_string(microsocks->Port()), "reader", "wrong", false,
         "サーバにアクセスできませんでした。\r\n接続先: 127.0.0.1:" + std::to_string(nginx_->Port()) +
             " (SOCKS 127.0.0.1:" + std::to_string(microsocks->Port()) +
             ")\r\nERR:Authentication error to socks server."},
        {"SOCKS server down", 3, closed, "", "", false,
         "サーバにアクセスできませんでした。\r\n接続先: SOCKS 127.0.0.1:" + closed +
             "\r\nERR:Socket Error # 10061\r\nConnection refused."},
        {"HTTP proxy reached through SOCKS", 3, std::to_string(dante->Port()), "", "", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        SetFormat(format);
        SetProxy(row.viaProxy, "127.0.0.1", std::to_string(proxy.Port()));
        dialog_->SocksVersion->setCurrentIndex(row.version);
        dialog_->SocksServer->setText("127.0.0.1");
        dialog_->SocksPort->setText(QString::fromStdString(row.port));
        dialog_->SocksUser->setText(QString::fromStdString(row.user));
        dialog_->SocksPassword->setText(QString::fromStdString(row.password));
        Fetch("2223");
        EXPECT_EQ(LastBox(), row.box);
        EXPECT_EQ(form_->History().Count(), row.box.empty() ? 1 : 0);
        if (row.viaProxy) {
            ASSERT_TRUE(proxy.WaitDone());
            const std::string request = proxy.Received(0);
            EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET " + Base() + "/rfc/rfc2223.txt HTTP/1.1");
        }
        Stop();
        boxes_->Shown.clear();
    }
}

} // namespace
