#pragma once
// The product table the memory figures measure: the till's five columns, in a panel of the
// till's table size, shown. Shared by bench_billing and the window probe, which measures its
// peak in a process of its own.

#include <QCoreApplication>
#include <QWidget>

#include "kit/record_table.h"

namespace ims::bench {

inline kit::RecordTable* shown_product_table(QWidget& panel) {
    panel.resize(400, 375);
    auto* table = new kit::RecordTable(&panel,
                                       {{"pid", "PID", 40},
                                        {"name", "Name", 100},
                                        {"price", "Price", 100},
                                        {"qty", "QTY", 40},
                                        {"status", "status", 90}},
                                       {});
    panel.show();
    QCoreApplication::processEvents();
    return table;
}

}  // namespace ims::bench
