#include "data/passwords.h"

#include <sodium.h>

#include <stdexcept>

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

bool check_password(std::string_view typed, std::string_view stored) {
    if (typed.empty() || stored.empty()) return false;
    if (is_hashed(stored)) {
        const std::string copy(stored);
        return crypto_pwhash_str_verify(copy.c_str(), typed.data(), typed.size()) == 0;
    }
    // A legacy clear value: exact text, compared without an early exit.
    if (typed.size() != stored.size()) return false;
    return sodium_memcmp(typed.data(), stored.data(), typed.size()) == 0;
}

}  // namespace ims
