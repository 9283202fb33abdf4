// ims.ini read without Qt, by QSettings' rules (each row was read by QSettings too, and
// tests/gui/test_ini_qsettings.cpp compares the two on many more); values written back by
// ini_text; and the settings file that is not a plain file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/ini.h"
#include "data/shop.h"
#include "temp_folder.h"

namespace {

using namespace std::string_literals;

struct Row {
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::vector<std::string>> parts;  // none: the key is not there
    bool list = false;
    bool stream = false;
};

std::vector<std::string> one(std::string text) {
    return {std::move(text)};
}

TEST(Ini, ReadsAsQSettingsDoes) {
    const Row rows[] = {
        {"[login]\nnotice=Hello\n", "login", "notice", one("Hello")},
        {"", "login", "notice", std::nullopt},
        {"not an ini file at all", "login", "notice", std::nullopt},
        {"\x00\x01\x02\xff"s, "login", "notice", std::nullopt},
        // Comments: ';' first on a line, or later outside quotes (the rest of the line goes);
        // '#' is no comment, just a key's first character.
        {"[login]\n;notice=x\n", "login", "notice", std::nullopt},
        {"[login]\n  ; notice=x\nnotice=y\n", "login", "notice", one("y")},
        {"[footer]\nweb=w ; tail\n", "footer", "web", one("w")},
        {"[footer]\nweb=\"w ; tail\"\n", "footer", "web", one("w ; tail")},
        {"[login]\n#notice=x\nnotice=y\n", "login", "notice", one("y")},
        {"[login]\n#notice=x\n", "login", "#notice", one("x")},
        // Sections: a repeated one continues, the later key wins; names are decoded and
        // case-sensitive; [General] is the keys before any section, never seen by a key with a
        // slash.
        {"[footer]\nweb=a\n[print]\ncommand=lp\n[footer]\nweb=b\n", "footer", "web", one("b")},
        {"[footer]\nweb=a\nweb=c\n", "footer", "web", one("c")},
        {"[Login]\nnotice=x\n", "login", "notice", std::nullopt},
        {"[l%6Fgin]\nnotice=x\n", "login", "notice", one("x")},
        {"[ login ]junk\nnotice=x\n", "login", "notice", one("x")},
        {"[login\nnotice=x\n", "login", "notice", one("x")},
        {"login/notice=x\n", "login", "notice", std::nullopt},
        {"x=0\n[General]\nx=1\n", "General", "x", one("1")},
        {"[general]\nx=1\n", "General", "x", one("1")},
        // A section sorting between [login] and the key hides [login] from it.
        {"[login]\nnotice=a\n[login/a]\nx=1\n", "login", "notice", std::nullopt},
        {"[login]\nnotice=a\n[login/p]\nx=1\n", "login", "notice", one("a")},
        // Keys: %XX and %UXXXX, case-sensitive, blanks around.
        {"[login]\nn%U006Ftice=x\n", "login", "notice", one("x")},
        {"[login]\nnotic%65=x\n", "login", "notice", one("x")},
        {"[login]\nn%u006ftice=x\n", "login", "notice", std::nullopt},
        {"[login]\nNotice=x\n", "login", "notice", std::nullopt},
        {"  [login]  \n  notice  =  x  \n", "login", "notice", one("x")},
        {"[login]\nnotice\v=\fx\f\n", "login", "notice", one("\fx\f")},
        {"[login]\nnotice=\n", "login", "notice", one("")},
        // Line ends: LF, CR LF, CR alone; a backslash carries the value on.
        {"[login]\r\nnotice=a\r\n", "login", "notice", one("a")},
        {"[login]\rnotice=a\rweb=b\r", "login", "notice", one("a")},
        {"[login]\nnotice=one\\\ntwo\\\r\nthree\n", "login", "notice", one("onetwothree")},
        {"[login]\nnotice=\"two\nlines\"\n", "login", "notice", one("two\nlines")},
        // Lists: commas outside quotes, blanks trimmed around the items.
        {"[login]\nnotice= a , b ,, \"c, d\" , \n", "login", "notice",
         std::vector<std::string>{"a", "b", "", "c, d", ""}, true},
        {"[login]\nnotice=\" a \" b \n", "login", "notice", one(" a b ")},
        {"[login]\nnotice=a\\t  \n", "login", "notice", one("a\t")},
        // Escapes.
        {"[login]\nnotice=\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\?\\\\\n", "login", "notice",
         one("\a\b\f\n\r\t\v\"'?\\")},
        {"[login]\nnotice=\\101\\x41\\x000042\\0x\n", "login", "notice", one("AAB\0x"s)},
        {"[login]\nnotice=\\x1F600\\q\n", "login", "notice", one("\xef\x98\x80")},
        {"[login]\nnotice=\\xd800z\n", "login", "notice", one("?z")},
        {"[login]\nnotice=\\xd83d\\xde00\n", "login", "notice", one("\xf0\x9f\x98\x80")},
        // '@': another type, or a text in a wrapper.
        {"[login]\nnotice=@@at\n", "login", "notice", one("@at")},
        {"[login]\nnotice=@\n", "login", "notice", one("@")},
        {"[login]\nnotice=@String(w)\n", "login", "notice", one("w")},
        {"[login]\nnotice=@String(w\n", "login", "notice", one("@String(w")},
        {"[login]\nnotice=@Invalid()\n", "login", "notice", one("")},
        {"[login]\nnotice=@ByteArray(lp -d x)\n", "login", "notice", one("lp -d x")},
        {"[login]\nnotice=@ByteArray(\\xff\\x100)\n", "login", "notice", one("\xef\xbf\xbd?")},
        {"[login]\nnotice=@Rect(1 2 3 4)\n", "login", "notice", one("")},
        {"[login]\nnotice=@Size(1 2 3)\n", "login", "notice", one("@Size(1 2 3)")},
        {"[login]\nnotice=a,@b\n", "login", "notice", one("")},
        {"[login]\nnotice=a,@@b\n", "login", "notice", std::vector<std::string>{"a", "@b"}, true},
        {"[login]\nnotice=@Variant(\\0\\0\\0\\n)\n", "login", "notice", one(""), false, true},
        {"[login]\nnotice=@Variant(\\0\\0\\0\\x2\\0\\0\\0)\n", "login", "notice", one("41")},
        {"[login]\nnotice=@Variant(\\0\\0\\0\\x0c\\0\\0\\0\\x2hi)\n", "login", "notice", one("hi")},
        {"[login]\nnotice=@Variant(\\0\\0\\0\\0)\n", "login", "notice", one("")},
        {"[login]\nnotice=@DateTime(\\0\\0\\0\\x1\\0\\0)\n", "login", "notice", one("false")},
        // UTF-8: a bad byte is U+FFFD; the value is decoded piece by piece by one decoder that
        // keeps an unfinished sequence for the next piece and drops it at the end, and drops a
        // byte order mark decoded first.
        {"[login]\nnotice=\xc3\x28\xff\n", "login", "notice", one("\xef\xbf\xbd(\xef\xbf\xbd")},
        {"[login]\nnotice=\xed\xa0\x80\n", "login", "notice",
         one("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")},
        {"[login]\nnotice=\xc3\"\"\xa9\n", "login", "notice", one("\xc3\xa9")},
        {"[login]\nnotice=\xc3\"\"AB\n", "login", "notice",
         one("\xef\xbf\xbd"
             "B")},
        {"[login]\nnotice=\xc3,\xa9\n", "login", "notice", std::vector<std::string>{"", "\xc3\xa9"},
         true},
        {"[login]\nnotice=ab\xe2\x82\n", "login", "notice", one("ab")},
        {"\xef\xbb\xbf[login]\nnotice=\xef\xbb\xbfx\xef\xbb\xbf\n", "login", "notice",
         one("x\xef\xbb\xbf")},
        {"[login]\nnotice=\\n\xef\xbb\xbfx\n", "login", "notice", one("\nx")},
        {"[login]\nnotice=a\0b\n"s, "login", "notice", one("a\0b"s)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const auto v = ims::ini_value(row.file, row.section, row.key);
        ASSERT_EQ(v.has_value(), row.parts.has_value());
        if (!v) continue;
        EXPECT_EQ(v->parts, *row.parts);
        EXPECT_EQ(v->list, row.list);
        EXPECT_EQ(v->stream, row.stream);
    }
}

TEST(Ini, SettingsJoinListsAsTheProgramDid) {
    const ims::ShopSettings defaults;
    const ims::ShopSettings s = ims::read_settings(
        "[footer]\nweb= a , b\n[database]\nserver=host=a,b port=5432\n[print]\ncommand=\n");
    EXPECT_EQ(s.web_address, "a, b");
    EXPECT_EQ(s.database_server, "host=a,b port=5432");
    EXPECT_EQ(s.print_command, "");
    EXPECT_EQ(s.login_notice, defaults.login_notice);
    EXPECT_EQ(s.support_email, defaults.support_email);
}

// The setup tool never writes a server line over a [database] section already there, of any
// spelling QSettings reads as that section, empty or not.
TEST(Ini, ASectionIsThereAsQSettingsReadsItsHeader) {
    const struct {
        const char* file;
        bool there;
    } cases[] = {
        {"[database]\n", true},
        {"[login]\nnotice=x\n[database]\n", true},
        {"  [ database ]  \r\nserver=\n", true},
        {"[database\n", true},  // a header cut short still opens its section
        {"[d%61tabase]\n", true},
        {"[Database]\n", false},
        {"; [database]\n", false},
        {"database=1\n[login]\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ims::ini_has_section(c.file, "database"), c.there) << c.file;
        EXPECT_EQ(ims::read_settings(c.file).database_section, c.there) << c.file;
    }
}

TEST(Ini, TextIsWrittenAsQSettingsWritesIt) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"a;b", "\"a;b\""},
        {"a=b", "\"a=b\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"@x", "@@x"},
        {"a\0b"s, "@String(a\\0\\x62)"},
        {"\x01"
         "1",
         "\\x1\\x31"},
        {"line\nbreak\ttab\r", "line\\nbreak\\ttab\\r"},
        {"\"q\" \\", "\\\"q\\\" \\\\"},
        {"\xc3\xa9\x7f", "\xc3\xa9\x7f"},
        {"host=a,b dbname='x y'", "\"host=a,b dbname='x y'\""},
        // A U+FEFF that would be decoded first is dropped on reading: it is escaped instead.
        {"\xef\xbb\xbfmark", "\\xfeffmark"},
        {"\n\xef\xbb\xbf", "\\n\\xfeff"},
        {"a\xef\xbb\xbf", "a\xef\xbb\xbf"},
    };
    for (const auto& [text, written] : rows) EXPECT_EQ(ims::ini_text(text), written) << text;
}

// Valid UTF-8 made of the characters that need care.
std::string random_text(std::mt19937& random) {
    static const std::vector<std::string> pieces = {"a",
                                                    "f",
                                                    "0",
                                                    " ",
                                                    "\t",
                                                    "\n",
                                                    "\r",
                                                    ",",
                                                    ";",
                                                    "=",
                                                    "\"",
                                                    "\\",
                                                    "@",
                                                    "%",
                                                    "[",
                                                    "]",
                                                    "\x01",
                                                    "\x7f",
                                                    "\0"s,
                                                    "\xc3\xa9",
                                                    "\xe2\x82\xac",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xef\xbb\xbf",
                                                    "@String(",
                                                    "@ByteArray(",
                                                    "@Invalid()",
                                                    ")"};
    std::string out;
    const int size = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < size; ++i) out += pieces[random() % pieces.size()];
    return out;
}

TEST(Ini, WrittenTextReadsBack) {
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = random_text(random);
        const std::string file = "[database]\nserver=" + ims::ini_text(text) + "\n";
        const auto v = ims::ini_value(file, "database", "server");
        ASSERT_TRUE(v) << file;
        EXPECT_EQ(v->parts, one(text)) << file;
        EXPECT_FALSE(v->list) << file;
        EXPECT_EQ(ims::read_settings(file).database_server, text) << file;
    }
}

// The settings file that is not a plain file gives the defaults, and never hangs.
class SettingsFile : public ::testing::Test {
protected:
    ims::test::TempFolder folder{"ini"};
    std::filesystem::path ini() const { return folder.path / ims::kSettingsFile; }
    std::string notice() const { return ims::Shop(folder.path).settings().login_notice; }
    const std::string defaults = ims::ShopSettings{}.login_notice;
};

TEST_F(SettingsFile, RegularFileAndLinkToOne) {
    ASSERT_TRUE(ims::test::write_file(folder.path / "real.ini", "[login]\nnotice=Hi\n"));
    std::filesystem::create_symlink("real.ini", ini());
    EXPECT_EQ(notice(), "Hi");
    std::filesystem::remove(ini());
    std::filesystem::copy_file(folder.path / "real.ini", ini());
    EXPECT_EQ(notice(), "Hi");
}

TEST_F(SettingsFile, MissingDanglingOrFolder) {
    EXPECT_EQ(notice(), defaults);
    std::filesystem::create_symlink("nowhere.ini", ini());
    EXPECT_EQ(notice(), defaults);
    std::filesystem::remove(ini());
    std::filesystem::create_directory(ini());
    EXPECT_EQ(notice(), defaults);
}

TEST_F(SettingsFile, FifoNeverHangs) {
    ASSERT_EQ(::mkfifo(ini().c_str(), 0600), 0);
    EXPECT_EQ(notice(), defaults);
    // A writer waiting on the other end changes nothing.
    const int writer = ::open(ini().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "[login]\nnotice=x\n", 17), 17);
    EXPECT_EQ(notice(), defaults);
    ::close(writer);
    std::filesystem::remove(ini());
    ASSERT_EQ(::mkfifo((folder.path / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("pipe", ini());
    EXPECT_EQ(notice(), defaults);
}

TEST_F(SettingsFile, DevicesGiveTheDefaults) {
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        std::filesystem::remove(ini());
        std::filesystem::create_symlink(device, ini());
        EXPECT_EQ(notice(), defaults) << device;
    }
}

TEST_F(SettingsFile, TooBigGivesTheDefaults) {
    const std::string head = "[login]\nnotice=big\n";
    ASSERT_TRUE(ims::test::write_file(ini(), head + std::string((1 << 20) - 1 - head.size(), ';')));
    EXPECT_EQ(notice(), "big");
    ASSERT_TRUE(ims::test::write_file(ini(), head + std::string((1 << 20) - head.size(), ';')));
    EXPECT_EQ(notice(), defaults);
}

TEST_F(SettingsFile, UnreadableGivesTheDefaults) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    ASSERT_TRUE(ims::test::write_file(ini(), "[login]\nnotice=x\n"));
    std::filesystem::permissions(ini(), std::filesystem::perms::none);
    EXPECT_EQ(notice(), defaults);
}

}  // namespace
