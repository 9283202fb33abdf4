// Exact-size scaling: the bicubic filter is Keys' cubic (a = -0.5), which passes through the
// source pixels.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "kit/picture.h"

using ims::kit::Filter;
using ims::kit::scale_exact;

namespace {

// A black picture of size x size with one white pixel in the middle.
QImage one_white_pixel(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(size / 2, size / 2, qRgb(255, 255, 255));
    return image;
}

int brightest(const QImage& image) {
    int peak = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) peak = std::max(peak, qRed(image.pixel(x, y)));
    return peak;
}

}  // namespace

class PictureTest : public QObject {
    Q_OBJECT
private slots:
    void bicubic_passes_through_the_source_pixels();
    void bicubic_keeps_flat_areas_when_reducing();
    void two_passes_match_pixman_within_one_level();
    void prepared_pictures_are_the_run_time_scaling();
    void a_prepared_picture_is_taken_for_its_own_source_only();
    void a_changed_picture_is_scaled_as_it_is_read();
};

void PictureTest::bicubic_passes_through_the_source_pixels() {
    // Five times larger: every fifth destination pixel has its centre on a source pixel's
    // centre, and there it shows that pixel exactly: the white one white, the black ones black.
    const QImage five = scale_exact(one_white_pixel(5), QSize(25, 25), Filter::Bicubic);
    for (int y = 2; y < 25; y += 5) {
        for (int x = 2; x < 25; x += 5) {
            const int expected = x == 12 && y == 12 ? 255 : 0;
            QCOMPARE(qRed(five.pixel(x, y)), expected);
            QCOMPARE(qGreen(five.pixel(x, y)), expected);
            QCOMPARE(qBlue(five.pixel(x, y)), expected);
        }
    }
    QCOMPARE(brightest(five), 255);

    // Ten times larger: no destination centre falls on the white pixel's centre; the nearest
    // lie 0.05 of a source pixel away in x and y, where Keys' cubic is 0.994, so the peak is
    // 255 x 0.994^2 = 252. A Mitchell-Netravali cubic peaks at 201 here.
    const QImage ten = scale_exact(one_white_pixel(5), QSize(50, 50), Filter::Bicubic);
    const int peak = brightest(ten);
    QVERIFY2(peak >= 251 && peak <= 253, qPrintable(QString::number(peak)));
    QCOMPARE(qRed(ten.pixel(24, 24)), peak);
    QCOMPARE(qRed(ten.pixel(25, 25)), peak);
    // Symmetric about the white pixel, and black far from it
    // (within one level: the scale 1/10 is not exact in pixman's fixed point).
    for (int i = 0; i < 50; ++i) {
        QVERIFY(qAbs(qRed(ten.pixel(i, 24)) - qRed(ten.pixel(49 - i, 24))) <= 1);
        QVERIFY(qAbs(qRed(ten.pixel(24, i)) - qRed(ten.pixel(24, 49 - i))) <= 1);
    }
    QCOMPARE(qRed(ten.pixel(0, 0)), 0);
    QCOMPARE(qRed(ten.pixel(5, 24)), 0);
}

void PictureTest::bicubic_keeps_flat_areas_when_reducing() {
    // The taps of every phase sum to one, at any scale: a flat picture stays flat.
    QImage grey(480, 720, QImage::Format_RGB32);
    grey.fill(QColor(128, 64, 200));
    for (const QSize size : {QSize(400, 600), QSize(100, 700), QSize(60, 90), QSize(479, 721)}) {
        const QImage scaled = scale_exact(grey, size, Filter::Bicubic);
        QCOMPARE(scaled.size(), size);
        for (int y = 0; y < size.height(); y += std::max(1, size.height() / 9))
            for (int x = 0; x < size.width(); x += std::max(1, size.width() / 9))
                QVERIFY2(scaled.pixel(x, y) == qRgb(128, 64, 200),
                         qPrintable(QStringLiteral("%1 x %2 at (%3, %4): %5")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(x)
                                        .arg(y)
                                        .arg(scaled.pixelColor(x, y).name())));
    }
}

void PictureTest::two_passes_match_pixman_within_one_level() {
    // A picture with every kind of detail: noise in each channel, translucent and clear parts.
    QImage noisy(97, 61, QImage::Format_ARGB32);
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0xff);
    };
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgba(next(), next(), next(), x < 30 ? 255 : next()));
    struct Case {
        QImage source;
        QSize size;
        Filter filter;
    };
    const QString assets = QStringLiteral(IMS_TEST_ASSETS "/");
    const Case cases[] = {
        // The windows' own pictures at their own sizes.
        {QImage(assets + "catlogin.jpg"), QSize(400, 600), Filter::Bicubic},
        {QImage(assets + "menu_im.png"), QSize(200, 120), Filter::Lanczos},
        {QImage(assets + "cat.jpg"), QSize(300, 200), Filter::Lanczos},
        {QImage(assets + "kitten.jpg"), QSize(300, 200), Filter::Lanczos},
        {QImage(assets + "kitten2.jpg"), QSize(300, 200), Filter::Lanczos},
        {QImage(assets + "kitten.jpg"), QSize(450, 300), Filter::Lanczos},
        // Enlarging, reducing, both at once, and the same size.
        {noisy, QSize(400, 250), Filter::Bicubic},
        {noisy, QSize(400, 250), Filter::Lanczos},
        {noisy, QSize(20, 13), Filter::Bicubic},
        {noisy, QSize(20, 13), Filter::Lanczos},
        {noisy, QSize(300, 17), Filter::Bicubic},
        {noisy, QSize(13, 140), Filter::Lanczos},
        {noisy, noisy.size(), Filter::Bicubic},
        {one_white_pixel(5), QSize(50, 50), Filter::Bicubic},
    };
    for (const Case& c : cases) {
        QVERIFY(!c.source.isNull());
        const QImage ours = scale_exact(c.source, c.size, c.filter);
        const QImage theirs = ims::kit::scale_exact_by_pixman(c.source, c.size, c.filter);
        QCOMPARE(ours.size(), c.size);
        QCOMPARE(ours.format(), theirs.format());
        int worst = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                worst = std::max({worst, qAbs(qAlpha(a) - qAlpha(b)), qAbs(qRed(a) - qRed(b)),
                                  qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
            }
        }
        qInfo("%d x %d to %d x %d: at most %d level(s) apart", c.source.width(), c.source.height(),
              c.size.width(), c.size.height(), worst);
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 x %2 to %3 x %4: %5 levels apart")
                                            .arg(c.source.width())
                                            .arg(c.source.height())
                                            .arg(c.size.width())
                                            .arg(c.size.height())
                                            .arg(worst)));
    }
}

namespace {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The prepared file of a scaling, in the first folder that holds one; empty when none does.
QString prepared_path(const QString& file, QSize size, Filter filter) {
    for (const QString& dir : ims::kit::prepared_dirs()) {
        const QString path = dir + '/' + ims::kit::prepared_name(file, size, filter);
        if (QFile::exists(path)) return path;
    }
    return {};
}

}  // namespace

void PictureTest::prepared_pictures_are_the_run_time_scaling() {
    // The build made a prepared file for every scaling the windows ask for, and each holds,
    // byte for byte, what scaling its picture as it is read makes.
    for (const ims::kit::Scaling& s : ims::kit::kPreparedScalings) {
        const QString file = QString::fromLatin1(s.file);
        const QSize size(s.width, s.height);
        const QString path = prepared_path(file, size, s.filter);
        QVERIFY2(!path.isEmpty(), qPrintable(ims::kit::prepared_name(file, size, s.filter)));
        const QString source_path = QStringLiteral(IMS_TEST_ASSETS "/") + file;
        const QByteArray source = file_bytes(source_path);
        const QImage scaled = scale_exact(QImage(source_path), size, s.filter);
        QVERIFY(file_bytes(path) == ims::kit::prepared_file(source, scaled, s.filter));
        // The windows' pictures are opaque: read as the RGB32 pixels a pixmap makes of them.
        const QImage prepared = ims::kit::read_prepared(path, source, size, s.filter);
        QCOMPARE(prepared.format(), QImage::Format_RGB32);
        QVERIFY(prepared.convertToFormat(scaled.format()) == scaled);
    }
}

void PictureTest::a_prepared_picture_is_taken_for_its_own_source_only() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray source = file_bytes(QStringLiteral(IMS_TEST_ASSETS "/cat.jpg"));
    QVERIFY(!source.isEmpty());
    // Pixels that no scaling of cat.jpg makes, so that taking them shows.
    QImage marked(30, 20, QImage::Format_ARGB32_Premultiplied);
    marked.fill(qRgb(1, 2, 3));
    const QString path = dir.filePath(QStringLiteral("cat.jpg.30x20.lanczos"));
    const auto write = [&path](const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    marked.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const QByteArray prepared = ims::kit::prepared_file(source, marked, Filter::Lanczos);
    QVERIFY(write(prepared));
    QVERIFY(ims::kit::read_prepared(path, source, QSize(30, 20), Filter::Lanczos) == marked);

    QByteArray changed = source;
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
    const struct {
        const char* what;
        QByteArray source;
        QSize size;
        Filter filter;
    } refused[] = {
        {"another picture's bytes", changed, QSize(30, 20), Filter::Lanczos},
        {"the picture cut short", source.left(source.size() - 1), QSize(30, 20), Filter::Lanczos},
        {"another filter", source, QSize(30, 20), Filter::Bicubic},
        {"another size", source, QSize(20, 30), Filter::Lanczos},
    };
    for (const auto& r : refused)
        QVERIFY2(ims::kit::read_prepared(path, r.source, r.size, r.filter).isNull(), r.what);

    // A file cut short, one grown, one of another scaler's version, none at all.
    QVERIFY(write(prepared.left(prepared.size() - 1)));
    QVERIFY(ims::kit::read_prepared(path, source, QSize(30, 20), Filter::Lanczos).isNull());
    QVERIFY(write(prepared + "x"));
    QVERIFY(ims::kit::read_prepared(path, source, QSize(30, 20), Filter::Lanczos).isNull());
    QByteArray other_version = prepared;
    other_version[6] = '0';
    QVERIFY(write(other_version));
    QVERIFY(ims::kit::read_prepared(path, source, QSize(30, 20), Filter::Lanczos).isNull());
    QVERIFY(QFile::remove(path));
    QVERIFY(ims::kit::read_prepared(path, source, QSize(30, 20), Filter::Lanczos).isNull());
}

void PictureTest::a_changed_picture_is_scaled_as_it_is_read() {
    // A shop whose catlogin.jpg is another picture shows that picture, scaled as it is read;
    // with the installed one, the same pixels as scaling it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("images")));
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString assets = QStringLiteral(IMS_TEST_ASSETS "/");
    const QSize size(400, 600);
    for (const char* picture : {"catlogin.jpg", "kitten2.jpg"}) {
        QFile::remove(QStringLiteral("images/catlogin.jpg"));
        QVERIFY(QFile::copy(assets + picture, QStringLiteral("images/catlogin.jpg")));
        const QImage shown =
            ims::kit::picture(QStringLiteral("catlogin.jpg"), size, Filter::Bicubic).toImage();
        const QImage expected = scale_exact(QImage(assets + picture), size, Filter::Bicubic);
        QVERIFY2(shown.convertToFormat(expected.format()) == expected, picture);
    }
    QVERIFY(QDir::setCurrent(old));
}

QTEST_MAIN(PictureTest)
#include "test_picture.moc"
