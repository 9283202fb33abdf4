// The login window's picture: catlogin.jpg scaled to 400 x 600 with the bicubic filter by the
// kit's two-pass scaler against pixman's separable convolution of the same filter; and the
// picture as the login window takes it (the scaling prepared at build time, read after the
// picture's file is found to be the one it was made from) against decoding the JPEG alone.
// Start-up as a whole, from a fresh process until the login window is painted, is measured in
// bench_windows.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

#include "bench/fixture.h"
#include "kit/picture.h"

using namespace ims::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString path = QString::fromUtf8(IMS_ASSETS) + QStringLiteral("/catlogin.jpg");
    const QImage source(path);
    // picture() reads images/ in the working directory, as the program does in its shop.
    QTemporaryDir shop;
    if (!shop.isValid() || !QDir(shop.path()).mkdir(QStringLiteral("images")) ||
        !QFile::copy(path, shop.filePath(QStringLiteral("images/catlogin.jpg"))) ||
        !QDir::setCurrent(shop.path())) {
        std::fprintf(stderr, "bench_startup: cannot make a folder for the picture\n");
        return 1;
    }
    add_pair(
        "login picture, scaled 400 x 600 bicubic (floor: pixman)", "1",
        [source] {
            benchmark::DoNotOptimize(
                ims::kit::scale_exact(source, QSize(400, 600), ims::kit::Filter::Bicubic));
        },
        [source] {
            benchmark::DoNotOptimize(ims::kit::scale_exact_by_pixman(source, QSize(400, 600),
                                                                     ims::kit::Filter::Bicubic));
        });
    add_pair(
        "login picture as the window takes it (floor: decoding the JPEG alone)", "1",
        [] {
            benchmark::DoNotOptimize(ims::kit::picture(QStringLiteral("catlogin.jpg"),
                                                       QSize(400, 600), ims::kit::Filter::Bicubic));
        },
        [] { benchmark::DoNotOptimize(QImage(QStringLiteral("images/catlogin.jpg"))); });
    return run_all(argc, argv);
}
