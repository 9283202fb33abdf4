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

QTEST_MAIN(PictureTest)
#include "test_picture.moc"
