// The program's options, on the real program: --help and --version (without a display),
// refusals, and --shop, with and without a folder, which makes the program work there.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "data/backup.h"
#include "data/schema.h"
#include "support/faults.h"
#include "support/shop.h"

namespace {

struct Run {
    bool finished = false;
    int code = -1;
    QString out, err;
};

// Runs ims with the arguments in cwd; a run still going after `wait` ms is stopped and reported
// as not finished.
Run run_ims(const QStringList& args, const QString& cwd, const QProcessEnvironment& env,
            int wait = 60000) {
    QProcess ims;
    ims.setWorkingDirectory(cwd);
    ims.setProcessEnvironment(env);
    ims.start(QStringLiteral(IMS_EXE), args);
    Run r;
    if (!ims.waitForStarted()) return r;
    r.finished = ims.waitForFinished(wait);
    if (!r.finished) {
        ims.kill();
        ims.waitForFinished();
    } else if (ims.exitStatus() == QProcess::NormalExit) {
        r.code = ims.exitCode();
    }
    r.out = QString::fromLocal8Bit(ims.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(ims.readAllStandardError());
    return r;
}

// A shop folder with a database but no pictures: the program started there stops at once,
// naming the login picture, which shows in which folder it worked.
void database_only(const QString& folder) {
    QVERIFY(QDir().mkpath(folder));
    QFile db(QDir(folder).filePath("ims.db"));
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write("SQLite format 3");
    db.close();
}

// The environment without a display: no X display, no Wayland one, no platform asked for.
QProcessEnvironment without_display(QProcessEnvironment env) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    return env;
}

}  // namespace

class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void help_and_version_need_no_display();
    void unknown_options_and_arguments_are_refused();
    void without_a_display_one_line_and_status_1();
    void shop_names_the_folder_to_work_in();
    void shop_without_a_folder_is_the_default_shop();
    void a_folder_without_a_shop_gets_the_no_shop_window();
    void a_running_program_holds_its_shop_against_a_restore();
    void a_restore_that_stopped_is_finished_as_the_program_starts();
    void output_nobody_reads_does_not_kill_the_program();
    void a_start_up_that_fails_after_new_shop_ends_with_a_failure();

private:
    QTemporaryDir tmp_;
    QProcessEnvironment env_;
};

void OptionsTest::init() {
    QVERIFY(tmp_.isValid());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    env_.insert("XDG_RUNTIME_DIR", tmp_.path());  // keeps Qt's remark about it away
    env_.insert("XDG_DATA_HOME", tmp_.filePath("data"));
}

void OptionsTest::help_and_version_need_no_display() {
    const QProcessEnvironment bare = without_display(env_);
    const Run version = run_ims({"--version"}, tmp_.path(), bare);
    QVERIFY(version.finished);
    QCOMPARE(version.code, 0);
    QCOMPARE(version.out, QString("ims " IMS_VERSION "\n"));

    for (const char* help : {"--help", "-h"}) {
        const Run r = run_ims({help}, tmp_.path(), bare);
        QCOMPARE(r.code, 0);
        for (const char* text : {"--shop <DIR>", "--version", "--help", "default shop folder"})
            QVERIFY2(r.out.contains(text), qPrintable(r.out));
        QVERIFY2(r.out.contains(tmp_.filePath("data/ims/shop")), qPrintable(r.out));
    }
    QVERIFY(QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A wrong command line is status 2, one line saying what is wrong and the usage, with a display
// or without one: it is checked before anything needs one.
void OptionsTest::unknown_options_and_arguments_are_refused() {
    const QString usage = QStringLiteral(
        "usage: ims [--shop [DIR]]\n"
        "       ims --help | --version\n");
    const QProcessEnvironment bare = without_display(env_);
    for (const QProcessEnvironment& env : {env_, bare}) {
        const Run bogus = run_ims({"--bogus"}, tmp_.path(), env);
        QVERIFY(bogus.finished);
        QCOMPARE(bogus.code, 2);
        QCOMPARE(bogus.err, "ims: Unknown option 'bogus'.\n" + usage);
        QVERIFY(bogus.out.isEmpty());
        // Even beside --help, which is not answered then.
        const Run with_help = run_ims({"--help", "--bogus"}, tmp_.path(), env);
        QCOMPARE(with_help.code, 2);
        QCOMPARE(with_help.err, "ims: Unknown option 'bogus'.\n" + usage);
        QVERIFY(with_help.out.isEmpty());

        const Run extra = run_ims({"foo"}, tmp_.path(), env);
        QVERIFY(extra.finished);
        QCOMPARE(extra.code, 2);
        QCOMPARE(extra.err, "ims: takes no arguments besides its options: foo\n" + usage);
        const Run after_shop =
            run_ims({"--shop", tmp_.filePath("x"), "foo", "bar"}, tmp_.path(), env);
        QCOMPARE(after_shop.code, 2);
        QCOMPARE(after_shop.err, "ims: takes no arguments besides its options: foo bar\n" + usage);
        // Among Qt's own options too (those are taken as Qt takes them).
        const Run among_qt =
            run_ims({"-platform", "offscreen", "-reverse", "foo"}, tmp_.path(), env);
        QCOMPARE(among_qt.code, 2);
        QCOMPARE(among_qt.err, "ims: takes no arguments besides its options: foo\n" + usage);
    }
    // Nothing started in the working folder.
    QVERIFY(QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Without a display the program ends with status 1 and one line, whatever it was asked: nothing
// of Qt's abort. With a display that cannot be opened, or a platform that will not load, the
// line names what was tried.
void OptionsTest::without_a_display_one_line_and_status_1() {
    const QString shop = tmp_.filePath("shop");
    database_only(shop);
    const QProcessEnvironment bare = without_display(env_);
    for (const QStringList& args :
         {QStringList{}, QStringList{"--shop"}, QStringList{"--shop", shop}}) {
        const Run r = run_ims(args, tmp_.path(), bare);
        QVERIFY2(r.finished, qPrintable(args.join(' ')));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QString("ims: no display to open the windows on (set DISPLAY, or run it "
                                "under xvfb-run)\n"));
        QVERIFY(r.out.isEmpty());
    }

    QProcessEnvironment unanswered = bare;
    unanswered.insert("DISPLAY", ":65530");  // no X server there
    const Run x = run_ims({"--shop", shop}, tmp_.path(), unanswered);
    QVERIFY(x.finished);
    QCOMPARE(x.code, 1);
    QCOMPARE(x.err,
             QString("ims: no display to open the windows on: cannot open DISPLAY=:65530\n"));

    QProcessEnvironment no_plugin = bare;
    no_plugin.insert("QT_QPA_PLATFORM", "nosuch");
    const Run p = run_ims({"--shop", shop}, tmp_.path(), no_plugin);
    QVERIFY(p.finished);
    QCOMPARE(p.code, 1);
    QCOMPARE(p.err, QString("ims: no display to open the windows on: cannot open "
                            "QT_QPA_PLATFORM=nosuch\n"));

    // A platform asked for on the command line needs no display: the program starts (and stops
    // at the missing login picture, as in the folder of database_only).
    const Run asked = run_ims({"-platform", "offscreen", "--shop", shop}, tmp_.path(), bare);
    QVERIFY(asked.finished);
    QCOMPARE(asked.code, 1);
    QCOMPARE(asked.err, QString("ims: start-up: missing picture images/catlogin.jpg\n"));

    // What Qt says while it opens a platform that it then opens is still told.
    QProcessEnvironment second = bare;
    second.insert("QT_QPA_PLATFORM", "nosuch;offscreen");
    const Run fallback = run_ims({"--shop", shop}, tmp_.path(), second);
    QVERIFY(fallback.finished);
    QCOMPARE(fallback.code, 1);
    QVERIFY2(fallback.err.contains("nosuch") &&
                 fallback.err.endsWith("ims: start-up: missing picture images/catlogin.jpg\n"),
             qPrintable(fallback.err));
}

void OptionsTest::shop_names_the_folder_to_work_in() {
    const QString shop = tmp_.filePath("the shop");
    database_only(shop);
    for (const QStringList& args : {QStringList{"--shop", shop}, QStringList{"--shop=" + shop},
                                    QStringList{"--shop", "the shop"}}) {
        const Run r = run_ims(args, tmp_.path(), env_);
        QVERIFY2(r.finished, qPrintable(args.join(' ')));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QString("ims: start-up: missing picture images/catlogin.jpg\n"));
    }
    // The working directory was left alone.
    QVERIFY(!QFile::exists(tmp_.filePath("ims.db")));
}

void OptionsTest::shop_without_a_folder_is_the_default_shop() {
    database_only(tmp_.filePath("data/ims/shop"));
    QVERIFY(QDir().mkpath(tmp_.filePath("work")));
    const Run r = run_ims({"--shop"}, tmp_.filePath("work"), env_);
    QVERIFY(r.finished);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QString("ims: start-up: missing picture images/catlogin.jpg\n"));
    QVERIFY(QDir(tmp_.filePath("work")).isEmpty());

    // Followed by another option, --shop still names the default shop folder; the option is
    // never taken for a folder.
    const Run bogus = run_ims({"--shop", "--bogus"}, tmp_.filePath("work"), env_, 10000);
    QVERIFY2(bogus.finished, qPrintable(bogus.err));
    QVERIFY(bogus.code != 0);
    QVERIFY2(bogus.err.contains("Unknown option 'bogus'"), qPrintable(bogus.err));
    const Run ended = run_ims({"--shop", "--"}, tmp_.filePath("work"), env_, 10000);
    QVERIFY2(ended.finished, qPrintable(ended.err));
    QCOMPARE(ended.code, 1);
    QCOMPARE(ended.err, QString("ims: start-up: missing picture images/catlogin.jpg\n"));
    QVERIFY(QDir(tmp_.filePath("work")).isEmpty());
}

void OptionsTest::a_folder_without_a_shop_gets_the_no_shop_window() {
    // It waits for an answer instead of ending (the window is driven in test_no_shop), and has
    // made nothing anywhere meanwhile.
    QVERIFY(QDir().mkpath(tmp_.filePath("work")));
    const Run r = run_ims({"--shop", tmp_.filePath("empty")}, tmp_.filePath("work"), env_, 3000);
    QVERIFY2(!r.finished, qPrintable(r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QVERIFY(!QFile::exists(tmp_.filePath("empty")));
    QVERIFY(QDir(tmp_.filePath("work")).isEmpty());
}

// While the program works in a shop it holds the folder, so that a restore refuses to move its
// database aside under it (the restore takes the folder's lock alone, without waiting).
// Whether another process holds the folder's lock within about ten seconds.
bool held_by_another(int dir) {
    for (int i = 0; i < 100; ++i) {
        if (::flock(dir, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
        ::flock(dir, LOCK_UN);
        QTest::qWait(100);
    }
    return false;
}

void OptionsTest::a_running_program_holds_its_shop_against_a_restore() {
    const QString shop = tmp_.filePath("shop");
    database_only(shop);
    ims::test::copy_pictures(shop);
    QProcess ims;
    ims.setProcessEnvironment(env_);
    ims.start(QStringLiteral(IMS_EXE), {"--shop", shop});
    QVERIFY(ims.waitForStarted());
    const int dir = ::open(QFile::encodeName(shop).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(dir >= 0);
    // Held once the login window is up; the program never lets go while it runs.
    QVERIFY2(held_by_another(dir), qPrintable(QString::fromLocal8Bit(ims.readAllStandardError())));
    QCOMPARE(ims.state(), QProcess::Running);
    ims.kill();
    QVERIFY(ims.waitForFinished());
    QCOMPARE(::flock(dir, LOCK_EX | LOCK_NB), 0);  // gone with the program
    ::close(dir);
}

// A restore killed after it wrote its plan leaves the shop half-restored; the program finishes
// it before it reads the shop, so the till never works in a half-restored folder.
void OptionsTest::a_restore_that_stopped_is_finished_as_the_program_starts() {
    namespace fs = std::filesystem;
    const fs::path shop = QFile::encodeName(tmp_.filePath("half-restored")).toStdString();
    fs::create_directories(shop / "bill");
    fs::create_directories(shop / "images");
    {
        ims::Connection db = ims::open_database(ims::database_file((shop / "ims.db").string()));
        ims::create_tables(db);
    }
    ims::test::copy_pictures(QFile::decodeName(shop.c_str()));
    const fs::path archive = shop.parent_path() / "shop.tar";
    ims::backup_shop(shop, archive);
    QVERIFY(ims::test::write_bytes(QFile::decodeName((shop / "bill" / "1.txt").c_str()), "x\n"));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        int changes = 0;  // the first comes before the plan, the second after it
        try {
            ims::restore_shop(archive, shop, [&] {
                if (++changes == 2) ::_exit(9);
            });
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    QVERIFY(fs::exists(shop / ".ims-restore"));
    QVERIFY(fs::exists(shop / "bill" / "1.txt"));

    QProcess ims;
    ims.setProcessEnvironment(env_);
    ims.start(QStringLiteral(IMS_EXE), {"--shop", QFile::decodeName(shop.c_str())});
    QVERIFY(ims.waitForStarted());
    const int dir = ::open(shop.c_str(), O_RDONLY | O_DIRECTORY);
    QVERIFY(dir >= 0);
    QVERIFY2(held_by_another(dir), qPrintable(QString::fromLocal8Bit(ims.readAllStandardError())));
    ims.kill();
    QVERIFY(ims.waitForFinished());
    ::close(dir);
    QVERIFY(!fs::exists(shop / ".ims-restore"));
    QVERIFY(!fs::exists(shop / "bill" / "1.txt"));  // aside, as the archive has no such bill
}

// Standard output a pipe whose reader is gone, as with "ims --help | true" once true has ended:
// the write fails and the program ends as it would have, not killed by SIGPIPE.
void OptionsTest::output_nobody_reads_does_not_kill_the_program() {
    for (const char* option : {"--version", "--help"}) {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        ::close(ends[0]);  // no reader anywhere, before the program writes a byte
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(ends[1], 1);
            ::close(ends[1]);
            ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this program ignores
            ::execl(IMS_EXE, IMS_EXE, option, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(!WIFSIGNALED(status),
                 qPrintable(QStringLiteral("%1: killed by signal %2")
                                .arg(option)
                                .arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) != 127, option);
    }
}

// The New Shop window makes the shop, then start-up fails there (its pictures, copied from a
// folder of junk, do not read): the program ends with one line and status 1, as any start-up
// that fails, not 0 as after Quit. A person's answers come from a library loaded into it.
void OptionsTest::a_start_up_that_fails_after_new_shop_ends_with_a_failure() {
    const QDir dir(tmp_.path());
    QVERIFY(dir.mkpath("junk pictures"));
    QVERIFY(dir.mkpath("work"));
    for (const char* name :
         {"catlogin.jpg", "brelvane.png", "menu_im.png", "cat.jpg", "kitten.jpg", "kitten2.jpg"}) {
        QFile junk(tmp_.filePath(QStringLiteral("junk pictures/") + name));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray("no picture: ") + name);
    }
    const QString shop = tmp_.filePath("new shop");
    QProcessEnvironment env = env_;
    env.insert("IMS_ASSETS", tmp_.filePath("junk pictures"));
    env.insert("IMS_TEST_NEW_SHOP_PASSWORD", "Marmalade 7");
    env.insert("LD_PRELOAD", IMS_PRESS_NEW_SHOP);
    // The library comes before the sanitizers' runtime in the program's list: allowed here.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");

    const Run r = run_ims({"--shop", shop}, tmp_.filePath("work"), env);
    QVERIFY2(r.finished, qPrintable(r.err));
    // The program's own lines (the offscreen platform adds one of Qt's).
    QStringList own = r.err.split('\n').filter(QRegularExpression("^ims: "));
    QCOMPARE(own, QStringList{"ims: start-up: cannot read the picture images/catlogin.jpg"});
    QCOMPARE(r.code, 1);
    QVERIFY(QFile::exists(shop + "/ims.db"));  // the shop was made before start-up failed
    QVERIFY(QDir(tmp_.filePath("work")).isEmpty());
}

QTEST_GUILESS_MAIN(OptionsTest)
#include "test_options.moc"
