// The core's reading of ims.ini against QSettings' own: hand-made files, a few thousand random
// ones, and every value the core writes (ini_text) written and read back by QSettings.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data/ini.h"
#include "data/shop.h"
#include "support/qsettings_ini.h"

namespace {

std::string shown(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// The fragments random files are made of: the names the program asks for, the INI syntax, the
// escapes, the '@' forms, and UTF-8 in pieces.
const std::vector<std::string> kFragments = {"[login]",
                                             "[footer]",
                                             "[print]",
                                             "[database]",
                                             "[General]",
                                             "[general]",
                                             "[%general]",
                                             "[login/a]",
                                             "[footer/f]",
                                             "[Login]",
                                             "[l%6Fgin]",
                                             "[login\\x]",
                                             "[",
                                             "]",
                                             "login",
                                             "footer",
                                             "notice",
                                             "web",
                                             "email",
                                             "command",
                                             "server",
                                             "n%6ftice",
                                             "%U0065mail",
                                             "%",
                                             "%U",
                                             "=",
                                             " = ",
                                             "\"",
                                             ",",
                                             ", ",
                                             ";",
                                             "#",
                                             "\\",
                                             "\\\n",
                                             "\\\r\n",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "\n\r",
                                             " ",
                                             "\t",
                                             "\v",
                                             "\f",
                                             "@",
                                             "@@",
                                             "@String(",
                                             "@ByteArray(",
                                             "@Invalid()",
                                             "@Rect(1 2 3 4)",
                                             "@Size(",
                                             "@Point(",
                                             "@Variant(",
                                             ")",
                                             "(",
                                             "\\x",
                                             "\\x4",
                                             "\\x41",
                                             "\\xd800",
                                             "\\0",
                                             "\\101",
                                             "\\n",
                                             "\\t",
                                             "\\\"",
                                             "\\a",
                                             "\\q",
                                             "a",
                                             "b",
                                             "z",
                                             "0",
                                             "7",
                                             "f",
                                             std::string("\0", 1),
                                             "\xef\xbb\xbf",
                                             "\xc3",
                                             "\xa9",
                                             "\xc3\xa9",
                                             "\xe2\x82",
                                             "\xac",
                                             "\xf0\x9f",
                                             "\x98\x80",
                                             "\xff",
                                             "\xed\xa0\x80",
                                             "\x80",
                                             "\xc0",
                                             "\xef\xbb",
                                             "\xef",
                                             "\xbf",
                                             "\xf4\x8f\xbf\xbf",
                                             "\xf4\x90"};

std::string random_file(std::mt19937& random) {
    std::string out;
    const int size = std::uniform_int_distribution<int>(0, 40)(random);
    if (random() % 8 == 0) {
        // Plain random bytes.
        for (int i = 0; i < size * 3; ++i) out += static_cast<char>(random() & 0xFF);
        return out;
    }
    for (int i = 0; i < size; ++i) {
        if (random() % 10 == 0)
            out += static_cast<char>(random() & 0xFF);
        else
            out += kFragments[random() % kFragments.size()];
    }
    return out;
}

// A file of lines: sections, keys with values made of fragments, comments and junk; mostly
// the sections and keys the program reads, so that the values' rules are what is tested.
std::string random_lines(std::mt19937& random) {
    static const std::vector<std::pair<std::string, std::string>> real = {{"[login]", "notice"},
                                                                          {"[footer]", "web"},
                                                                          {"[footer]", "email"},
                                                                          {"[print]", "command"},
                                                                          {"[database]", "server"}};
    static const std::vector<std::string> sections = {
        "[General]",    "[login/a]", " [footer] ", "[footer/f]", "[print/]", "[database\\x]",
        "[%64atabase]", "[login",    "[]",         "[Login]",    "[login]x", "[login/notice]"};
    static const std::vector<std::string> keys = {
        " notice ", "n%6ftice", "Web", "%U0065mail", "login/notice", "footer/web", "serve\\r",
        "#server",  ";web",     "",    "notice\\",   "e\"mail",      "com=mand"};
    static const std::vector<std::string> ends = {"\n", "\n", "\r\n", "\r", "\n\r", "\\\n"};
    std::string out;
    std::size_t current = random() % real.size();
    const int lines = std::uniform_int_distribution<int>(1, 8)(random);
    for (int i = 0; i < lines; ++i) {
        const unsigned kind = random() % 10;
        if (i == 0 || kind <= 1) {
            current = random() % real.size();
            out += random() % 4 != 0 ? real[current].first : sections[random() % sections.size()];
        } else if (kind <= 8) {
            out += random() % 3 != 0 ? real[current].second : keys[random() % keys.size()];
            out += random() % 3 == 0 ? " = " : "=";
            const int pieces = std::uniform_int_distribution<int>(0, 8)(random);
            for (int k = 0; k < pieces; ++k) {
                if (random() % 8 == 0)
                    out += static_cast<char>(random() & 0xFF);
                else
                    out += kFragments[random() % kFragments.size()];
            }
        } else {
            out += kFragments[random() % kFragments.size()];
        }
        out += ends[random() % ends.size()];
    }
    return out;
}

// A text a person or the setup tool may store: anything, invalid UTF-8 included.
std::string random_text(std::mt19937& random) {
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "0",
                                                    "9",
                                                    "f",
                                                    "F",
                                                    " ",
                                                    "  ",
                                                    "\t",
                                                    "\n",
                                                    "\r",
                                                    ",",
                                                    ";",
                                                    "=",
                                                    "\"",
                                                    "\\",
                                                    "@",
                                                    "@@",
                                                    "@String(x)",
                                                    "@ByteArray(",
                                                    "@Invalid()",
                                                    ")",
                                                    "%",
                                                    "#",
                                                    "[",
                                                    "]",
                                                    "\x01",
                                                    "\x1f",
                                                    "\x7f",
                                                    std::string("\0", 1),
                                                    "\xc3\xa9",
                                                    "\xe2\x82\xac",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xef\xbb\xbf",
                                                    "\xff",
                                                    "\xc3",
                                                    "host=a,b port=5432",
                                                    "dbname='x y'"};
    std::string out;
    const int size = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < size; ++i) out += pieces[random() % pieces.size()];
    return out;
}

}  // namespace

class IniQSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    // QSettings keeps what it read or wrote of a file by its name, and trusts it while the
    // file's size and time stay: every file here gets a name of its own.
    int files_ = 0;
    QString fresh(std::string_view bytes) {
        const QString name = folder_.filePath(QStringLiteral("ims-%1.ini").arg(++files_));
        QFile f(name);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return name;
    }
    QVariant qt_value(std::string_view bytes) {
        const QString name = fresh(bytes);
        const QVariant v =
            QSettings(name, QSettings::IniFormat).value(QStringLiteral("login/notice"));
        QFile::remove(name);
        return v;
    }

    bool reached_ = false;  // whether the last file compared gave QSettings a key

    // The core and QSettings read the same settings from these bytes.
    bool same(std::string_view bytes) {
        const QString name = fresh(bytes);
        const ims::ShopSettings qt = ims::test::qsettings_reading(name);
        QFile::remove(name);
        const ims::ShopSettings core = ims::read_settings(bytes);
        struct Field {
            const char* section;
            const char* key;
            const std::string& qt;
            const std::string& core;
        };
        const Field fields[] = {
            {"login", "notice", qt.login_notice, core.login_notice},
            {"footer", "web", qt.web_address, core.web_address},
            {"footer", "email", qt.support_email, core.support_email},
            {"print", "command", qt.print_command, core.print_command},
            {"database", "server", qt.database_server, core.database_server},
        };
        const ims::ShopSettings defaults;
        reached_ = qt.login_notice != defaults.login_notice ||
                   qt.web_address != defaults.web_address ||
                   qt.support_email != defaults.support_email ||
                   qt.print_command != defaults.print_command ||
                   qt.database_server != defaults.database_server;
        for (const Field& f : fields) {
            if (f.qt == f.core || ims::test::data_stream(bytes, f.section, f.key)) continue;
            qWarning("file [%s]\n  %s/%s: QSettings [%s], core [%s]", shown(bytes).c_str(),
                     f.section, f.key, shown(f.qt).c_str(), shown(f.core).c_str());
            return false;
        }
        return true;
    }

    // What QSettings writes for a text, and that both QSettings and the core read it back.
    bool round_trip(const std::string& text) {
        const QString file = fresh({});
        const QString value = ims::test::qstring(text);
        {
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue(QStringLiteral("login/notice"), value);
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const std::string by_qt = f.readAll().toStdString();
        f.close();
        QFile::remove(file);
        const std::string by_core = "[login]\nnotice=" + ims::ini_text(text) + "\n";
        const QByteArray utf8 = value.toUtf8();
        const std::string want(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        bool ok = true;
        // The core reads QSettings' file as QSettings does.
        if (!same(by_qt)) ok = false;
        // QSettings and the core read ini_text back exactly.
        if (qt_value(by_core) != QVariant(value)) {
            qWarning("text [%s]: QSettings reads [%s] back otherwise", shown(text).c_str(),
                     shown(by_core).c_str());
            ok = false;
        }
        if (ims::read_settings(by_core).login_notice != want) {
            qWarning("text [%s]: the core reads [%s] back otherwise", shown(text).c_str(),
                     shown(by_core).c_str());
            ok = false;
        }
        // ini_text writes what QSettings writes, wherever QSettings reads its own writing back.
        const bool qt_exact = qt_value(by_qt) == QVariant(value);
        if (qt_exact ? by_qt != by_core : by_qt == by_core) {
            qWarning("text [%s]: QSettings wrote [%s], ini_text [%s]", shown(text).c_str(),
                     shown(by_qt).c_str(), shown(by_core).c_str());
            ok = false;
        }
        return ok;
    }

private slots:
    void initTestCase() { QVERIFY(folder_.isValid()); }

    void handMade() {
        const std::vector<std::string> files = {
            "",
            "[login]\nnotice=Hello\n",
            "[login]\r\nnotice = Hello, world \r\n",
            "[login]\rnotice=a\rweb=b\r",
            "; comment\n# comment\n[footer]\nweb=w ; tail\nemail=\"a;b\"\n",
            "[footer]\nweb=a\n[print]\ncommand=lp\n[footer]\nweb=b\n",
            "[FOOTER]\nweb=a\n[Footer]\nWeb=b\n",
            "[footer/f]\nx=1\n[footer]\nweb=a\nemail=b\n",
            "login/notice=top\n[General]\nfooter/web=w\n",
            "[%66ooter]\n%77eb=w\n%U0065mail=e\n",
            "[login]\nnotice=\"Line one\\nLine two\"\n",
            "[login]\nnotice=one\\\ntwo\\\r\nthree\n",
            "[login]\nnotice=\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\?\\\\\\101\\x41\\x000041\\0\n",
            "[login]\nnotice=\"quoted\nacross lines\"\n",
            "[login]\nnotice= a , b ,, \"c, d\" , \n",
            "[database]\nserver=host=a,b port=5432\n",
            "[database]\nserver=\"host=a,b port=5432\"\n",
            "[login]\nnotice=@@at\n[footer]\nweb=@String(w)\nemail=@Invalid()\n",
            "[print]\ncommand=@ByteArray(lp -d x)\n",
            "[footer]\nweb=a,@b\nemail=a,@@b\n",
            "[footer]\nweb=@Rect(1 2 3 4)\nemail=@Size(1 2 3)\n",
            "[login]\nnotice=\xc3\x28 \xe2\x82 \xff \xed\xa0\x80\n",
            "[login]\nnotice=\xc3\"\"\xa9\n",
            "\xef\xbb\xbf[login]\nnotice=\xef\xbb\xbfx\n",
            std::string("[login]\nnotice=a\0b\n", 19),
            "not an ini file at all",
            "\x00\x01\x02\xff\xfe",
            "[login\nnotice=x\n",
            "[login]]\nnotice=x\n",
            "  [login]  \n  notice  =  x  \n",
        };
        for (const std::string& file : files) QVERIFY2(same(file), shown(file).c_str());
    }

    // Values in a Qt data stream of the types whose text the core decodes, whole or cut off.
    void dataStreams() {
        const std::vector<std::string> bodies = {
            "",
            "\\0\\0",
            "\\0\\0\\0\\0",
            "\\0\\0\\0\\x1\\x1",
            "\\0\\0\\0\\x1\\0",
            "\\0\\0\\0\\x2\\xff\\xff\\xff\\xfe",
            "\\0\\0\\0\\x2\\0\\x1",
            "\\0\\0\\0\\x3\\xff\\xff\\xff\\xfe",
            "\\0\\0\\0\\x4\\x80\\0\\0\\0\\0\\0\\0\\x1",
            "\\0\\0\\0\\x5\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff",
            "\\0\\0\\0\\x7\\0A",
            "\\0\\0\\0\\x7\\xd8",
            "\\0\\0\\0\\n\\0\\0\\0\\x4\\0h\\0i",
            "\\0\\0\\0\\n\\0\\0\\0\\x3\\0h\\0i",
            "\\0\\0\\0\\n\\0\\0\\0\\x6\\0h\\0i",
            "\\0\\0\\0\\n\\xff\\xff\\xff\\xff",
            "\\0\\0\\0\\n\\0\\0\\0\\x2\\xdc\\0",
            "\\0\\0\\0\\x0c\\0\\0\\0\\x3\\xef\\xbb\\xbf",
            "\\0\\0\\0\\x0c\\0\\0\\0\\x2\\xc3\\xa9",
            "\\0\\0\\0\\x0c\\0\\0\\0\\x3\\xc3\\xa9",
            "\\0\\0\\0!\\xff\\xfe",
            "\\0\\0\\0$\\xff\\xfe",
            "\\0\\0\\0<",
            "\\0\\0\\0P",
            "\\0\\0\\0\\xc8",
            "\\0\\0\\x10\\0",
            "zzzz",
        };
        int decoded = 0;
        for (const std::string& body : bodies) {
            for (const char* form : {"@Variant(", "@DateTime("}) {
                const std::string file = "[login]\nnotice=" + std::string(form) + body + ")\n";
                QVERIFY2(same(file), shown(file).c_str());
                if (!ims::test::data_stream(file, "login", "notice")) ++decoded;
                // The same with the null flag of the newer form.
                const std::string flagged =
                    "[login]\nnotice=" + std::string(form) +
                    body.substr(0, std::min<std::size_t>(body.size(), 12)) + "\\x1" +
                    body.substr(std::min<std::size_t>(body.size(), 12)) + ")\n";
                QVERIFY2(same(flagged), shown(flagged).c_str());
            }
        }
        QVERIFY2(decoded >= 40, QByteArray::number(decoded).constData());
    }

    void randomFiles() {
        std::mt19937 random(20240611);
        int read = 0;  // files of which QSettings read at least one of the five keys
        for (int i = 0; i < 4000; ++i) {
            const std::string file = i % 2 == 0 ? random_file(random) : random_lines(random);
            QVERIFY2(same(file), shown(file).c_str());
            read += reached_ ? 1 : 0;
        }
        // The files reach the keys often enough to test something.
        QVERIFY2(read > 800, QByteArray::number(read).constData());
    }

    void writtenValues() {
        const std::vector<std::string> texts = {"",
                                                "plain",
                                                " lead",
                                                "trail ",
                                                "a,b",
                                                "a;b",
                                                "a=b",
                                                "\"q\"",
                                                "back\\slash",
                                                "@at",
                                                "@@",
                                                "line\nbreak",
                                                std::string("nul\0"
                                                            "1",
                                                            5),
                                                "tab\tx",
                                                "\x01"
                                                "1",
                                                "\xc3\xa9",
                                                "\xf0\x9f\x98\x80",
                                                "\xff",
                                                "\xef\xbb\xbf"
                                                "bom",
                                                "host=a,b port=5432 dbname='x'"};
        for (const std::string& text : texts) QVERIFY2(round_trip(text), shown(text).c_str());
        std::mt19937 random(7);
        for (int i = 0; i < 500; ++i) {
            const std::string text = random_text(random);
            QVERIFY2(round_trip(text), shown(text).c_str());
        }
    }
};

QTEST_GUILESS_MAIN(IniQSettingsTest)
#include "test_ini_qsettings.moc"
