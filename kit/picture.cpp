#include "kit/picture.h"

#include <pixman.h>

#include <QFile>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ims::kit {

namespace {

struct ImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageDeleter>;

pixman_kernel_t kernel(Filter filter) {
    return filter == Filter::Lanczos ? PIXMAN_KERNEL_LANCZOS3 : PIXMAN_KERNEL_CUBIC;
}

}  // namespace

QImage scale_exact(const QImage& source, QSize size, Filter filter) {
    if (source.isNull() || size.isEmpty())
        throw std::runtime_error("cannot scale an empty picture");
    QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage dst(size, QImage::Format_ARGB32_Premultiplied);
    dst.fill(Qt::transparent);

    PixmanImage in(pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width(), src.height(),
                                            reinterpret_cast<uint32_t*>(src.bits()),
                                            static_cast<int>(src.bytesPerLine())));
    PixmanImage out(pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width(), dst.height(),
                                             reinterpret_cast<uint32_t*>(dst.bits()),
                                             static_cast<int>(dst.bytesPerLine())));
    if (!in || !out) throw std::runtime_error("out of memory while scaling a picture");

    const double sx = double(src.width()) / size.width();
    const double sy = double(src.height()) / size.height();
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(in.get(), &transform);

    // Enlarging: the kernel reconstructs between source pixels. Reducing: it samples (low-pass)
    // over the destination footprint.
    auto pick = [&](double scale, pixman_kernel_t& reconstruct, pixman_kernel_t& sample) {
        if (scale < 1.0) {
            reconstruct = kernel(filter);
            sample = PIXMAN_KERNEL_IMPULSE;
        } else {
            reconstruct = PIXMAN_KERNEL_IMPULSE;
            sample = kernel(filter);
        }
    };
    pixman_kernel_t rx, sx_k, ry, sy_k;
    pick(sx, rx, sx_k);
    pick(sy, ry, sy_k);
    int n_params = 0;
    std::unique_ptr<pixman_fixed_t, decltype(&free)> params(
        pixman_filter_create_separable_convolution(&n_params, pixman_double_to_fixed(sx),
                                                   pixman_double_to_fixed(sy), rx, ry, sx_k, sy_k,
                                                   4, 4),
        &free);
    if (!params) throw std::runtime_error("out of memory while scaling a picture");
    pixman_image_set_filter(in.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.get(), n_params);
    pixman_image_set_repeat(in.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, in.get(), nullptr, out.get(), 0, 0, 0, 0, 0, 0,
                             dst.width(), dst.height());

    // Lanczos and cubic lobes can overshoot; a premultiplied colour never exceeds its alpha.
    for (int y = 0; y < dst.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = 0; x < dst.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            line[x] = qRgba(std::min(qRed(p), a), std::min(qGreen(p), a), std::min(qBlue(p), a), a);
        }
    }
    return dst;
}

namespace {

QImage read(const QString& file) {
    const QString path = QStringLiteral("images/") + file;
    QImage image(path);
    if (image.isNull()) {
        throw std::runtime_error(
            (QFile::exists(path) ? "cannot read the picture " : "missing picture ") +
            path.toStdString());
    }
    return image;
}

}  // namespace

QPixmap picture(const QString& file) {
    return QPixmap::fromImage(read(file));
}

QPixmap picture(const QString& file, QSize size, Filter filter) {
    return QPixmap::fromImage(scale_exact(read(file), size, filter));
}

}  // namespace ims::kit
