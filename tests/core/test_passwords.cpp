// The password storage form and the login check.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data/passwords.h"

namespace {

class Passwords : public ::testing::Test {
protected:
    void SetUp() override { ims::init_crypto(); }
};

}  // namespace

TEST_F(Passwords, HashIsTheSelfDescribingArgon2idForm) {
    const std::string h = ims::hash_password("s3cret");
    EXPECT_EQ(h.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << h;
    EXPECT_EQ(h.find("s3cret"), std::string::npos);
    EXPECT_TRUE(ims::is_hashed(h));
}

TEST_F(Passwords, EveryHashHasAFreshSalt) {
    const std::string a = ims::hash_password("same");
    const std::string b = ims::hash_password("same");
    EXPECT_NE(a, b);
    EXPECT_TRUE(ims::check_password("same", a));
    EXPECT_TRUE(ims::check_password("same", b));
}

TEST_F(Passwords, HashedValueAcceptsOnlyItsPassword) {
    const std::string h = ims::hash_password("Tea-time 42");
    EXPECT_TRUE(ims::check_password("Tea-time 42", h));
    for (const char* wrong : {"tea-time 42", "Tea-time 4", "Tea-time 421", "Tea-time 42 ", ""})
        EXPECT_FALSE(ims::check_password(wrong, h)) << '"' << wrong << '"';
    // The hash text itself is not the password.
    EXPECT_FALSE(ims::check_password(h, h));
}

TEST_F(Passwords, LegacyClearValueMatchesExactlyThatText) {
    struct Case {
        const char* typed;
        const char* stored;
        bool matches;
    };
    const Case cases[] = {
        {"1234", "1234", true},
        {"123", "1234", false},    // prefix
        {"12345", "1234", false},  // longer
        {"1234 ", "1234", false},  // no trimming
        {"ABC", "abc", false},     // case counts
        {"", "", false},           // empty never matches
        {"", "1234", false},
        {"1234", "", false},
        {"' OR '1'='1", "' OR '1'='1", true},  // quotes are plain text
        {"' OR '1'='1", "1234", false},
        {"pässwörd", "pässwörd", true},
        {"passwörd", "pässwörd", false},
        {"$argon2id$", "$argon2id$", true},  // not a valid hash, so a clear value
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ims::is_hashed(c.stored)) << c.stored;
        EXPECT_EQ(ims::check_password(c.typed, c.stored), c.matches)
            << '"' << c.typed << "\" vs \"" << c.stored << '"';
    }
}

TEST_F(Passwords, ClearValueWithAnInnerNulIsComparedWhole) {
    const std::string stored("ab\0cd", 5);
    EXPECT_FALSE(ims::is_hashed(stored));
    EXPECT_TRUE(ims::check_password(stored, stored));
    EXPECT_FALSE(ims::check_password("ab", stored));
}

TEST_F(Passwords, NonAsciiAndQuotedPasswordsHashAndCheck) {
    const std::string passwords[] = {"pässwörd ✓", "\"quoted\" 'single' `back`", "%_\\;--",
                                     std::string(300, 'x')};
    for (const std::string& pw : passwords) {
        const std::string h = ims::hash_password(pw);
        EXPECT_TRUE(ims::check_password(pw, h)) << pw;
        EXPECT_FALSE(ims::check_password(pw.substr(0, pw.size() - 1), h)) << pw;
    }
}

TEST_F(Passwords, DamagedHashIsNoLongerTheHashedForm) {
    std::string h = ims::hash_password("pw");
    const std::string cut = h.substr(0, h.size() / 2);
    EXPECT_FALSE(ims::check_password("pw", cut));
    char& c = h[h.size() - 10];  // inside the hash, where every bit counts
    c = c == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ims::check_password("pw", h));
}

namespace {

// A real hash of password with its settings replaced by settings.
std::string with_settings(const std::string& password, const std::string& prefix,
                          const std::string& settings) {
    const std::string h = ims::hash_password(password);
    const std::size_t tail = h.find('$', h.find("p=1"));  // "$salt$hash"
    return prefix + settings + h.substr(tail);
}

}  // namespace

TEST_F(Passwords, CostlierHashThanWrittenNeverMatchesAndIsNotRun) {
    // Each of these would run for hours or take gigabytes if it were verified.
    const struct {
        const char* prefix;
        const char* settings;
    } cases[] = {
        {"$argon2id$v=19$", "m=8,t=4294967295,p=1"},
        {"$argon2id$v=19$", "m=4194304,t=2,p=1"},
        {"$argon2id$v=19$", "m=65536,t=3,p=1"},
        {"$argon2id$v=19$", "m=65537,t=1,p=1"},
        {"$argon2id$v=19$", "m=65536,t=2,p=2"},
        {"$argon2id$v=19$", "m=65536,t=99999999999999999999999,p=1"},
        {"$argon2i$v=19$", "m=4194304,t=2,p=1"},
        {"$argon2i$", "m=8,t=4294967295,p=1"},
    };
    for (const auto& c : cases) {
        const std::string stored = with_settings("pw", c.prefix, c.settings);
        EXPECT_FALSE(ims::check_password("pw", stored)) << stored;
    }
}

TEST_F(Passwords, HashWithinTheWrittenSettingsStillMatches) {
    // Cheaper settings than the program's own are verified as usual.
    char out[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(out, "pw", 2, crypto_pwhash_OPSLIMIT_MIN, 8 * 1024), 0);
    EXPECT_TRUE(ims::check_password("pw", out)) << out;
    EXPECT_FALSE(ims::check_password("px", out));
    const std::string own = ims::hash_password("pw");
    EXPECT_TRUE(ims::check_password("pw", own));
}

namespace {

// The seconds one call takes.
template <class F>
double seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least of the samples: what the work itself costs, whatever else ran on the machine then.
double least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

TEST_F(Passwords, LoginCheckMatchesExactlyAsThePasswordCheck) {
    ims::prepare_login_check();
    const std::string hash = ims::hash_password("Tea-time 42");
    const std::optional<std::string> cases[] = {
        hash, std::string("legacy clear"), std::string(), std::nullopt,
        with_settings("Tea-time 42", "$argon2id$v=19$", "m=65536,t=3,p=1")};
    for (const auto& stored : cases) {
        for (const char* typed : {"Tea-time 42", "legacy clear", "wrong", ""}) {
            const bool expected = stored && ims::check_password(typed, *stored);
            EXPECT_EQ(ims::check_login(typed, stored), expected)
                << (stored ? *stored : "<no account>") << " / " << typed;
        }
    }
    EXPECT_TRUE(ims::check_login("Tea-time 42", hash));
    EXPECT_FALSE(ims::check_login("Tea-time 42", std::nullopt));
}

TEST_F(Passwords, LoginCheckTakesTheSameTimeWhateverTheAccountHolds) {
    ims::prepare_login_check();
    const std::string hash = ims::hash_password("right");
    char cheap[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(cheap, "right", 5, crypto_pwhash_OPSLIMIT_MIN, 8 * 1024), 0);
    // What a wrong password costs against a hash as written, against each other kind of
    // account: none, a legacy clear value, an empty value, a hash too costly to run, a hash
    // cheaper than written.
    const struct {
        const char* what;
        std::optional<std::string> stored;
    } cases[] = {
        {"no such account", std::nullopt},
        {"a legacy clear value", std::string("legacy clear")},
        {"an empty value", std::string()},
        {"a hash too costly to run",
         with_settings("right", "$argon2id$v=19$", "m=4194304,t=2,p=1")},
        {"a cheaper hash", std::string(cheap)},
    };
    for (const auto& c : cases) {
        // A busy machine can slow one side of a round; a difference of the check itself shows
        // in every round, so the check passes when one round of three agrees.
        double a = 0, b = 0;
        for (int round = 0; round < 3; ++round) {
            std::vector<double> known, other;
            for (int i = 0; i < 5; ++i) {  // by turns, so that a busy moment slows both alike
                known.push_back(seconds_of([&] { (void)ims::check_login("wrong", hash); }));
                other.push_back(seconds_of([&] { (void)ims::check_login("wrong", c.stored); }));
            }
            a = least(known);
            b = least(other);
            if (std::abs(a - b) <= 0.2 * std::max(a, b)) break;
        }
        EXPECT_LE(std::abs(a - b), 0.2 * std::max(a, b))
            << c.what << ": " << b * 1e3 << " ms against " << a * 1e3 << " ms";
    }
}
