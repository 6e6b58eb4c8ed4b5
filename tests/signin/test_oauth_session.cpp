// Token keeping: reuse, renewal before expiry and after a refusal, the token
// command, and where refresh tokens are stored.
#include "OAuthTestProvider.h"
#include "ScriptedDialogs.h"
#include "mail/signin/OAuthSession.h"
#include "mail/signin/TokenStore.h"

#include <QtTest>

using namespace vc;
using vc::test::OAuthTestProvider;
using vc::test::ScriptedDialogs;

namespace {

// A keychain in a map.
class MapStore : public TokenStore {
public:
    QMap<QString, QString> entries;
    int loads = 0;
    QString load(const QString &key) override
    {
        ++loads;
        return entries.value(key);
    }
    void save(const QString &key, const QString &token) override { entries[key] = token; }
    void remove(const QString &key) override { entries.remove(key); }
};

const QString kAccount = QStringLiteral("tester@outlook.com");
const QString kLegacyKey = QStringLiteral("oauth2:microsoft:test-client:tester@outlook.com");

}  // namespace

class OAuthSessionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<OAuthTestProvider> provider;

    OAuthSettings settings()
    {
        OAuthSettings s;
        s.authority = provider->authority();
        s.clientId = QStringLiteral("test-client");
        s.requestTimeoutMs = 5000;
        s.signInTimeoutMs = 15000;
        s.useKeychain = false;
        return s;
    }
    int grants(const QString &type)
    {
        int n = 0;
        for (const QJsonObject &r : provider->requests(QStringLiteral("token")))
            n += r.value(QLatin1String("params")).toObject().value(QLatin1String("grant_type")).toString() == type;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        provider = OAuthTestProvider::start();
        QVERIFY2(provider, "the provider stand-in did not start");
    }
    void init()
    {
        QVERIFY(provider->control({{QStringLiteral("reset"), true}}));
        OAuthSession::clearMemory();
    }

    void reusesThenRenewsBeforeExpiry()
    {
        ScriptedDialogs d;
        d.playBrowser = true;
        QString a, b, c;
        {
            OAuthSession s(settings(), kAccount, vc::test::installedDialogsUi());
            QVERIFY2(s.accessToken(&a), qPrintable(s.lastError()));
            QVERIFY(s.accessToken(&b));
        }
        // A later session of the same account (the next run) finds it in memory.
        OAuthSession s(settings(), kAccount, vc::test::installedDialogsUi());
        QVERIFY(s.accessToken(&c));
        QCOMPARE(b, a);
        QCOMPARE(c, a);
        QCOMPARE(d.openedUrls.size(), 1);
        QCOMPARE(grants(QStringLiteral("authorization_code")), 1);

        // Tokens that expire within the margin are renewed silently, not re-signed.
        OAuthSession::clearMemory();
        QVERIFY(provider->control({{QStringLiteral("access_ttl"), OAuthSession::kRenewMarginSecs - 60}}));
        OAuthSession t(settings(), kAccount, vc::test::installedDialogsUi());
        QString first, second;
        QVERIFY(t.accessToken(&first));
        QVERIFY(t.accessToken(&second));
        QVERIFY(second != first);
        QCOMPARE(d.openedUrls.size(), 2);
        QCOMPARE(grants(QStringLiteral("refresh_token")), 1);
    }

    void renewsOnceAfterRefusal()
    {
        ScriptedDialogs d;
        d.playBrowser = true;
        OAuthSession s(settings(), kAccount, vc::test::installedDialogsUi());
        QString a, b;
        QVERIFY(s.accessToken(&a));
        QVERIFY(provider->control({{QStringLiteral("expire"), QStringLiteral("all")}}));
        QVERIFY2(s.renewAfterRefusal(&b), qPrintable(s.lastError()));
        QVERIFY(b != a);
        QCOMPARE(grants(QStringLiteral("refresh_token")), 1);
        QCOMPARE(d.openedUrls.size(), 1);

        // A revoked refresh token: a new sign-in in the browser.
        QVERIFY(provider->control({{QStringLiteral("revoke"), QStringLiteral("all")}}));
        QString c;
        QVERIFY2(s.renewAfterRefusal(&c), qPrintable(s.lastError()));
        QCOMPARE(d.openedUrls.size(), 2);
        QVERIFY(c != b);
    }

    void silentOnlyWhenNotInteractive()
    {
        ScriptedDialogs d;
        d.playBrowser = true;
        OAuthSettings quiet = settings();
        quiet.interactive = false;
        OAuthSession s(quiet, kAccount, vc::test::installedDialogsUi());
        QString token;
        QVERIFY(!s.accessToken(&token));
        QCOMPARE(s.failure(), OAuthFailure::Setup);
        QVERIFY(d.openedUrls.isEmpty());
        // Once signed in interactively, the silent session renews by itself.
        OAuthSession loud(settings(), kAccount, vc::test::installedDialogsUi());
        QVERIFY(loud.accessToken(&token));
        QVERIFY(provider->control({{QStringLiteral("expire"), QStringLiteral("all")}}));
        QVERIFY2(s.renewAfterRefusal(&token), qPrintable(s.lastError()));
        QCOMPARE(d.openedUrls.size(), 1);
    }

    void remembersInTheStoreOnlyWhenAsked()
    {
        ScriptedDialogs d;
        d.playBrowser = true;
        MapStore store;
        OAuthSettings s = settings();
        s.useKeychain = true;
        QString token;
        {
            OAuthSession forgetful(s, kAccount, vc::test::installedDialogsUi());
            forgetful.setTokenStore(&store);
            QVERIFY(forgetful.accessToken(&token));
        }
        QVERIFY(store.entries.isEmpty());
        QCOMPARE(store.loads, 0);

        OAuthSession::clearMemory();
        s.remember = true;
        {
            OAuthSession keeper(s, kAccount, vc::test::installedDialogsUi());
            keeper.setTokenStore(&store);
            QVERIFY(keeper.accessToken(&token));
        }
        const QString key =
            QStringLiteral("oauth2:microsoft:%1:test-client:tester@outlook.com").arg(provider->authority());
        QCOMPARE(store.entries.keys(), QStringList{key});
        QVERIFY(store.entries.value(key).startsWith(QStringLiteral("rt-")));
        QVERIFY(!store.entries.values().contains(token));  // never the access token

        // The next start of the program: nothing in memory, the store has it.
        OAuthSession::clearMemory();
        OAuthSession next(s, kAccount, vc::test::installedDialogsUi());
        next.setTokenStore(&store);
        QString again;
        QVERIFY2(next.accessToken(&again), qPrintable(next.lastError()));
        QCOMPARE(d.openedUrls.size(), 2);  // no new browser sign-in
        QCOMPARE(grants(QStringLiteral("refresh_token")), 1);

        next.forget();
        QVERIFY(store.entries.isEmpty());
    }

    // A renewal that fails for any reason but invalid_grant keeps the
    // remembered sign-in: the next attempt renews with it, no new sign-in.
    void failedRenewalKeepsTheRememberedSignIn_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("temporarily_unavailable") << "temporarily_unavailable" << true;
        QTest::newRow("server_error") << "server_error" << true;
        QTest::newRow("503") << "http_503" << true;
        QTest::newRow("invalid_grant") << "invalid_grant" << false;
    }
    void failedRenewalKeepsTheRememberedSignIn()
    {
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        ScriptedDialogs d;
        d.playBrowser = true;
        MapStore store;
        OAuthSettings s = settings();
        s.useKeychain = true;
        s.remember = true;
        QString token;
        {
            OAuthSession first(s, kAccount, vc::test::installedDialogsUi());
            first.setTokenStore(&store);
            QVERIFY(first.accessToken(&token));
        }
        QCOMPARE(store.entries.size(), 1);
        const QString remembered = store.entries.first();

        // The next start: nothing in memory; the service fails the renewal once.
        OAuthSession::clearMemory();
        QVERIFY(provider->control({{QStringLiteral("refresh_script"), QJsonArray{answer}}}));
        s.interactive = false;
        OAuthSession next(s, kAccount, vc::test::installedDialogsUi());
        next.setTokenStore(&store);
        QVERIFY(!next.accessToken(&token));
        QCOMPARE(store.entries.size(), kept ? 1 : 0);
        if (!kept)
            return;
        QCOMPARE(store.entries.first(), remembered);
        QVERIFY2(next.lastError().contains(QStringLiteral("The remembered sign-in is kept")),
                 qPrintable(next.lastError()));
        QVERIFY2(next.accessToken(&token), qPrintable(next.lastError()));
        QCOMPARE(d.openedUrls.size(), 1);  // never a second sign-in in the browser
    }

    // The refresh token is kept per authority: a token that one authority
    // issued never goes to another, and an entry of an earlier version (no
    // authority in its key) is used only for the provider's own authority.
    void tokensBelongToTheirAuthority()
    {
        ScriptedDialogs d;
        d.playBrowser = true;
        MapStore store;
        store.entries.insert(kLegacyKey, QStringLiteral("rt-legacy"));
        OAuthSettings s = settings();
        s.useKeychain = true;
        s.remember = true;
        QString token;
        {
            OAuthSession here(s, kAccount, vc::test::installedDialogsUi());
            here.setTokenStore(&store);
            QVERIFY2(here.accessToken(&token), qPrintable(here.lastError()));
        }
        // Signed in anew in the browser: the old entry was not sent here.
        QCOMPARE(d.openedUrls.size(), 1);
        for (const QJsonObject &r : provider->requests(QStringLiteral("token")))
            QVERIFY(r.value(QLatin1String("params")).toObject().value(QLatin1String("refresh_token")).toString()
                    != QStringLiteral("rt-legacy"));
        QCOMPARE(store.entries.value(kLegacyKey), QStringLiteral("rt-legacy"));

        // Another authority with the same client ID and account: its own sign-in.
        OAuthSession::clearMemory();
        OAuthSettings elsewhere = s;
        elsewhere.authority = provider->base() + QStringLiteral("/organizations");
        {
            OAuthSession there(elsewhere, kAccount, vc::test::installedDialogsUi());
            there.setTokenStore(&store);
            QVERIFY(there.accessToken(&token));
        }
        QCOMPARE(d.openedUrls.size(), 2);
        QCOMPARE(grants(QStringLiteral("refresh_token")), 0);
        QCOMPARE(store.entries.size(), 3);

        // The provider's own authority takes the entry of an earlier version
        // under its new key (the renewal itself cannot reach the real service here).
        OAuthSettings own = s;
        own.authority.clear();
        own.interactive = false;
        own.requestTimeoutMs = 3000;
        OAuthSession microsoft(own, kAccount, vc::test::installedDialogsUi());
        microsoft.setTokenStore(&store);
        QVERIFY(!microsoft.accessToken(&token));
        QVERIFY(!store.entries.contains(kLegacyKey));
        QCOMPARE(store.entries.value(
                     QStringLiteral("oauth2:microsoft:https://login.microsoftonline.com/consumers:test-client:%1")
                         .arg(kAccount)),
                 QStringLiteral("rt-legacy"));
    }

    void tokenCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");  // the token, or a part of the error
        QTest::newRow("first line") << "printf 'tok.en-1==\\nsecond line\\n'" << true << "tok.en-1==";
        QTest::newRow("trailing CR") << "printf 'abc\\r\\n'" << true << "abc";
        QTest::newRow("fails") << "echo 'no session' >&2; exit 3" << false
                               << "The token command failed with exit status 3. Its messages are in the fetch log.";
        QTest::newRow("prints nothing") << "true" << false << "printed no token";
        QTest::newRow("prints words") << "echo two words" << false << "is not an access token";
        QTest::newRow("missing program") << "/nonexistent/helper" << false << "exit status 127";
        QTest::newRow("hangs") << "sleep 30" << false << "did not finish within 1 s";
    }
    void tokenCommand()
    {
        QFETCH(QString, command);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        OAuthSettings s = settings();
        s.tokenCommand = command;
        s.requestTimeoutMs = 700;
        OAuthSession session(s, kAccount, vc::test::installedDialogsUi());
        QString token;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(session.accessToken(&token), ok);
        QVERIFY(clock.elapsed() < 5000);
        if (ok)
            QCOMPARE(token, expected);
        else
            QVERIFY2(session.lastError().contains(expected), qPrintable(session.lastError()));
        QVERIFY(provider->log().isEmpty());  // the command replaces the provider
    }

    // What the command writes to standard error goes to the log only, with
    // anything that looks like a credential replaced.
    void tokenCommandMessagesGoToTheLog()
    {
        OAuthSettings s = settings();
        s.tokenCommand = QStringLiteral("echo tok.secret-1; echo 'got tok.secret-1 for me, refresh_token=rt-abc' >&2; "
                                        "echo 'Authorization: Bearer eyJhbGciOi.eyJzdWIiOi.c2ln' >&2");
        OAuthSession session(s, kAccount, vc::test::installedDialogsUi());
        QStringList logged;
        session.log = [&logged](const QString &t) { logged << t; };
        QString token;
        QVERIFY(session.accessToken(&token));
        QCOMPARE(token, QStringLiteral("tok.secret-1"));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().startsWith(QStringLiteral("The token command wrote: got ******** for me")),
                 qPrintable(logged.first()));
        for (const char *secret : {"tok.secret-1", "rt-abc", "eyJhbGciOi"})
            QVERIFY2(!logged.first().contains(QLatin1String(secret)), qPrintable(logged.first()));

        s.tokenCommand = QStringLiteral("echo 'session expired for password=hunter22' >&2; exit 4");
        OAuthSession failing(s, kAccount, vc::test::installedDialogsUi());
        failing.log = [&logged](const QString &t) { logged << t; };
        QVERIFY(!failing.accessToken(&token));
        QVERIFY(!failing.lastError().contains(QStringLiteral("session expired")));
        QCOMPARE(logged.size(), 2);
        QVERIFY2(logged.last().contains(QStringLiteral("session expired for password=********")),
                 qPrintable(logged.last()));
    }

    // A command that does not finish in time is ended with everything it
    // started: nothing of it is left running.
    void tokenCommandTimeOutEndsItsChildren()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child"));
        OAuthSettings s = settings();
        s.tokenCommand = QStringLiteral("sleep 60 & echo $! > '%1'; wait").arg(pidFile);
        s.requestTimeoutMs = 700;
        OAuthSession session(s, kAccount, vc::test::installedDialogsUi());
        QString token;
        QVERIFY(!session.accessToken(&token));
        QVERIFY2(session.lastError().contains(QStringLiteral("did not finish")), qPrintable(session.lastError()));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pid = f.readAll().trimmed();
        QVERIFY(!pid.isEmpty());
        // Gone, or a zombie waiting for init to reap it: not running either way.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
                if (!stat.open(QIODevice::ReadOnly))
                    return true;
                const QByteArray line = stat.readAll();
                return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
            }(),
            3000);
    }

    void tokenCommandRunsAgainAfterRefusalAndStops()
    {
        QTemporaryDir dir;
        const QString counter = dir.filePath(QStringLiteral("n"));
        OAuthSettings s = settings();
        s.tokenCommand = QStringLiteral("echo x >> '%1'; echo tok$(wc -l < '%1')").arg(counter);
        OAuthSession session(s, kAccount, vc::test::installedDialogsUi());
        QString a, b;
        QVERIFY(session.accessToken(&a));
        QVERIFY(session.renewAfterRefusal(&b));
        QCOMPARE(a, QStringLiteral("tok1"));
        QCOMPARE(b, QStringLiteral("tok2"));

        bool stop = false;
        s.tokenCommand = QStringLiteral("sleep 20");
        s.requestTimeoutMs = 30000;
        OAuthSession slow(s, kAccount, vc::test::installedDialogsUi());
        slow.aborted = [&stop] { return stop; };
        QTimer::singleShot(200, [&stop] { stop = true; });
        QVERIFY(!slow.accessToken(&a));
        QCOMPARE(slow.failure(), OAuthFailure::Cancelled);
    }
};

QTEST_GUILESS_MAIN(OAuthSessionTest)
#include "test_oauth_session.moc"
