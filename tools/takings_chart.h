#pragma once
// The takings per day as a bar chart, drawn by Qt without a display. ims-takings --chart.

#include <filesystem>

#include "data/takings.h"

namespace ims {

// Writes the chart as a PNG of 1000 x 500 pixels. False when the file cannot be written.
bool write_takings_chart(const Takings& takings, const std::filesystem::path& file);

}  // namespace ims
