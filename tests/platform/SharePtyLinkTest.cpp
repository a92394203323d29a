// The share's pty link among other programs' links, over real ptys and real processes:
// only a link a share made (and whose process has ended) is replaced; socat's link=, a
// simulator's --link and another live share's link are left alone and the address refused
// with the path; ours goes at exit, and only while it is still ours.
//
// This executable also plays a second share when started as
//   SharePtyLinkTest --serve-pty PATH
// it prints "serving" or "refused MESSAGE", then serves until its standard input closes.
#include "share/ShareServer.h"
#include "tests/support/SimulatorProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace caelidor;

namespace {

constexpr int kWaitMs = 5000;

QString linkTarget(const QString& path) {
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, n));
}

bool isSymlink(const QString& path) {
    struct stat node {};
    return ::lstat(QFile::encodeName(path).constData(), &node) == 0 && S_ISLNK(node.st_mode);
}

// The second share's whole life, in the child process.
int serveLink(const QString& path) {
    ShareServer server;
    QString refusal;
    QObject::connect(&server, &ShareServer::shareError,
                     [&refusal](const QString& message) { refusal = message; });
    if (server.listen({ShareAddress::pty(path)}, &refusal)) server.setOpen(true);
    if (!refusal.isEmpty()) {
        std::printf("refused %s\n", qPrintable(refusal));
        return 3;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// Another share of the hand control, in a process of its own.
class OtherShare {
public:
    explicit OtherShare(const QString& path) {
        process_.start(QCoreApplication::applicationFilePath(), {"--serve-pty", path});
    }
    ~OtherShare() {
        if (process_.state() != QProcess::NotRunning) kill();
    }
    // "serving", or "refused " and the message; empty when nothing came.
    QString answer() {
        while (!process_.canReadLine() && process_.waitForReadyRead(kWaitMs)) {
        }
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    // Ends as it ends at a close: its link removed.
    bool endCleanly() {
        process_.closeWriteChannel();
        return process_.waitForFinished(kWaitMs) && process_.exitCode() == 0;
    }
    // Ends as a crash does: nothing removed.
    bool kill() {
        process_.kill();
        return process_.waitForFinished(kWaitMs);
    }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

// A live pty of the test's own, as any program may have one behind a link.
class OwnPty {
public:
    OwnPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            slave_ = QString::fromLatin1(::ptsname(master_));
    }
    ~OwnPty() {
        if (master_ >= 0) ::close(master_);
    }
    const QString& slave() const { return slave_; }

private:
    int master_ = -1;
    QString slave_;
};

// Puts a link to target at path in one step, over whatever is there.
bool putLink(const QString& path, const QString& target) {
    const QByteArray temp = QFile::encodeName(path + ".new");
    return ::symlink(QFile::encodeName(target).constData(), temp.constData()) == 0 &&
           ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
}

// Another program that has put a link to its own live pty at a path.
class ForeignLink {
public:
    ForeignLink(const QString& kind, const QString& path) : path_(path) {
        if (kind == "socat") {
            const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
            if (socat.isEmpty()) {
                skip_ = "socat is not installed";
                return;
            }
            socat_.start(socat, {"PTY,link=" + path + ",raw,echo=0", "PTY,raw,echo=0"});
        } else if (kind == "simulator") {
            const std::string exe = SimulatorProcess::executable();
            if (exe.empty()) {
                skip_ = "CAELIDOR_SIM names no simulator";
                return;
            }
            simulator_ = std::make_unique<SimulatorProcess>(
                std::vector<std::string>{"--link", QFile::encodeName(path).toStdString()});
            simulator_->firstLine();
        } else if (kind == "share") {
            share_ = std::make_unique<OtherShare>(path);
            answer_ = share_->answer();
        } else {
            putLink(path, pty_.slave());
        }
    }
    ~ForeignLink() {
        if (socat_.state() != QProcess::NotRunning) {
            socat_.terminate();
            socat_.waitForFinished(kWaitMs);
        }
    }
    const char* skip() const { return skip_; }
    // Its target once the link is there; empty when it did not come.
    QString waitForLink() {
        static_cast<void>(QTest::qWaitFor([this] { return isSymlink(path_); }, kWaitMs));
        return linkTarget(path_);
    }
    // The share among them: what it answered.
    const QString& shareAnswer() const { return answer_; }

private:
    QString path_;
    const char* skip_ = nullptr;
    QProcess socat_;
    std::unique_ptr<SimulatorProcess> simulator_;
    std::unique_ptr<OtherShare> share_;
    QString answer_;
    OwnPty pty_;
};

QString refusalOf(const QString& path) {
    return QStringLiteral("cannot share on pty:%1: ").arg(path);
}

} // namespace

class SharePtyLinkTest : public QObject {
    Q_OBJECT

private slots:
    // A live link of another program is never replaced nor removed: neither when it is
    // there as the share starts (refused at once) nor when it appears while the share
    // waits for the hand control (refused as it opens, so the check and the link are one
    // step).
    void foreignLiveLinkIsLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("socat's link=") << "socat";
        QTest::newRow("a simulator's --link") << "simulator";
        QTest::newRow("another share's link") << "share";
        QTest::newRow("a program's link to its pty") << "link";
    }
    void foreignLiveLinkIsLeftAlone() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("nexstar");

        // Free as the share starts; taken before it opens.
        ShareServer waiting;
        QString error;
        QVERIFY2(waiting.listen({ShareAddress::pty(path)}, &error), qPrintable(error));
        ForeignLink foreign(kind, path);
        if (foreign.skip()) QSKIP(foreign.skip());
        const QString target = foreign.waitForLink();
        QVERIFY2(target.startsWith("/dev/pts/"), qPrintable(target));
        if (kind == "share") QCOMPARE(foreign.shareAnswer(), QStringLiteral("serving"));
        QSignalSpy refused(&waiting, &ShareServer::shareError);
        waiting.setOpen(true);
        QCOMPARE(refused.size(), 1);
        const QString message = refused[0][0].toString();
        QVERIFY2(message.startsWith(refusalOf(path)) && message.endsWith("; it is left as it is"),
                 qPrintable(message));
        QCOMPARE(linkTarget(path), target);
        waiting.setOpen(false);
        QCOMPARE(linkTarget(path), target);

        // Taken as the share starts: refused at once, with the path.
        ShareServer late;
        QVERIFY(!late.listen({ShareAddress::pty(path)}, &error));
        QVERIFY2(error.startsWith(refusalOf(path)), qPrintable(error));
        late.setOpen(true);
        QCOMPARE(linkTarget(path), target);
    }

    // A share killed as a crash kills leaves its link and its mark: the next share takes
    // the place, and then holds it as a live share does.
    void deadSharesLinkIsReplaced() {
        QTemporaryDir dir;
        const QString path = dir.filePath("nexstar");
        QString dead;
        {
            OtherShare crashed(path);
            QCOMPARE(crashed.answer(), QStringLiteral("serving"));
            dead = linkTarget(path);
            QVERIFY2(dead.startsWith("/dev/pts/"), qPrintable(dead));
            QVERIFY(crashed.kill());
        }
        QCOMPARE(linkTarget(path), dead);

        auto share = std::make_unique<ShareServer>();
        QString error;
        QVERIFY2(share->listen({ShareAddress::pty(path)}, &error), qPrintable(error));
        QSignalSpy refused(share.get(), &ShareServer::shareError);
        share->setOpen(true);
        QCOMPARE(refused.size(), 0);
        const QString ours = linkTarget(path);
        QVERIFY2(ours.startsWith("/dev/pts/") && QFileInfo::exists(ours), qPrintable(ours));
        QSignalSpy bytesIn(share.get(), &ShareServer::bytesFromClient);
        const int program =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(program >= 0);
        QCOMPARE(::write(program, "Z", 1), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
        ::close(program);

        // Ours now, and alive: another share leaves it.
        {
            OtherShare second(path);
            const QString answer = second.answer();
            QCOMPARE(answer, "refused " + refusalOf(path) +
                                 QStringLiteral("process %1 serves it (see %2); it is left as it is")
                                     .arg(::getpid())
                                     .arg(dir.filePath("LCK..nexstar")));
        }
        QCOMPARE(linkTarget(path), ours);

        // Gone with us, leaving nothing that would hold up the next share.
        share.reset();
        QVERIFY(!isSymlink(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot),
                 QStringList());
        OtherShare next(path);
        QCOMPARE(next.answer(), QStringLiteral("serving"));
        QVERIFY(isSymlink(path));
        QVERIFY(next.endCleanly());
        QVERIFY(!isSymlink(path));
    }

    // A share's mark stands for the link it made, not for the place: a link another
    // program has put there since the share died is that program's.
    void deadSharesPlaceTakenSinceIsLeft() {
        QTemporaryDir dir;
        const QString path = dir.filePath("nexstar");
        {
            OtherShare crashed(path);
            QCOMPARE(crashed.answer(), QStringLiteral("serving"));
            QVERIFY(crashed.kill());
        }
        OwnPty pty;
        QVERIFY(!pty.slave().isEmpty());
        QVERIFY(putLink(path, pty.slave()));

        ShareServer share;
        QString error;
        QVERIFY(!share.listen({ShareAddress::pty(path)}, &error));
        QCOMPARE(error, refusalOf(path) +
                            QStringLiteral("it is another program's link to %1 (Caelidor marks its "
                                           "own with %2); it is left as it is")
                                .arg(pty.slave(), dir.filePath("LCK..nexstar")));
        share.setOpen(true);
        QCOMPARE(linkTarget(path), pty.slave());
    }

    // At exit the link goes only while it is still ours: one put in its place meanwhile
    // stays.
    void linkPutOverOursStaysAtExit() {
        QTemporaryDir dir;
        const QString path = dir.filePath("nexstar");
        auto share = std::make_unique<ShareServer>();
        QVERIFY(share->listen({ShareAddress::pty(path)}));
        share->setOpen(true);
        QVERIFY(isSymlink(path));
        OwnPty pty;
        QVERIFY(putLink(path, pty.slave()));
        share.reset();
        QCOMPARE(linkTarget(path), pty.slave());
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--serve-pty")
        return serveLink(QFile::decodeName(argv[2]));
    SharePtyLinkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SharePtyLinkTest.moc"
