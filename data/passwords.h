#pragma once
// The password storage form of the employee table: an Argon2id string from libsodium
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"); any other stored value is a legacy clear
// value compared as text.

#include <optional>
#include <string>
#include <string_view>

namespace ims {

// Calls sodium_init() once; safe to call again. Throws when libsodium cannot start.
void init_crypto();

// A fresh salted hash of the password in the storage form.
std::string hash_password(std::string_view password);

// True when the stored value is in the hashed form (not a legacy clear value).
bool is_hashed(std::string_view stored);

// The login check: a hashed value is verified, any other value compared exactly (in constant
// time after a length check). An empty typed password or an empty stored value never matches,
// nor does a hash whose memory, time or lane settings are above those hash_password writes
// (it is refused without being run).
bool check_password(std::string_view typed, std::string_view stored);

// The login's check of an account: the typed password against the stored value of the
// account found by its ID, or against a stand-in hash when no account has that ID (stored
// empty). Whatever the account holds - a hash, a legacy clear value, nothing, no account at
// all - the check runs one verification of the cost hash_password writes, so that the time it
// takes does not tell which IDs exist. Matches exactly when check_password would.
bool check_login(std::string_view typed, const std::optional<std::string>& stored);

// Makes the stand-in hash: of the form and settings hash_password writes, with a random salt
// and tag, so that nothing is built in and no password matches it. Start-up calls it; later
// calls do nothing.
void prepare_login_check();

}  // namespace ims
