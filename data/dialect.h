#pragma once
// The few places where the SQL of data/ differs between ims.db and a server, for the files of
// data/ only. Statements are written once with '?' marks; these pieces make the server's form.

#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "data/server.h"

namespace ims::dialect {

// The server numbers its parameters: each '?' of sql becomes $1, $2, ... (no '?' is ever part
// of a name or a literal in our statements).
std::string numbered(std::string_view sql);

// "column LIKE ?" with ims.db's rule on the server too: letters A to Z match either case and
// nothing else is folded, '%' and '_' are wildcards, and no character escapes.
std::string like(Db db, const std::string& quoted_column);

// What follows a SELECT of a whole table so that its rows come in the order ims.db gives them.
std::string in_order(Db db);

// A text compared with an integer key (cid, pid), for the server: the integer ims.db would
// compare it as, or NULL, which matches nothing.
Param integer_key_param(std::string_view text);

// Runs a statement that returns rows on either engine, each value bound as text.
std::vector<Row> rows(Db db, const std::string& sql, const std::vector<std::string>& texts);

}  // namespace ims::dialect
