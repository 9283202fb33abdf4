// Every text of the login window, the billing window and the dashboard fits inside the box it
// is drawn in, with the fonts a Debian till has: each label's and button's text is measured
// with its own font and compared with the part of its box that shows on the screen. And every
// stand-in draws its figures as figures: as tall as a capital, 0 and 1 unlike O, I and l.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>

#include "admin/dashboard.h"
#include "data/passwords.h"
#include "kit/look.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "support/shop.h"

using ims::test::ShopFolder;
using ims::test::Till;

namespace {

struct Fit {
    QString text;
    QRect drawn;    // where the text is laid out, in window coordinates
    QRect visible;  // the part of its box that shows, in window coordinates
};

// The part of w that its ancestors leave visible, in window coordinates.
QRect visible_part(QWidget* w) {
    QRect r = w->rect().translated(w->mapTo(w->window(), QPoint(0, 0)));
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        r &= p->rect().translated(p->mapTo(p->window(), QPoint(0, 0)));
    return r & w->window()->rect();
}

// Lays the text out in contents as a label or a button does: the block aligned as a whole,
// each line aligned inside it, each line its advance wide and one line high.
Fit measure(QWidget* w, const QString& text, Qt::Alignment align, const QRect& contents,
            int flags) {
    const QFontMetrics fm = w->fontMetrics();
    const QSize block = fm.size(flags, text);
    const QRect box = QStyle::alignedRect(w->layoutDirection(), align, block, contents);
    QRect drawn;
    int y = box.y();
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int advance = fm.size(flags, line).width();
        int x = box.x();
        if (align & Qt::AlignHCenter) x += (block.width() - advance) / 2;
        if (align & Qt::AlignRight) x += block.width() - advance;
        drawn |= QRect(x, y, advance, fm.height());
        y += fm.lineSpacing();
    }
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return {text, drawn.translated(at), visible_part(w) & contents.translated(at)};
}

Fit fit_of(QPushButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    return measure(b, b->text(), Qt::AlignCenter, contents, Qt::TextShowMnemonic);
}

Fit fit_of(QLabel* l) {
    const int m = l->margin();
    const QRect contents = l->contentsRect().adjusted(m, m, -m, -m);
    return measure(l, l->text(), l->alignment(), contents, Qt::TextExpandTabs);
}

// Checks every label and button of the window with a text; returns how many were measured.
int check_window(QWidget* window, const char* name) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->layout()) w->layout()->activate();
    int measured = 0;
    const auto check = [&](QWidget* w, const Fit& f) {
        if (f.text.isEmpty() || !w->isVisibleTo(window)) return;
        ++measured;
        const QFontInfo used(w->font());
        qInfo("%s: \"%s\" in %s %d%s: text %d x %d, room %d x %d", name,
              qPrintable(QString(f.text).replace('\n', "\\n").replace('\t', "\\t")),
              qPrintable(used.family()), used.pointSize(), used.bold() ? " bold" : "",
              f.drawn.width(), f.drawn.height(), f.visible.width(), f.visible.height());
        QVERIFY2(f.visible.contains(f.drawn),
                 qPrintable(QStringLiteral("%1: \"%2\" (%3 %4) needs %5 x %6 at (%7, %8); "
                                           "shown: %9 x %10 at (%11, %12)")
                                .arg(QString::fromLatin1(name), f.text, used.family())
                                .arg(used.pointSize())
                                .arg(f.drawn.width())
                                .arg(f.drawn.height())
                                .arg(f.drawn.x())
                                .arg(f.drawn.y())
                                .arg(f.visible.width())
                                .arg(f.visible.height())
                                .arg(f.visible.x())
                                .arg(f.visible.y())));
    };
    for (QPushButton* b : window->findChildren<QPushButton*>()) check(b, fit_of(b));
    for (QLabel* l : window->findChildren<QLabel*>()) check(l, fit_of(l));
    return measured;
}

}  // namespace

class FontsFitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ims::init_crypto(); }
    void missing_families_have_their_stand_ins();
    void stand_ins_draw_lining_figures_unlike_letters();
    void login_window_texts_fit();
    void billing_window_texts_fit();
    void dashboard_texts_fit();
    void screens_of_the_dashboard_texts_fit();
};

void FontsFitTest::missing_families_have_their_stand_ins() {
    const struct {
        const char* family;
        const char* stand_in;
        bool bold;  // also when asked for without "bold"
    } cases[] = {
        {"times new roman", "Liberation Serif", false},
        {"arial", "Liberation Sans", false},
        {"goudy old style", "Yrsa", false},
        {"Elephant", "DejaVu Serif", true},
        {"Andalus", "Linux Libertine O", false},
        {"Arial Rounded MT Bold", "Comfortaa", true},
    };
    for (const auto& c : cases) {
        const QString family = QString::fromLatin1(c.family);
        const QFont f = ims::kit::font(family, 15);
        QCOMPARE(f.family(), family);  // the font keeps the name the window asked for
        QCOMPARE(f.pointSize(), 15);
        if (QFontDatabase::hasFamily(family)) continue;  // a shop that has it uses it
        QCOMPARE(QFontInfo(f).family(), QString::fromLatin1(c.stand_in));
        QCOMPARE(f.bold(), c.bold);
        QVERIFY(ims::kit::font(family, 15, true).bold());
    }
}

// The height of a character's ink above the baseline, drawn 200 pixels high.
qreal ink_height(const QFont& family_font, QChar c) {
    QFont f = family_font;
    f.setPixelSize(200);
    QPainterPath path;
    path.addText(0, 0, f, QString(c));
    return -path.boundingRect().top();
}

// A character drawn as the windows draw it, at 15 points.
QImage drawn(const QFont& f, QChar c) {
    QImage image(60, 60, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(15, 45, QString(c));
    return image;
}

void FontsFitTest::stand_ins_draw_lining_figures_unlike_letters() {
    // Old-style figures stand at the height of a small letter (about 0.7 of a capital); lining
    // ones at that of a capital, a little lower in some faces.
    constexpr qreal kLeast = 0.85;
    for (const char* family : {"times new roman", "arial", "goudy old style", "Elephant", "Andalus",
                               "Arial Rounded MT Bold"}) {
        const QFont f = ims::kit::font(QString::fromLatin1(family), 15);
        const QString used = QFontInfo(f).family();
        const qreal capital = ink_height(f, QLatin1Char('H'));
        qreal lowest = 2;
        qreal highest = 0;
        for (char digit = '0'; digit <= '9'; ++digit) {
            const qreal height = ink_height(f, QLatin1Char(digit)) / capital;
            QVERIFY2(height >= kLeast && height <= 1.1,
                     qPrintable(QStringLiteral("%1 (%2): %3 is %4 of a capital high")
                                    .arg(QString::fromLatin1(family), used)
                                    .arg(QLatin1Char(digit))
                                    .arg(height, 0, 'f', 2)));
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
        }
        qInfo("%s (%s): figures %.2f to %.2f of a capital high", family, qPrintable(used), lowest,
              highest);
        const QString glyphs = QStringLiteral("0O1Il");
        for (int i = 0; i < glyphs.size(); ++i)
            for (int j = i + 1; j < glyphs.size(); ++j)
                QVERIFY2(
                    drawn(f, glyphs[i]) != drawn(f, glyphs[j]),
                    qPrintable(QStringLiteral("%1 (%2) draws %3 as %4")
                                   .arg(QString::fromLatin1(family), used, glyphs[i], glyphs[j])));
    }
}

void FontsFitTest::login_window_texts_fit() {
    ShopFolder shop;
    Login_System* login = start_login_window(shop.shop());
    QPointer<QWidget> root = login->root;
    QVERIFY(check_window(root, "login") >= 6);
    delete root.data();
}

void FontsFitTest::billing_window_texts_fit() {
    ShopFolder shop;
    const std::string rice = shop.add_product("Basmati Rice", "1250.75", "100");
    Till till;
    QVERIFY(check_window(till.root, "billing") >= 25);
    // With a sale in the cart the amount labels and the cart title hold longer texts.
    till.sell(rice, QStringLiteral("12"));
    QVERIFY(check_window(till.root, "billing, one sale") >= 25);
}

void FontsFitTest::dashboard_texts_fit() {
    ShopFolder shop(ShopFolder::Pictures);
    QPointer<QWidget> owner = ims::kit::main_window(nullptr, "Login System", "#fafafa");
    QWidget* root = ims::kit::main_window(owner, QStringLiteral("Inventory Management System"),
                                          QStringLiteral("white"));
    new IMS(root, shop.shop());
    QVERIFY(check_window(root, "dashboard") >= 10);
    delete owner.data();
}

void FontsFitTest::screens_of_the_dashboard_texts_fit() {
    ShopFolder shop;
    QPointer<QWidget> owner = ims::kit::main_window(nullptr, "Login System", "#fafafa");
    QWidget* root = ims::kit::main_window(owner, QStringLiteral("Inventory Management System"),
                                          QStringLiteral("white"));
    IMS* d = new IMS(root, shop.shop());
    const struct {
        QPushButton* button;
        const char* name;
    } screens[] = {{d->btn_store, "store"},       {d->btn_employee, "employee"},
                   {d->btn_supplier, "supplier"}, {d->btn_category, "category"},
                   {d->btn_product, "product"},   {d->btn_sales, "sales"}};
    for (const auto& s : screens) {
        QSet<QWidget*> before;
        for (QWidget* w : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isWindow()) before.insert(w);
        QTest::mouseClick(s.button, Qt::LeftButton);
        for (QWidget* w : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isWindow() && !before.contains(w)) check_window(w, s.name);
    }
    delete owner.data();
}

QTEST_MAIN(FontsFitTest)
#include "test_fonts_fit.moc"
