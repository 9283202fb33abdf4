#include "support/screens.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/login.h"
#include "support/faults.h"

namespace ims::test {

Desk::Desk() : Desk(ShopFolder::current_shop()) {}

Desk::Desk(const Shop& shop)
    : owner(kit::main_window(nullptr, QStringLiteral("Login System"), QStringLiteral("#fafafa"))),
      root(kit::main_window(owner, QStringLiteral("Inventory Management System"),
                            QStringLiteral("white"))),
      dashboard(new IMS(root, shop)) {}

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

QStringList tab_order(QWidget* window) {
    QStringList order;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        // A focus proxy's owner (a drop-down's line edit) and what cannot take Tab are skipped.
        if (w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (!w->isVisibleTo(window) || !w->isEnabled()) continue;
        QString name = w->accessibleName();
        if (name.isEmpty())
            if (auto* b = qobject_cast<QAbstractButton*>(w)) name = b->text();
        if (name.isEmpty()) name = QString::fromLatin1(w->metaObject()->className());
        order.append(name);
    }
    return order;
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

void drag_column_edge(kit::RecordTable* table, int column, int dx) {
    QHeaderView* header = table->header();
    QWidget* heading = header->viewport();
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const QPoint from(edge, heading->height() / 2);
    QTest::mousePress(heading, Qt::LeftButton, {}, from);
    QTest::mouseMove(heading, from + QPoint(dx / 2, 0));
    QTest::mouseMove(heading, from + QPoint(dx, 0));
    QTest::mouseRelease(heading, Qt::LeftButton, {}, from + QPoint(dx, 0));
}

void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("no choice ") + text));
    box->showPopup();
    QAbstractItemView* list = box->view();
    QVERIFY(list->isVisible());
    list->setCurrentIndex(list->model()->index(index, box->modelColumn(), box->rootModelIndex()));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!list->isVisible());
}

QStringList choices(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out.append(box->itemText(i));
    return out;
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

namespace {

QString kind_name(DialogCall::Kind kind) {
    switch (kind) {
        case DialogCall::Error:
            return QStringLiteral("Error");
        case DialogCall::Info:
            return QStringLiteral("Info");
        case DialogCall::Confirm:
            return QStringLiteral("Confirm");
    }
    return QStringLiteral("kind %1").arg(int(kind));
}

// Windows of the same title are told apart by their address. An earlier dialog's owner may be
// gone by now (its window closed): it is looked up among the live widgets, never read.
QString window_name(const QWidget* window) {
    if (!window) return QStringLiteral("no window");
    const QString address = QString::number(reinterpret_cast<quintptr>(window), 16);
    if (!QApplication::allWidgets().contains(const_cast<QWidget*>(window)))
        return QStringLiteral("a window gone since, at 0x%1").arg(address);
    return QStringLiteral("%1 \"%2\" at 0x%3")
        .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle(),
             address);
}

QString described(DialogCall::Kind kind, const QString& title, const QString& text,
                  const QWidget* owner) {
    return QStringLiteral("%1 \"%2\": \"%3\" over %4")
        .arg(kind_name(kind), title, text, window_name(owner));
}

QString described(const DialogCall& call) {
    return described(call.kind, call.title, call.text, call.owner);
}

QString all_shown(const DialogRecorder& dialogs) {
    if (dialogs.calls.empty()) return QStringLiteral("\n   none");
    QString list;
    for (std::size_t i = 0; i < dialogs.calls.size(); ++i)
        list += QStringLiteral("\n   %1. %2").arg(i + 1).arg(described(dialogs.calls[i]));
    return list;
}

void expect_dialog(const DialogRecorder& dialogs, bool only_one, const QWidget* owner,
                   DialogCall::Kind kind, const QString& title, const QString& text,
                   const std::source_location& where) {
    const DialogCall* call = dialogs.calls.empty() ? nullptr : &dialogs.calls.back();
    QString wrong;
    if (!call) {
        wrong = QStringLiteral("no dialog shown");
    } else if (only_one && dialogs.calls.size() != 1) {
        wrong = QStringLiteral("%1 dialogs shown, not one").arg(dialogs.calls.size());
    } else {
        QStringList parts;
        if (call->owner != owner) parts << QStringLiteral("owner");
        if (call->kind != kind) parts << QStringLiteral("kind");
        if (call->title != title) parts << QStringLiteral("title");
        if (call->text != text) parts << QStringLiteral("text");
        if (parts.isEmpty()) return;
        wrong = QStringLiteral("wrong ") + parts.join(QStringLiteral(", "));
    }
    const QString message =
        QStringLiteral("%1: %2\n expected %3: %4\n shown:%5")
            .arg(only_one ? QStringLiteral("expect_one_dialog")
                          : QStringLiteral("expect_last_dialog"),
                 wrong, only_one ? QStringLiteral("only") : QStringLiteral("last"),
                 described(kind, title, text, owner), all_shown(dialogs));
    QTest::qFail(qPrintable(message), where.file_name(), static_cast<int>(where.line()));
}

}  // namespace

void expect_one_dialog(const DialogRecorder& dialogs, const QWidget* owner, DialogCall::Kind kind,
                       const QString& title, const QString& text, std::source_location where) {
    expect_dialog(dialogs, true, owner, kind, title, text, where);
}

void expect_last_dialog(const DialogRecorder& dialogs, const QWidget* owner, DialogCall::Kind kind,
                        const QString& title, const QString& text, std::source_location where) {
    expect_dialog(dialogs, false, owner, kind, title, text, where);
}

bool logs_in(const QString& id, const QString& password) {
    const LoginWindow w;
    w.log_in(w.login->btn_login, id, password);
    return w.login->new_win != nullptr;
}

}  // namespace ims::test
