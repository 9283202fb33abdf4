// Draws the six pictures that decorate the windows: a stylised cat and shop motif made of
// shapes and gradients only, so no font is needed. Run once; the results live in
// assets/images/. The program's icon is the title bar's cat head on the title bar's navy,
// drawn at each size the desktop asks for; the build draws it.
//
//   ims-draw-pictures OUTDIR          writes OUTDIR/catlogin.jpg, brelvane.png, menu_im.png,
//                                     cat.jpg, kitten.jpg, kitten2.jpg
//   ims-draw-pictures --icons OUTDIR  writes OUTDIR/{N}x{N}/apps/org.brelvane.ims.png for the
//                                     hicolor icon theme, N = 48, 64, 128, 256
//   ims-draw-pictures --prepared PICTURES OUTDIR
//                                     scales the pictures of the folder PICTURES as the windows
//                                     do, ahead (kit/picture.h), into OUTDIR; the build runs it

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "kit/picture.h"

namespace {

const QColor kNavy("#010C48");
const QColor kGinger("#E8893A");
const QColor kGingerDark("#B9601E");
const QColor kCream("#FBEBD3");
const QColor kGrey("#8A8F9E");
const QColor kGreyDark("#5B6070");

struct Cat {
    QColor fur = kGinger;
    QColor shade = kGingerDark;
    QColor eye = QColor("#7CC36A");
    bool stripes = true;
    bool eyes_closed = false;
};

// The head, centred on c with radius r: ears, face, muzzle, eyes, nose and whiskers.
void draw_head(QPainter& p, QPointF c, double r, const Cat& cat) {
    p.save();
    p.setPen(Qt::NoPen);

    // Ears first so the face covers their base.
    for (int side : {-1, 1}) {
        QPainterPath ear;
        ear.moveTo(c + QPointF(side * r * 0.95, -r * 0.25));
        ear.lineTo(c + QPointF(side * r * 0.80, -r * 1.25));
        ear.lineTo(c + QPointF(side * r * 0.15, -r * 0.80));
        ear.closeSubpath();
        p.setBrush(cat.fur);
        p.drawPath(ear);
        QPainterPath inner;
        inner.moveTo(c + QPointF(side * r * 0.78, -r * 0.40));
        inner.lineTo(c + QPointF(side * r * 0.74, -r * 1.02));
        inner.lineTo(c + QPointF(side * r * 0.32, -r * 0.75));
        inner.closeSubpath();
        p.setBrush(QColor("#F4A9A0"));
        p.drawPath(inner);
    }

    QRadialGradient face(c - QPointF(r * 0.3, r * 0.4), r * 1.6);
    face.setColorAt(0, cat.fur.lighter(118));
    face.setColorAt(1, cat.shade);
    p.setBrush(face);
    p.drawEllipse(c, r, r * 0.88);

    if (cat.stripes) {
        p.setBrush(cat.shade.darker(110));
        for (int i = -1; i <= 1; ++i) {
            QPainterPath s;
            const double x = c.x() + i * r * 0.22;
            s.moveTo(x - r * 0.07, c.y() - r * 0.86);
            s.lineTo(x + r * 0.07, c.y() - r * 0.86);
            s.lineTo(x, c.y() - r * 0.45);
            s.closeSubpath();
            p.drawPath(s);
        }
    }

    p.setBrush(kCream);
    p.drawEllipse(c + QPointF(-r * 0.22, r * 0.32), r * 0.30, r * 0.24);
    p.drawEllipse(c + QPointF(r * 0.22, r * 0.32), r * 0.30, r * 0.24);

    for (int side : {-1, 1}) {
        const QPointF e = c + QPointF(side * r * 0.40, -r * 0.08);
        if (cat.eyes_closed) {
            QPen pen(QColor("#3A2A20"), r * 0.06, Qt::SolidLine, Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(e.x() - r * 0.17, e.y() - r * 0.10, r * 0.34, r * 0.22), 200 * 16,
                      140 * 16);
            p.setPen(Qt::NoPen);
        } else {
            p.setBrush(Qt::white);
            p.drawEllipse(e, r * 0.20, r * 0.17);
            p.setBrush(cat.eye);
            p.drawEllipse(e, r * 0.14, r * 0.15);
            p.setBrush(QColor("#1B1B1B"));
            p.drawEllipse(e, r * 0.05, r * 0.13);
            p.setBrush(Qt::white);
            p.drawEllipse(e + QPointF(-r * 0.05, -r * 0.06), r * 0.035, r * 0.035);
        }
    }

    QPainterPath nose;
    nose.moveTo(c + QPointF(-r * 0.09, r * 0.14));
    nose.lineTo(c + QPointF(r * 0.09, r * 0.14));
    nose.lineTo(c + QPointF(0, r * 0.26));
    nose.closeSubpath();
    p.setBrush(QColor("#D9667A"));
    p.drawPath(nose);

    QPen whisker(QColor(255, 255, 255, 220), std::max(1.0, r * 0.025), Qt::SolidLine, Qt::RoundCap);
    p.setPen(whisker);
    for (int side : {-1, 1}) {
        for (int k = -1; k <= 1; ++k) {
            p.drawLine(c + QPointF(side * r * 0.35, r * (0.32 + k * 0.06)),
                       c + QPointF(side * r * 1.15, r * (0.25 + k * 0.16)));
        }
    }
    p.restore();
}

// A sitting cat whose body stands on `ground`, centred on x, head radius r.
void draw_sitting_cat(QPainter& p, double x, double ground, double r, const Cat& cat) {
    p.save();
    p.setPen(Qt::NoPen);

    // Tail curling round the front.
    QPainterPath tail;
    tail.moveTo(x + r * 0.9, ground - r * 0.2);
    tail.cubicTo(x + r * 2.2, ground - r * 0.3, x + r * 1.9, ground - r * 1.9, x + r * 1.5,
                 ground - r * 2.1);
    QPen tail_pen(cat.shade, r * 0.32, Qt::SolidLine, Qt::RoundCap);
    p.setPen(tail_pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tail);
    p.setPen(Qt::NoPen);

    QRadialGradient body(QPointF(x - r * 0.4, ground - r * 1.6), r * 2.4);
    body.setColorAt(0, cat.fur.lighter(112));
    body.setColorAt(1, cat.shade);
    p.setBrush(body);
    QPainterPath b;
    b.moveTo(x - r * 0.55, ground - r * 2.3);
    b.cubicTo(x - r * 1.5, ground - r * 1.6, x - r * 1.5, ground, x - r * 0.9, ground);
    b.lineTo(x + r * 0.9, ground);
    b.cubicTo(x + r * 1.5, ground, x + r * 1.5, ground - r * 1.6, x + r * 0.55, ground - r * 2.3);
    b.closeSubpath();
    p.drawPath(b);

    p.setBrush(kCream);
    p.drawEllipse(QPointF(x, ground - r * 1.15), r * 0.50, r * 0.95);
    p.drawEllipse(QPointF(x - r * 0.38, ground - r * 0.08), r * 0.30, r * 0.16);
    p.drawEllipse(QPointF(x + r * 0.38, ground - r * 0.08), r * 0.30, r * 0.16);

    if (cat.stripes) {
        QPen stripe(cat.shade.darker(115), r * 0.12, Qt::SolidLine, Qt::RoundCap);
        p.setPen(stripe);
        for (int i = 0; i < 3; ++i) {
            const double y = ground - r * (0.6 + i * 0.45);
            p.drawLine(QPointF(x - r * 1.22, y), QPointF(x - r * 0.85, y - r * 0.1));
            p.drawLine(QPointF(x + r * 1.22, y), QPointF(x + r * 0.85, y - r * 0.1));
        }
        p.setPen(Qt::NoPen);
    }
    p.restore();

    draw_head(p, QPointF(x, ground - r * 2.55), r, cat);
}

void sky(QPainter& p, const QRect& area, QColor top, QColor bottom) {
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(area, g);
}

// A striped shop awning along the top edge.
void awning(QPainter& p, int width, double height, int stripes) {
    p.save();
    p.setPen(Qt::NoPen);
    const double w = double(width) / stripes;
    for (int i = 0; i < stripes; ++i) {
        p.setBrush(i % 2 ? QColor("#FFFFFF") : QColor("#D8433B"));
        QPainterPath s;
        s.moveTo(i * w, 0);
        s.lineTo((i + 1) * w, 0);
        s.lineTo((i + 1) * w, height);
        s.arcTo(QRectF(i * w, height - w / 2, w, w), 0, -180);
        s.closeSubpath();
        p.drawPath(s);
    }
    p.restore();
}

void box(QPainter& p, QRectF r, QColor c) {
    p.save();
    p.setPen(QPen(c.darker(140), 2));
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, c.lighter(115));
    g.setColorAt(1, c.darker(110));
    p.setBrush(g);
    p.drawRect(r);
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.top() + r.height() / 3));
    p.restore();
}

void yarn(QPainter& p, QPointF c, double r, QColor col) {
    p.save();
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.3), r * 1.3);
    g.setColorAt(0, col.lighter(130));
    g.setColorAt(1, col.darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(col.darker(140), std::max(1.0, r * 0.06)));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        p.drawArc(QRectF(c.x() - r * (0.9 - i * 0.15), c.y() - r * 0.9, r * 1.8, r * 1.8),
                  (30 + i * 35) * 16, 120 * 16);
    }
    p.restore();
}

void floor_band(QPainter& p, const QRect& area, double y, QColor c) {
    QLinearGradient g(QPointF(0, y), QPointF(0, area.bottom()));
    g.setColorAt(0, c);
    g.setColorAt(1, c.darker(125));
    p.fillRect(QRectF(0, y, area.width(), area.bottom() - y + 1), g);
}

QImage canvas(int w, int h, bool transparent = false) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(transparent ? Qt::transparent : Qt::white);
    return img;
}

QImage draw_catlogin() {
    QImage img = canvas(480, 720);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, img.rect(), kNavy, QColor("#2A6F97"));
    // A few stars over the shop.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 180));
    const QPointF stars[] = {{60, 170}, {410, 150}, {300, 210}, {120, 260}, {380, 290}};
    for (const QPointF& s : stars) p.drawEllipse(s, 3, 3);
    awning(p, 480, 90, 8);
    floor_band(p, img.rect(), 560, QColor("#C99E6B"));
    box(p, QRectF(40, 470, 110, 90), QColor("#C58B4E"));
    box(p, QRectF(70, 400, 80, 70), QColor("#D9A366"));
    box(p, QRectF(340, 490, 100, 70), QColor("#C58B4E"));
    draw_sitting_cat(p, 245, 600, 72, Cat{});
    yarn(p, QPointF(395, 610), 30, QColor("#4F8FD6"));
    return img;
}

QImage draw_brelvane() {
    QImage img = canvas(48, 48, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Cat cat;
    cat.stripes = false;
    draw_head(p, QPointF(24, 28), 18, cat);
    return img;
}

QImage draw_menu() {
    QImage img = canvas(240, 144);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, img.rect(), QColor("#FFF4E0"), QColor("#F6C98B"));
    awning(p, 240, 22, 8);
    // A shelf with three goods beside the cat.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#8C5A2B"));
    p.drawRect(QRectF(120, 92, 110, 7));
    box(p, QRectF(128, 62, 26, 30), QColor("#5FA8D3"));
    box(p, QRectF(160, 56, 28, 36), QColor("#E76F51"));
    box(p, QRectF(194, 66, 28, 26), QColor("#8AB17D"));
    Cat cat;
    draw_head(p, QPointF(70, 86), 38, cat);
    return img;
}

QImage draw_cat() {
    QImage img = canvas(600, 400);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, img.rect(), QColor("#9AD1F5"), QColor("#E9F6FF"));
    p.setPen(Qt::NoPen);
    QRadialGradient sun(QPointF(500, 80), 60);
    sun.setColorAt(0, QColor("#FFF3B0"));
    sun.setColorAt(1, QColor(255, 225, 120, 0));
    p.setBrush(sun);
    p.drawEllipse(QPointF(500, 80), 60, 60);
    floor_band(p, img.rect(), 320, QColor("#7FB069"));
    draw_sitting_cat(p, 300, 350, 52, Cat{});
    return img;
}

QImage draw_kitten() {
    QImage img = canvas(640, 420);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, img.rect(), QColor("#FBE3E8"), QColor("#F7C5D0"));
    floor_band(p, img.rect(), 330, QColor("#B08968"));
    Cat kitten;
    kitten.fur = kGrey;
    kitten.shade = kGreyDark;
    kitten.eye = QColor("#F2C14E");
    draw_sitting_cat(p, 260, 370, 44, kitten);
    // The yarn has rolled away and left a thread behind.
    p.setPen(QPen(QColor("#C0392B"), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath thread;
    thread.moveTo(300, 355);
    thread.cubicTo(360, 400, 420, 320, 470, 362);
    p.drawPath(thread);
    yarn(p, QPointF(490, 360), 30, QColor("#E74C3C"));
    return img;
}

QImage draw_kitten2() {
    QImage img = canvas(580, 390);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, img.rect(), QColor("#E4F1E1"), QColor("#BFDCC0"));
    floor_band(p, img.rect(), 300, QColor("#9C7A55"));
    // A sleepy kitten peeking out of a parcel.
    Cat kitten;
    kitten.fur = QColor("#F3E6D3");
    kitten.shade = QColor("#C9B49A");
    kitten.stripes = false;
    kitten.eyes_closed = true;
    draw_head(p, QPointF(290, 205), 62, kitten);
    box(p, QRectF(170, 230, 240, 120), QColor("#C58B4E"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#E0B07A"));
    QPainterPath flap;
    flap.moveTo(170, 230);
    flap.lineTo(120, 200);
    flap.lineTo(150, 262);
    flap.lineTo(170, 262);
    flap.closeSubpath();
    p.drawPath(flap);
    QPainterPath flap2;
    flap2.moveTo(410, 230);
    flap2.lineTo(460, 200);
    flap2.lineTo(430, 262);
    flap2.lineTo(410, 262);
    flap2.closeSubpath();
    p.drawPath(flap2);
    yarn(p, QPointF(480, 320), 24, QColor("#6C5CE7"));
    return img;
}

// The title bar's picture (brelvane.png) on a rounded square of the title bar's colour.
QImage draw_icon(int size) {
    QImage img = canvas(size, size, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(Qt::NoPen);
    QLinearGradient back(QPointF(0, 0), QPointF(0, s));
    back.setColorAt(0, kNavy.lighter(190));
    back.setColorAt(1, kNavy);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.18, s * 0.18);
    Cat cat;
    cat.stripes = false;
    draw_head(p, QPointF(s * 0.5, s * 0.57), s * 0.33, cat);
    return img;
}

bool save(const QImage& img, const QString& path, const char* format) {
    // JPEG has no alpha; the JPEG canvases are opaque, so dropping the channel changes nothing.
    QImage out = img;
    if (qstrcmp(format, "JPG") == 0) out = img.convertToFormat(QImage::Format_RGB32);
    if (!out.save(path, format, qstrcmp(format, "JPG") == 0 ? 85 : -1)) {
        std::fprintf(stderr, "ims-draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int draw_icons(const QString& out) {
    bool ok = true;
    for (const int size : {48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "ims-draw-pictures: cannot create %s\n", qPrintable(dir));
            return 1;
        }
        ok &= save(draw_icon(size), dir + QStringLiteral("/org.brelvane.ims.png"), "PNG");
    }
    return ok ? 0 : 1;
}

// Each scaling of kPreparedScalings, read and scaled as the windows' own picture() would.
int prepare(const QString& pictures, const QString& out) {
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "ims-draw-pictures: cannot create %s\n", qPrintable(out));
        return 1;
    }
    for (const ims::kit::Scaling& s : ims::kit::kPreparedScalings) {
        const QString file = QString::fromLatin1(s.file);
        const QString path = QDir(pictures).filePath(file);
        QFile in(path);
        const QImage image(path);
        if (!in.open(QIODevice::ReadOnly) || image.isNull()) {
            std::fprintf(stderr, "ims-draw-pictures: cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QSize size(s.width, s.height);
        QFile prepared(QDir(out).filePath(ims::kit::prepared_name(file, size, s.filter)));
        const QByteArray bytes = ims::kit::prepared_file(
            in.readAll(), ims::kit::scale_exact(image, size, s.filter), s.filter);
        if (!prepared.open(QIODevice::WriteOnly) || prepared.write(bytes) != bytes.size() ||
            !prepared.flush()) {
            std::fprintf(stderr, "ims-draw-pictures: cannot write %s\n",
                         qPrintable(prepared.fileName()));
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    const bool icons = argc == 3 && qstrcmp(argv[1], "--icons") == 0;
    const bool prepared = argc == 4 && qstrcmp(argv[1], "--prepared") == 0;
    if (argc != 2 && !icons && !prepared) {
        std::fprintf(stderr,
                     "usage: ims-draw-pictures OUTDIR\n       ims-draw-pictures --icons OUTDIR\n"
                     "       ims-draw-pictures --prepared PICTURES OUTDIR\n");
        return 2;
    }
    // No window is ever shown; the offscreen platform lets this run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (icons) return draw_icons(QString::fromLocal8Bit(argv[2]));
    if (prepared) {
        try {
            return prepare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ims-draw-pictures: %s\n", e.what());
            return 1;
        }
    }

    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "ims-draw-pictures: cannot create %s\n", argv[1]);
        return 1;
    }
    const QDir dir(out);
    bool ok = true;
    ok &= save(draw_catlogin(), dir.filePath("catlogin.jpg"), "JPG");
    ok &= save(draw_brelvane(), dir.filePath("brelvane.png"), "PNG");
    ok &= save(draw_menu(), dir.filePath("menu_im.png"), "PNG");
    ok &= save(draw_cat(), dir.filePath("cat.jpg"), "JPG");
    ok &= save(draw_kitten(), dir.filePath("kitten.jpg"), "JPG");
    ok &= save(draw_kitten2(), dir.filePath("kitten2.jpg"), "JPG");
    return ok ? 0 : 1;
}
