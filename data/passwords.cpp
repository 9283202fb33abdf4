#include "data/passwords.h"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ims {

void init_crypto() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::string hash_password(std::string_view password) {
    init_crypto();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool is_hashed(std::string_view stored) {
    // The string must be NUL-terminated and shorter than the buffer libsodium expects.
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    const std::string copy(stored);
    if (copy.find('\0') != std::string::npos) return false;
    init_crypto();
    return crypto_pwhash_str_needs_rehash(copy.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

namespace {

// Reads the digits after key at pos; false when there are none. A value too large to hold
// reads as the largest one.
bool read_setting(std::string_view text, std::size_t& pos, std::string_view key,
                  std::uint64_t& value) {
    if (text.substr(pos, key.size()) != key) return false;
    pos += key.size();
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX
                                              : value * 10 + std::uint64_t(text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

enum class Cost { Written, Lower, Higher };

// How verifying the stored hash compares with the hashes this program writes. A stored value
// with a huge time or memory setting would otherwise hold the login for hours or take
// gigabytes, so such a value simply does not match.
Cost cost_of(std::string_view stored) {
    std::size_t pos;
    if (stored.rfind("$argon2id$", 0) == 0)
        pos = 10;
    else if (stored.rfind("$argon2i$", 0) == 0)
        pos = 9;
    else
        return Cost::Lower;  // another scheme: refused by libsodium itself, quickly
    if (stored.substr(pos, 2) == "v=") {
        pos = stored.find('$', pos);
        if (pos == std::string_view::npos) return Cost::Lower;
        ++pos;
    }
    std::uint64_t m = 0, t = 0, p = 0;
    const bool read = read_setting(stored, pos, "m=", m) && read_setting(stored, pos, ",t=", t) &&
                      read_setting(stored, pos, ",p=", p);
    // Settings that cannot be read are refused by libsodium itself, quickly.
    if (!read) return Cost::Lower;
    const std::uint64_t written_m = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
    const std::uint64_t written_t = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    if (m > written_m || t > written_t || p > 1) return Cost::Higher;
    if (m == written_m && t == written_t && p == 1 && stored.rfind("$argon2id$", 0) == 0)
        return Cost::Written;
    return Cost::Lower;
}

// The stand-in of an unknown ID; made once, kept for the process's lifetime. It has the form
// and settings hash_password writes, with a random salt and a random tag in place of the hash:
// verifying a password against it runs the whole Argon2id computation, as against any written
// hash, but nothing is hashed to make it, and no password matches it (that would take a
// preimage of a random tag).
const std::string& stand_in_hash() {
    static const std::string hash = [] {
        init_crypto();
        unsigned char salt[crypto_pwhash_SALTBYTES];
        unsigned char tag[32];  // the tag length crypto_pwhash_str writes
        randombytes_buf(salt, sizeof salt);
        randombytes_buf(tag, sizeof tag);
        const auto base64 = [](const unsigned char* bytes, std::size_t size) {
            constexpr int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
            std::string text(sodium_base64_ENCODED_LEN(size, variant), '\0');
            sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
            text.resize(std::char_traits<char>::length(text.c_str()));
            return text;
        };
        return std::string(crypto_pwhash_argon2id_STRPREFIX) +
               "v=19$m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) +
               ",t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ",p=1$" +
               base64(salt, sizeof salt) + "$" + base64(tag, sizeof tag);
    }();
    return hash;
}

// One verification against the stand-in, whose answer is never used.
void spend_one_verification(std::string_view typed) {
    const std::string& hash = stand_in_hash();
    volatile int answer = crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size());
    (void)answer;
}

}  // namespace

bool check_password(std::string_view typed, std::string_view stored) {
    if (typed.empty() || stored.empty()) return false;
    if (is_hashed(stored)) {
        if (cost_of(stored) == Cost::Higher) return false;
        const std::string copy(stored);
        return crypto_pwhash_str_verify(copy.c_str(), typed.data(), typed.size()) == 0;
    }
    // A legacy clear value: exact text, compared without an early exit.
    if (typed.size() != stored.size()) return false;
    return sodium_memcmp(typed.data(), stored.data(), typed.size()) == 0;
}

bool check_login(std::string_view typed, const std::optional<std::string>& stored) {
    const bool full_cost = stored && is_hashed(*stored) && cost_of(*stored) == Cost::Written;
    const bool matches = stored && check_password(typed, *stored);
    if (!full_cost) spend_one_verification(typed);
    return matches;
}

void prepare_login_check() {
    stand_in_hash();
}

}  // namespace ims
