#pragma once
// The back-office screens' key checks, deletions and searches as the user meets them: the
// rules are data/records.h's, and each refusal is an error dialog titled "Error" on the
// screen's window, the first failing check's alone.
//
//   kit::db_action(root, "supplier screen: update", [&](Connection& db) {
//       if (!admin::key_passes(root, db, invoice, kExisting)) return;
//       update_rows(db, Table::supplier, "invoice", invoice, {...});
//       ...
//   });

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

class QWidget;

namespace ims::kit {
class RecordTable;
}

namespace ims::admin {

// The key checks that open a Save, Update or Delete (check_key): an empty key is refused with
// `empty`, a new key that is there or a key that must exist and is not with `refused`.
struct KeyRule {
    Table table;
    std::string_view column;
    KeyMust must;
    QString empty;
    QString refused;
};
// True when both checks pass.
bool key_passes(QWidget* owner, Connection& db, const std::string& key, const KeyRule& rule);

// A deletion: the key checks of rule (KeyMust::Exist), then the question "Do you really want to
// delete?"; on Yes the rows whose key column equals key are deleted and the information dialog
// "Delete" shows `done`. True when the record went, and the screen then resets its form. A
// screen whose deletion may still refuse after the Yes passes `erase`: it deletes, or shows its
// own error and returns false, and then nothing more happens.
bool delete_record(QWidget* owner, Connection& db, const std::string& key, const KeyRule& rule,
                   const QString& done, const std::function<bool()>& erase = {});

// The narrowing search (search_by_choice): a choice the map does not name answers "Select
// Search by option", an empty text "Search input should be required". Nothing found answers
// "No record found" and the table goes on showing its rows; otherwise the table shows the rows
// found.
void narrowing_search(QWidget* owner, Connection& db, kit::RecordTable* table, Table t,
                      const std::string& by, const std::string& text,
                      const std::vector<SearchChoice>& choices,
                      const std::vector<std::string>& columns = {});

// The search by exact key (search_by_key): an empty text is refused with `empty`; then as the
// narrowing search shows what it found.
void exact_search(QWidget* owner, Connection& db, kit::RecordTable* table, Table t,
                  std::string_view key_column, const std::string& text, const QString& empty);

}  // namespace ims::admin
