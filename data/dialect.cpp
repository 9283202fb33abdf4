#include "data/dialect.h"

#include "data/records.h"

namespace ims::dialect {

namespace {

// translate() folds exactly the letters A to Z: lower() would fold every letter of the
// server's locale, and ILIKE as well.
constexpr const char* kUpper = "'ABCDEFGHIJKLMNOPQRSTUVWXYZ'";
constexpr const char* kLower = "'abcdefghijklmnopqrstuvwxyz'";

std::string folded(const std::string& operand) {
    return std::string("translate(") + operand + ", " + kUpper + ", " + kLower + ")";
}

}  // namespace

std::string numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 8);
    int n = 0;
    for (const char c : sql) {
        if (c == '?')
            out += '$' + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

std::string like(Db db, const std::string& quoted_column) {
    if (db.file() != nullptr) return quoted_column + " LIKE ?";
    // ESCAPE '': the server's LIKE takes a backslash as an escape unless told otherwise.
    return folded(quoted_column) + " LIKE " + folded("?") + " ESCAPE ''";
}

std::string in_order(Db db) {
    if (db.file() != nullptr) return "";
    return std::string(" ORDER BY \"") + kOrderColumn + '"';
}

Param integer_key_param(std::string_view text) {
    if (const auto key = integer_key(text)) return Param::integer(*key);
    return Param::null();
}

std::vector<Row> rows(Db db, const std::string& sql, const std::vector<std::string>& texts) {
    if (SQLite::Database* file = db.file()) {
        SQLite::Statement query(*file, sql);
        int i = 1;
        for (const std::string& t : texts) query.bind(i++, t);
        return fetch_all(query);
    }
    Params params;
    for (const std::string& t : texts) params.push_back(Param::text(t));
    return db.server()->rows(numbered(sql), params);
}

}  // namespace ims::dialect
