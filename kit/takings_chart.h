#pragma once
// The takings per day as a bar chart, drawn by Qt: the takings window shows it, and
// ims-takings --chart writes it as a PNG. Qt Gui only, so that the tool needs no widgets;
// drawing needs a QGuiApplication (the offscreen platform does) but no display.

#include <QImage>
#include <QSize>

#include "data/takings.h"

namespace ims::kit {

// One slot for every day from takings.first_day() to last_day(), days without bills left
// empty, a bar for each day with bills; the amounts on the left, the days below, the period in
// the title. ims-takings draws it 1000 x 500.
QImage takings_chart(const Takings& takings, QSize size);

}  // namespace ims::kit
