// Exact-size scaling: the bicubic filter is Keys' cubic (a = -0.5), which passes through the
// source pixels.
#include <QImage>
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

QTEST_MAIN(PictureTest)
#include "test_picture.moc"
