// The login window's picture, most of what start-up builds: catlogin.jpg read, and scaled to
// 400 x 600 with the bicubic filter by the kit's two-pass scaler against pixman's separable
// convolution of the same filter. Start-up as a whole, from a fresh process until the login
// window is painted, is measured in bench_windows.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "bench/fixture.h"
#include "kit/picture.h"

using namespace ims::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString path = QString::fromUtf8(IMS_ASSETS) + QStringLiteral("/catlogin.jpg");
    const QImage source(path);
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
    return run_all(argc, argv);
}
