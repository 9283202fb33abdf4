#include "support/screens.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ims::test {

Desk::Desk()
    : owner(kit::main_window(nullptr, QStringLiteral("Login System"), QStringLiteral("#fafafa"))),
      root(kit::main_window(owner, QStringLiteral("Inventory Management System"),
                            QStringLiteral("white"))),
      dashboard(new IMS(root)) {}

Desk::~Desk() {
    delete owner.data();
}

QList<QWidget*> Desk::screens() const {
    QList<QWidget*> open;
    if (!root) return open;
    for (QWidget* w : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow()) open.append(w);
    return open;
}

void press(QPushButton* button) {
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void click_row(kit::RecordTable* table, int index) {
    QVERIFY2(index >= 0 && index < table->model()->rowCount(),
             qPrintable(QStringLiteral("no row %1 in the table").arg(index)));
    const QModelIndex cell = table->model()->index(index, 0);
    table->scrollTo(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
}

int row_index(const kit::RecordTable* table, int column, const std::string& text) {
    const auto& rows = table->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto c = static_cast<std::size_t>(column);
        if (c < rows[i].size() && rows[i][c] == text) return static_cast<int>(i);
    }
    return -1;
}

void release_on_header(kit::RecordTable* table) {
    QWidget* heading = table->header()->viewport();
    QTest::mouseClick(heading, Qt::LeftButton, {}, QPoint(5, heading->height() / 2));
}

void type_into(QPlainTextEdit* area, const QString& text) {
    area->setFocus();
    QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(area, Qt::Key_Return);
        else if (c.unicode() < 128)
            QTest::keyClick(area, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace ims::test
