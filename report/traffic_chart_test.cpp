/*
 * Checks the chart's round axis steps over a range of peaks. A small hourly series is drawn and
 * the output text is searched for its bars, titles, caption, colours and labels, and for the
 * absence of any script. The empty series is checked to produce its message.
 */
#include "report/traffic_chart.h"

#include <gtest/gtest.h>

namespace {

TEST(TrafficChart, VolumeTicksAreRound) {
    const struct {
        std::uint64_t peak;
        std::uint64_t tick;
    } cases[] = {{0, 1},
                 {1, 1},
                 {4, 1},
                 {5, 2},
                 {9, 5},
                 {10, 5},
                 {21, 10},
                 {100, 25},
                 {7999, 2000},
                 {8001, 2500},
                 {5242880000, 2000000000},
                 {9223372036854775807u, 2500000000000000000u}};
    // Peak 9 gives least 3. Power 1 offers 1, 2, 2 and 5, so the tick is 5. Peak 8001 gives least
    // 2001, which skips 2000 and lands on 2500.
    for (const auto& c : cases)
        EXPECT_EQ(qxreport::volumeTick(c.peak, 4), c.tick) << c.peak;
}

// Three intervals: 09:30–10:00, 10:00–11:00 and 11:00–12:00, with values listed interval by
// interval, one entry per key, bytes third.
qxreports::TrafficSeries hours() {
    qxreports::TrafficSeries series;
    series.split = "protocol";
    series.step = "hour";
    series.bounds = {"20261201093000", "20261201100000", "20261201110000", "20261201120000"};
    series.keys = {"tcp", "other"};
    series.values = {{1, 10, 1000}, {2, 2, 0}, {0, 0, 0}, {1, 1, 24}, {3, 30, 5000}, {0, 0, 0}};
    return series;
}

// The bars' bytes add up to the series; each part says what it is.
TEST(TrafficChart, BarsCarryTheirBytesAndATitle) {
    const std::string chart = qxreport::trafficChart(hours());
    std::uint64_t sum = 0;
    int bars = 0;
    const std::string lead = "data-bytes=\"";
    for (auto at = chart.find(lead); at != std::string::npos; at = chart.find(lead, at + 1), ++bars)
        sum += std::stoull(chart.substr(at + lead.size()));
    // 1000 + 24 + 5000 bytes from the three parts that have any.
    EXPECT_EQ(sum, 6024u);
    EXPECT_EQ(bars, 3);  // parts without bytes are not drawn
    EXPECT_NE(chart.find("<title>2026-12-01 10:00 to 2026-12-01 11:00, other: 24 B (24 bytes, 1 "
                         "flow)</title>"),
              std::string::npos)
        << chart;
    // The caption spans the first bound to the last, even though the first interval is only half
    // an hour.
    EXPECT_NE(chart.find("<figcaption id=\"traffic-caption\">Bytes per hour by protocol, "
                         "2026-12-01 09:30 to 2026-12-01 12:00</figcaption>"),
              std::string::npos);
    // The rest's series has its own colour; the volume axis is labelled in units.
    EXPECT_NE(chart.find("<rect class=\"so\""), std::string::npos);
    // Tick 2000 over a 5000-byte peak puts 4000 bytes on the second line.
    EXPECT_NE(chart.find(">4.00 kB</text>"), std::string::npos);
    // With three intervals the hourly spacing is 1. 09:30 is not on the hour, so 10:00 is the
    // first label; it sits a third of the way across and is anchored in the middle.
    EXPECT_NE(chart.find("text-anchor=\"middle\">10:00</text>"), std::string::npos);
    EXPECT_EQ(chart.find("<script"), std::string::npos);
}

TEST(TrafficChart, NoTrafficSaysSo) {
    // A default series has no intervals and takes the empty branch.
    EXPECT_NE(qxreport::trafficChart({}).find("No traffic in this period."), std::string::npos);
}

}  // namespace
