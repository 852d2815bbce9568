// The page's chart of traffic over time: stacked bars of bytes per interval, one colour per
// series, drawn on the server as inline SVG, so that the page runs no script and prints. The
// bars stretch with the page (their x positions are percentages) while the labels keep their
// size; each bar part carries a <title> with its interval, key and exact bytes, and its bytes
// in data-bytes.
#pragma once

#include <string>

#include "suite/qxreportscommon/traffic_details.h"

namespace qxreport {

// A <figure id="traffic"> with a caption, the chart and its legend; for a series without
// traffic, the caption and a line that says so.
std::string trafficChart(const qxreports::TrafficSeries& series);

// The tick of a volume axis: the smallest 1, 2, 2.5 or 5 times a power of ten of which
// `ticks` fit the largest value `peak`.
std::uint64_t volumeTick(std::uint64_t peak, unsigned ticks);

}  // namespace qxreport
