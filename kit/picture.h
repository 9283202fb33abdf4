#pragma once
// Pictures from the folder "images", scaled to an exact size (proportions not kept) with
// Lanczos3 or bicubic filtering. A missing or unreadable file throws, so the window being
// built stops there.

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
// scale_exact must match, within one level per channel.
QImage scale_exact_by_pixman(const QImage& source, QSize size, Filter filter);

// images/{file}, unscaled. Throws std::runtime_error when it cannot be read.
QPixmap picture(const QString& file);
// images/{file} scaled to size.
QPixmap picture(const QString& file, QSize size, Filter filter);

}  // namespace ims::kit
