#include "data/tables.h"

#include <array>

namespace ims {

const std::vector<std::string>& columns_of(Table table) {
    static const auto names = [] {
        std::array<std::vector<std::string>, std::size(kCatalogue)> all;
        for (const CatalogueTable& t : kCatalogue)
            for (const ColumnDef& c : t.def.columns)
                all[static_cast<std::size_t>(t.def.table)].emplace_back(c.name);
        return all;
    }();
    return names[static_cast<std::size_t>(table)];
}

std::vector<TableDef> catalogue_tables(bool on_server) {
    std::vector<TableDef> tables;
    for (const CatalogueTable& t : kCatalogue)
        if (on_server || !t.server_only) tables.push_back(t.def);
    return tables;
}

std::string quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.append(1, '"').append(name).append(1, '"');
    return out;
}

}  // namespace ims
