#pragma once
// Pictures from the folder "images", scaled to an exact size (proportions not kept) with
// Lanczos3 or bicubic filtering. A missing or unreadable file throws, so the window being
// built stops there.
//
// The scaling of the pictures the program is installed with is done ahead, when the program
// is built (ims-draw-pictures --prepared), and installed beside it; a window that scales such
// a picture, byte for byte the installed one, to the size and filter it was prepared for reads
// the prepared pixels instead of decoding and scaling. Any other picture is scaled as it is
// read.

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace ims::kit {

enum class Filter { Lanczos, Bicubic };

// Exact-size scaling of any image (result: ARGB32 premultiplied). pixman's separable
// convolution, applied in two passes (across, then down) with the same taps and positions.
QImage scale_exact(const QImage& source, QSize size, Filter filter);
// The same scaling done by pixman itself, in one pass of width x height taps per pixel: what
// scale_exact must match, within one level per channel. The program never calls it: it is the
// reference the picture test holds scale_exact to, and the floor bench_startup measures it by.
QImage scale_exact_by_pixman(const QImage& source, QSize size, Filter filter);

// The scalings the windows ask for, prepared at build time.
struct Scaling {
    const char* file;
    int width;
    int height;
    Filter filter;
};
inline constexpr Scaling kPreparedScalings[] = {
    {"catlogin.jpg", 400, 600, Filter::Bicubic},  // the login window
    {"menu_im.png", 200, 120, Filter::Lanczos},   // the dashboard's menu
    {"cat.jpg", 300, 200, Filter::Lanczos},       // the category screen
    {"kitten.jpg", 300, 200, Filter::Lanczos},   {"kitten2.jpg", 300, 200, Filter::Lanczos},
    {"kitten.jpg", 450, 300, Filter::Lanczos},  // the bill viewer
};

// The name of the prepared file of file's scaling, e.g. "catlogin.jpg.400x600.bicubic".
QString prepared_name(const QString& file, QSize size, Filter filter);
// A prepared file: the source file's hash, the size and filter, whether all pixels are opaque,
// then scaled's pixels as scale_exact made them from the picture source holds (the bytes of its
// file).
QByteArray prepared_file(const QByteArray& source, const QImage& scaled, Filter filter);
// The pixels a prepared file at path holds (ARGB32 premultiplied, or RGB32 when all are
// opaque), when it was prepared from exactly the file bytes source for size and filter; a null
// image otherwise (no such file, another picture, another size or filter, a file cut short).
QImage read_prepared(const QString& path, const QByteArray& source, QSize size, Filter filter);
// Where the prepared files are looked for, first to last: beside the program's install
// (wherever it was moved), the configured install location, the build tree.
QStringList prepared_dirs();

// images/{file}, unscaled. Throws std::runtime_error when it cannot be read.
QPixmap picture(const QString& file);
// images/{file} scaled to size: the prepared pixels when a prepared file of this very picture,
// size and filter is found, scale_exact's otherwise (the same pixels).
QPixmap picture(const QString& file, QSize size, Filter filter);

}  // namespace ims::kit
