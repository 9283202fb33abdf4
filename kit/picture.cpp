#include "kit/picture.h"

#include <pixman.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ims::kit {

namespace {

struct ImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageDeleter>;

// Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom), what picture tools mean by
// "bicubic": it is 1 at 0 and 0 at every other whole number, so it passes through the source
// pixels. (pixman's own CUBIC is Mitchell-Netravali, which blurs: it never reaches 1.)
double catmull_rom(double x) {
    x = std::fabs(x);
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// Phases per source pixel of the cubic taps: 256, so that a destination pixel whose centre
// falls on a source pixel's centre takes that pixel's value.
constexpr int kCubicPhaseBits = 8;
constexpr int kLanczosPhaseBits = 4;

// The taps of one axis for pixman's separable convolution. The filter reads, for a sample at
// source position X (pixel centres at n + 0.5), `width` pixels from floor(X - (width - 1) / 2)
// on, with the taps of the phase that the fractional part of X falls in; each phase's taps are
// made for the middle of the phase. Enlarging, the kernel reconstructs between pixels;
// reducing, it is widened by the scale to low-pass over the destination pixel's footprint.
// Each phase's taps sum to exactly 1.0 in 16.16 fixed point.
int cubic_width(double scale) {
    return scale > 1.0 ? static_cast<int>(std::ceil(4.0 * scale)) : 4;
}

void cubic_taps(double scale, pixman_fixed_t* out) {
    const int width = cubic_width(scale);
    const int phases = 1 << kCubicPhaseBits;
    const double stretch = scale > 1.0 ? scale : 1.0;
    std::vector<double> w(static_cast<std::size_t>(width));
    for (int phase = 0; phase < phases; ++phase) {
        const double frac = (phase + 0.5) / phases;
        const int first = static_cast<int>(std::ceil(frac - width / 2.0 - 0.5));
        double total = 0;
        for (int i = 0; i < width; ++i) {
            w[std::size_t(i)] = catmull_rom((first + i + 0.5 - frac) / stretch);
            total += w[std::size_t(i)];
        }
        // Rounded with the error carried on, so the taps keep their sum.
        pixman_fixed_t sum = 0;
        double carried = 0;
        for (int i = 0; i < width; ++i) {
            const double v = w[std::size_t(i)] / total * 65536.0 + carried;
            const auto tap = static_cast<pixman_fixed_t>(std::floor(v + 0.5));
            carried = v - tap;
            out[i] = tap;
            sum += tap;
        }
        out[0] += pixman_fixed_1 - sum;
        out += width;
    }
}

// The separable-convolution parameters for scaling by sx, sy (source pixels per destination
// pixel): widths, phase bits, then the x taps and the y taps. malloc'ed, as pixman's are.
pixman_fixed_t* convolution(Filter filter, double sx, double sy, int* n_params) {
    if (filter == Filter::Bicubic) {
        const int wx = cubic_width(sx), wy = cubic_width(sy);
        const int phases = 1 << kCubicPhaseBits;
        *n_params = 4 + phases * (wx + wy);
        auto* p = static_cast<pixman_fixed_t*>(
            std::malloc(sizeof(pixman_fixed_t) * static_cast<std::size_t>(*n_params)));
        if (!p) return nullptr;
        p[0] = pixman_int_to_fixed(wx);
        p[1] = pixman_int_to_fixed(wy);
        p[2] = pixman_int_to_fixed(kCubicPhaseBits);
        p[3] = pixman_int_to_fixed(kCubicPhaseBits);
        cubic_taps(sx, p + 4);
        cubic_taps(sy, p + 4 + phases * wx);
        return p;
    }
    // Lanczos3 as pixman makes it. Enlarging: the kernel reconstructs between source pixels.
    // Reducing: it samples (low-pass) over the destination footprint.
    auto pick = [](double scale, pixman_kernel_t& reconstruct, pixman_kernel_t& sample) {
        if (scale < 1.0) {
            reconstruct = PIXMAN_KERNEL_LANCZOS3;
            sample = PIXMAN_KERNEL_IMPULSE;
        } else {
            reconstruct = PIXMAN_KERNEL_IMPULSE;
            sample = PIXMAN_KERNEL_LANCZOS3;
        }
    };
    pixman_kernel_t rx, kx, ry, ky;
    pick(sx, rx, kx);
    pick(sy, ry, ky);
    return pixman_filter_create_separable_convolution(n_params, pixman_double_to_fixed(sx),
                                                      pixman_double_to_fixed(sy), rx, ry, kx, ky,
                                                      kLanczosPhaseBits, kLanczosPhaseBits);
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

    int n_params = 0;
    std::unique_ptr<pixman_fixed_t, decltype(&free)> params(convolution(filter, sx, sy, &n_params),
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
