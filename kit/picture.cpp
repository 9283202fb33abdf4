#include "kit/picture.h"

#include <fcntl.h>
#include <pixman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

// The build names where the prepared pictures are installed and where it makes them; a build
// that names neither scales every picture as it is read.
#ifndef IMS_INSTALLED_PREPARED
#define IMS_INSTALLED_PREPARED ""
#endif
#ifndef IMS_BUILD_PREPARED
#define IMS_BUILD_PREPARED ""
#endif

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

// The convolution of one axis, as pixman's separable filter applies it: for destination
// pixel d, `width` source pixels from first[d] on (clamped to the picture: the edges are
// padded), weighted by the taps of the phase its source position falls in.
struct Axis {
    int width = 0;
    std::vector<int> first;
    std::vector<float> taps;  // width per destination pixel
};

Axis axis(const pixman_fixed_t* table, int width, int phase_bits, pixman_fixed_t scale, int count) {
    Axis a;
    a.width = width;
    a.first.resize(std::size_t(count));
    a.taps.resize(std::size_t(count) * std::size_t(width));
    const int shift = 16 - phase_bits;
    const pixman_fixed_t offset = ((width << 16) - pixman_fixed_1) >> 1;
    // The centre of destination pixel 0 in source coordinates, then one scale step per pixel,
    // in the same fixed point as pixman's transform.
    pixman_fixed_t x = static_cast<pixman_fixed_t>((std::int64_t(scale) * 0x8000 + 0x8000) >> 16);
    for (int d = 0; d < count; ++d, x += scale) {
        const pixman_fixed_t mid = ((x >> shift) << shift) + ((1 << shift) >> 1);
        a.first[std::size_t(d)] = pixman_fixed_to_int(mid - pixman_fixed_e - offset);
        const pixman_fixed_t* taps = table + ((mid & 0xffff) >> shift) * width;
        for (int i = 0; i < width; ++i)
            a.taps[std::size_t(d) * std::size_t(width) + std::size_t(i)] =
                float(taps[i]) / float(pixman_fixed_1);
    }
    return a;
}

struct Params {
    std::unique_ptr<pixman_fixed_t, decltype(&free)> p{nullptr, &free};
    int count = 0;
    pixman_fixed_t sx = 0, sy = 0;
};

Params params_for(QSize from, QSize to, Filter filter) {
    Params p;
    const double sx = double(from.width()) / to.width();
    const double sy = double(from.height()) / to.height();
    p.sx = pixman_double_to_fixed(sx);
    p.sy = pixman_double_to_fixed(sy);
    p.p.reset(convolution(filter, sx, sy, &p.count));
    if (!p.p) throw std::runtime_error("out of memory while scaling a picture");
    return p;
}

// As scale_exact does it for each pixel.
void clamp_to_alpha(QImage& dst) {
    for (int y = 0; y < dst.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = 0; x < dst.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            line[x] = qRgba(std::min(qRed(p), a), std::min(qGreen(p), a), std::min(qBlue(p), a), a);
        }
    }
}

}  // namespace

QImage scale_exact(const QImage& source, QSize size, Filter filter) {
    if (source.isNull() || size.isEmpty())
        throw std::runtime_error("cannot scale an empty picture");
    // RGB32 is read as it is: its pixels are premultiplied pixels with an opaque alpha.
    const QImage src = source.format() == QImage::Format_RGB32 ||
                               source.format() == QImage::Format_ARGB32_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const Params params = params_for(src.size(), size, filter);
    const pixman_fixed_t* p = params.p.get();
    const int wx = pixman_fixed_to_int(p[0]), wy = pixman_fixed_to_int(p[1]);
    const int bx = pixman_fixed_to_int(p[2]), by = pixman_fixed_to_int(p[3]);
    const Axis ax = axis(p + 4, wx, bx, params.sx, size.width());
    const Axis ay = axis(p + 4 + (1 << bx) * wx, wy, by, params.sy, size.height());

    // Two passes instead of pixman's one of width x height taps per pixel: across each source
    // row, then down each column of those sums. Sums are kept in floats, four channels side
    // by side, which the compiler turns into vector arithmetic. The rows of the first pass
    // are kept in a ring as long as the second still needs them; its window only moves down.
    const int sw = src.width(), sh = src.height(), dw = size.width(), dh = size.height();
    const std::size_t stride = std::size_t(dw) * 4;
    std::vector<float> ring(std::size_t(wy) * stride);
    std::vector<int> held(std::size_t(wy), -1);
    // A source row as floats, padded with copies of its edge pixels as far as any tap reaches.
    int pad = 0;
    for (int d = 0; d < dw; ++d)
        pad = std::max({pad, -ax.first[std::size_t(d)], ax.first[std::size_t(d)] + wx - sw});
    std::vector<float> source_row((std::size_t(sw) + 2 * std::size_t(pad)) * 4);
    const auto across = [&](int y) -> const float* {
        y = std::clamp(y, 0, sh - 1);
        const std::size_t slot = std::size_t(y % wy);
        float* out = ring.data() + slot * stride;
        if (held[slot] == y) return out;
        held[slot] = y;
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = -pad; x < sw + pad; ++x) {
            const QRgb px = row[std::clamp(x, 0, sw - 1)];
            float* c = source_row.data() + std::size_t(x + pad) * 4;
            c[0] = float(qAlpha(px));
            c[1] = float(qRed(px));
            c[2] = float(qGreen(px));
            c[3] = float(qBlue(px));
        }
        for (int d = 0; d < dw; ++d) {
            float sum[4] = {0, 0, 0, 0};
            const float* t = ax.taps.data() + std::size_t(d) * std::size_t(wx);
            const float* c = source_row.data() + std::size_t(ax.first[std::size_t(d)] + pad) * 4;
            for (int i = 0; i < wx; ++i, c += 4)
                for (int k = 0; k < 4; ++k) sum[k] += c[k] * t[i];
            for (int k = 0; k < 4; ++k) out[std::size_t(d) * 4 + std::size_t(k)] = sum[k];
        }
        return out;
    };

    QImage dst(size, QImage::Format_ARGB32_Premultiplied);
    // Rounded to the nearest level; a negative sum truncates to 0 or below, then clamps to 0.
    const auto level = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
    std::vector<float> sums(stride);
    for (int d = 0; d < dh; ++d) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const float* t = ay.taps.data() + std::size_t(d) * std::size_t(wy);
        for (int i = 0, y = ay.first[std::size_t(d)]; i < wy; ++i, ++y) {
            if (t[i] == 0.0f) continue;
            const float* in = across(y);
            const float f = t[i];
            for (std::size_t k = 0; k < stride; ++k) sums[k] += in[k] * f;
        }
        // Lanczos and cubic lobes can overshoot; a premultiplied colour never exceeds its alpha.
        auto* line = reinterpret_cast<QRgb*>(dst.scanLine(d));
        for (int x = 0; x < dw; ++x) {
            const float* v = sums.data() + std::size_t(x) * 4;
            const int alpha = level(v[0]);
            line[x] = qRgba(std::min(level(v[1]), alpha), std::min(level(v[2]), alpha),
                            std::min(level(v[3]), alpha), alpha);
        }
    }
    return dst;
}

QImage scale_exact_by_pixman(const QImage& source, QSize size, Filter filter) {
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
    const Params params = params_for(src.size(), size, filter);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, params.sx, params.sy);
    pixman_image_set_transform(in.get(), &transform);
    pixman_image_set_filter(in.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.p.get(),
                            params.count);
    pixman_image_set_repeat(in.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, in.get(), nullptr, out.get(), 0, 0, 0, 0, 0, 0,
                             dst.width(), dst.height());
    clamp_to_alpha(dst);
    return dst;
}

namespace {

// The first bytes of a prepared file. The digit is that of the scaler: it changes whenever
// scale_exact's pixels would, so that files prepared by another version are not taken.
constexpr char kPreparedMagic[8] = {'I', 'M', 'S', 'P', 'I', 'X', '1', '\n'};
constexpr auto kSourceHash = QCryptographicHash::Blake2b_256;
constexpr qsizetype kHashBytes = 32;
// Magic, width, height, filter, then the source's hash: what must match. Then whether every
// pixel is opaque (1) or not (0), and the pixels, rows packed, in the machine's byte order.
constexpr qsizetype kHeaderBytes = sizeof kPreparedMagic + 3 * 4 + kHashBytes;
constexpr qsizetype kOpaqueBytes = 4;

QByteArray prepared_header(const QByteArray& source, QSize size, Filter filter) {
    QByteArray header(kPreparedMagic, sizeof kPreparedMagic);
    for (const std::uint32_t v : {std::uint32_t(size.width()), std::uint32_t(size.height()),
                                  std::uint32_t(filter == Filter::Bicubic ? 1 : 0)})
        header.append(reinterpret_cast<const char*>(&v), sizeof v);
    header.append(QCryptographicHash::hash(source, kSourceHash));
    return header;
}

QString images_path(const QString& file) {
    return QStringLiteral("images/") + file;
}

[[noreturn]] void cannot_read(const QString& path) {
    throw std::runtime_error(
        (QFile::exists(path) ? "cannot read the picture " : "missing picture ") +
        path.toStdString());
}

// A picture is read only from a regular file of a sane size, and never waits: a link to a
// device or a FIFO in images/ must not fill the memory or hold the window before it shows.
constexpr qint64 kPictureLimit = qint64(64) << 20;

QByteArray picture_bytes(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) cannot_read(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kPictureLimit) {
        ::close(fd);
        cannot_read(path);
    }
    QByteArray bytes;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + n > kPictureLimit) {
            ::close(fd);
            cannot_read(path);
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    return bytes;
}

QImage read(const QString& file) {
    const QString path = images_path(file);
    const QImage image = QImage::fromData(picture_bytes(path));
    if (image.isNull()) cannot_read(path);
    return image;
}

}  // namespace

QString prepared_name(const QString& file, QSize size, Filter filter) {
    return QStringLiteral("%1.%2x%3.%4")
        .arg(file)
        .arg(size.width())
        .arg(size.height())
        .arg(filter == Filter::Bicubic ? QStringLiteral("bicubic") : QStringLiteral("lanczos"));
}

QByteArray prepared_file(const QByteArray& source, const QImage& scaled, Filter filter) {
    const QImage pixels = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray out = prepared_header(source, pixels.size(), filter);
    const std::uint32_t opaque = [&] {
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x)
                if (qAlpha(line[x]) != 255) return 0;
        }
        return 1;
    }();
    out.append(reinterpret_cast<const char*>(&opaque), sizeof opaque);
    const qsizetype row = qsizetype(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        out.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), row);
    return out;
}

QImage read_prepared(const QString& path, const QByteArray& source, QSize size, Filter filter) {
    QFile in(path);
    if (size.isEmpty() || !in.open(QIODevice::ReadOnly)) return {};
    const qsizetype row = qsizetype(size.width()) * 4;
    if (in.size() != kHeaderBytes + kOpaqueBytes + row * size.height()) return {};
    const QByteArray expected = prepared_header(source, size, filter);
    if (in.read(kHeaderBytes) != expected) return {};
    std::uint32_t opaque = 0;
    if (in.read(reinterpret_cast<char*>(&opaque), sizeof opaque) != sizeof opaque || opaque > 1)
        return {};
    // Premultiplied pixels that are all opaque are RGB32 pixels, as a pixmap would make them.
    QImage image(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    for (int y = 0; y < size.height(); ++y)
        if (in.read(reinterpret_cast<char*>(image.scanLine(y)), row) != row) return {};
    return image;
}

QStringList prepared_dirs() {
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/../share/ims/prepared"));
    for (const char* dir : {IMS_INSTALLED_PREPARED, IMS_BUILD_PREPARED})
        if (*dir != '\0') dirs << QString::fromUtf8(dir);
    return dirs;
}

QPixmap picture(const QString& file) {
    return QPixmap::fromImage(read(file));
}

QPixmap picture(const QString& file, QSize size, Filter filter) {
    const QString path = images_path(file);
    const QByteArray source = picture_bytes(path);
    const QString name = prepared_name(file, size, filter);
    for (const QString& dir : prepared_dirs()) {
        QImage prepared = read_prepared(dir + QLatin1Char('/') + name, source, size, filter);
        if (!prepared.isNull()) return QPixmap::fromImage(std::move(prepared));
    }
    // Not prepared: the bytes read are the picture to scale.
    const QImage image = QImage::fromData(source);
    if (image.isNull()) cannot_read(path);
    return QPixmap::fromImage(scale_exact(image, size, filter));
}

}  // namespace ims::kit
