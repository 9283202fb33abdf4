#include "admin/checks.h"

#include <utility>

#include "kit/dialogs.h"
#include "kit/record_table.h"

namespace ims::admin {

namespace {

const QString kError = QStringLiteral("Error");

void show_found(QWidget* owner, kit::RecordTable* table, Search found, const QString& no_text) {
    switch (found.outcome) {
        case Search::NoChoice:
            kit::error(owner, kError, QStringLiteral("Select Search by option"));
            return;
        case Search::NoText:
            kit::error(owner, kError, no_text);
            return;
        case Search::Found:
            break;
    }
    if (found.rows.empty()) {
        kit::error(owner, kError, QStringLiteral("No record found"));
        return;
    }
    table->refill(std::move(found.rows));
}

}  // namespace

bool key_passes(QWidget* owner, Connection& db, const std::string& key, const KeyRule& rule) {
    switch (check_key(db, rule.table, rule.column, key, rule.must)) {
        case KeyCheck::Passes:
            return true;
        case KeyCheck::Empty:
            kit::error(owner, kError, rule.empty);
            return false;
        case KeyCheck::Refused:
            kit::error(owner, kError, rule.refused);
            return false;
    }
    return false;
}

bool delete_record(QWidget* owner, Connection& db, const std::string& key, const KeyRule& rule,
                   const QString& done, const std::function<bool()>& erase) {
    if (!key_passes(owner, db, key, rule)) return false;
    if (!kit::confirm(owner, QStringLiteral("Do you really want to delete?"))) return false;
    if (erase) {
        if (!erase()) return false;
    } else {
        delete_rows(db, rule.table, rule.column, key);
    }
    kit::info(owner, QStringLiteral("Delete"), done);
    return true;
}

void narrowing_search(QWidget* owner, Connection& db, kit::RecordTable* table, Table t,
                      const std::string& by, const std::string& text,
                      const std::vector<SearchChoice>& choices,
                      const std::vector<std::string>& columns) {
    show_found(owner, table, search_by_choice(db, t, by, text, choices, columns),
               QStringLiteral("Search input should be required"));
}

void exact_search(QWidget* owner, Connection& db, kit::RecordTable* table, Table t,
                  std::string_view key_column, const std::string& text, const QString& empty) {
    show_found(owner, table, search_by_key(db, t, key_column, text), empty);
}

}  // namespace ims::admin
