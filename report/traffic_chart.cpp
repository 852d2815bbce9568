/*
 * Draws the traffic-over-time figure as one HTML string with inline SVG. trafficChart sums each
 * interval's bytes over all keys and lets volumeTick pick a round step so that kTicks steps cover
 * the tallest stack. Each key's part is then stacked upward from kBottom. Vertical positions are
 * pixels scaled by (kBottom - kTop) / top, and horizontal ones are percentages of the width.
 * timeLabels picks the intervals that get a time label from the stamps in series.bounds. The
 * legend repeats each key's colour class with its total over the whole period.
 */
#include "report/traffic_chart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "suite/qxreportscommon/html_helper.h"
#include "suite/qxreportscommon/volume_format.h"

namespace qxreport {

namespace {

using Series = qxreports::TrafficSeries;

// Pixels from the top: the plot between kTop and kBottom, the time labels under it.
constexpr double kTop = 14, kBottom = 186, kLabels = 204;
// The SVG is 214 pixels high, leaving room below the time labels' baseline at kLabels.
constexpr int kHeight = 214;
constexpr unsigned kTicks = 4;
constexpr std::size_t kMaxTimeLabels = 7;

// snprintf cuts anything longer than 31 characters; the coordinates written here stay well within
// that.
std::string number(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Four decimals keep narrow bars placed finely: with 1000 intervals a slot is 0.1% wide.
std::string percent(double value) {
    return number("%.4f", value) + '%';
}

// "2026-12-01 10:00" of a stamp.
std::string timeText(const std::string& stamp) {
    return HtmlHelper::formatTimestamp(stamp, "YYYY-MM-DD HH:NN");
}

// Stamps read as YYYYMMDDHHNNSS, so offset 6 is the day, 8 the hour, 10 the minute and 12 the
// second; atoi gives 0 for non-digits.
int part(const std::string& stamp, std::size_t at) {
    return std::atoi(stamp.substr(at, 2).c_str());
}

// Which intervals get a time label, and what it reads: intervals that start on a round time
// (every s minutes, hours or days, the smallest s that leaves at most kMaxTimeLabels labels).
struct TimeLabel {
    std::size_t interval;
    std::string text;
};

std::vector<TimeLabel> timeLabels(const Series& series) {
    const std::size_t n = series.intervals();
    const bool minutes = series.step == "minute", hours = series.step == "hour";
    const std::vector<int> spacings = minutes ? std::vector<int>{1, 5, 10, 15, 30, 60, 120, 180}
                                      : hours ? std::vector<int>{1, 2, 3, 6, 12, 24, 48, 96, 192}
                                              : std::vector<int>{1, 2, 7, 14, 28, 56, 91, 182, 364};
    // Falls back to the widest spacing when even that leaves more than kMaxTimeLabels. Example:
    // 100 minute intervals give 100/1, 100/5 and 100/10, all over 7, then 100/15 = 6, so spacing
    // is 15.
    int spacing = spacings.back();
    for (int s : spacings) {
        if (n / static_cast<std::size_t>(s) <= kMaxTimeLabels) {
            spacing = s;
            break;
        }
    }
    std::vector<TimeLabel> labels;
    // Counts intervals since the last label; the first round time is always labelled because
    // labels is still empty.
    std::size_t sinceLast = 0;
    for (std::size_t i = 0; i < n; ++i, ++sinceLast) {
        const std::string& stamp = series.bounds[i];
        const int hour = part(stamp, 8), minute = part(stamp, 10), second = part(stamp, 12);
        const bool midnight = hour == 0 && minute == 0 && second == 0;
        bool round = false;
        if (minutes)
            round = second == 0 && (hour * 60 + minute) % spacing == 0;
        else if (hours)
            round = minute == 0 && second == 0 &&
                    (spacing < 24 ? hour % spacing == 0
                                  : midnight && (labels.empty() ||
                                                 sinceLast >= static_cast<std::size_t>(spacing)));
        else if (spacing < 28)
            round = midnight && (labels.empty() || sinceLast >= static_cast<std::size_t>(spacing));
        else  // months: their first days, every spacing / 28 of them
            round = midnight && part(stamp, 6) == 1 &&
                    (labels.empty() || sinceLast + 3 >= static_cast<std::size_t>(spacing));
        if (!round)
            continue;
        const std::string date = stamp.substr(4, 2) + "-" + stamp.substr(6, 2);
        const std::string clock = stamp.substr(8, 2) + ":" + stamp.substr(10, 2);
        std::string text;
        // Clock labels show the date instead at midnight so that a change of day stays visible.
        // Daily spacings show MM-DD and monthly ones YYYY-MM.
        if (minutes || (hours && spacing < 24))
            text = midnight ? date : clock;
        else if (hours || spacing < 28)
            text = date;
        else
            text = stamp.substr(0, 4) + "-" + stamp.substr(4, 2);
        labels.push_back({i, text});
        sinceLast = 0;
    }
    return labels;
}

std::string seriesClass(const Series& series, std::size_t key) {
    // Only a last key named "other" gets the separate "so" class, so the rest keeps one colour
    // however many keys come before it.
    if (series.keys[key] == "other" && key + 1 == series.keys.size())
        return "so";
    std::string name = "s";
    name += std::to_string(key);  // not "s" + ...: GCC 12 warns about it in error (-Wrestrict)
    return name;
}

// Runs from the start of the first interval to the end of the last.
std::string caption(const Series& series) {
    return "Bytes per " + series.step + " by " + series.split + ", " +
           timeText(series.bounds.front()) + " to " + timeText(series.bounds.back());
}

}  // namespace

std::uint64_t volumeTick(std::uint64_t peak, unsigned ticks) {
    // A tick of 1 for no traffic keeps top nonzero, so the scale below never divides by zero.
    if (peak == 0 || ticks == 0)
        return 1;
    // least is peak / ticks rounded up. Example: peak 100 with 4 ticks gives 25. Power 1 offers 1,
    // 2, 2 (2.5 truncated) and 5; power 10 offers 10, 20 and then 25, which is returned.
    const std::uint64_t least = peak / ticks + (peak % ticks != 0 ? 1 : 0);
    for (std::uint64_t power = 1;; power *= 10) {
        // In tenths of `power`: 1, 2, 2.5 and 5 times it.
        for (std::uint64_t tenths : {10u, 20u, 25u, 50u}) {
            // Dividing first for larger powers keeps the product from overflowing; power 1
            // multiplies first because 1 / 10 would be 0.
            const std::uint64_t tick = power >= 10 ? power / 10 * tenths : power * tenths / 10;
            if (tick >= least && tick > 0)
                return tick;
        }
        // Stops before the next power's largest candidate, power * 50, could overflow; the
        // unrounded least then serves as the tick.
        if (power > UINT64_MAX / 50)
            return least;
    }
}

std::string trafficChart(const Series& series) {
    const std::size_t n = series.intervals(), keys = series.keys.size();
    // This branch's caption has no id, because there is no SVG to label.
    if (n == 0 || keys == 0) {
        return "<figure class=\"chart\" id=\"traffic\"><figcaption>Traffic over time"
               "</figcaption>\n<p class=\"chart-empty\">No traffic in this period.</p></figure>\n";
    }
    std::vector<std::uint64_t> totals(n, 0), keyTotals(keys, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < keys; ++k) {
            totals[i] += series.at(i, k).bytes;
            keyTotals[k] += series.at(i, k).bytes;
        }
    }
    // In the test's hourly series the tallest stack is 5000 bytes. That gives least 1250 and tick
    // 2000, so top = 8000 and scale = 172 / 8000 = 0.0215 pixels per byte.
    const std::uint64_t tick = volumeTick(*std::max_element(totals.begin(), totals.end()), kTicks);
    const double top = static_cast<double>(tick) * kTicks;
    const double scale = (kBottom - kTop) / top;

    std::string svg = "<svg class=\"chart\" width=\"100%\" height=\"" + std::to_string(kHeight) +
                      "\" role=\"img\" aria-labelledby=\"traffic-caption\">\n";
    // The volume axis: a line per tick and a label above each but the axis, the labels inside
    // the plot on the left (a "0" there would sit on the first interval's bar).
    std::string ticks;
    for (unsigned t = 0; t <= kTicks; ++t) {
        // t = 0 is the axis at kBottom and t = kTicks reaches kTop; each label sits 3 pixels above
        // its line.
        const double y = kBottom - t * static_cast<double>(tick) * scale;
        svg += "<line class=\"grid" + std::string(t == 0 ? " axis" : "") +
               "\" x1=\"0\" x2=\"100%\" y1=\"" + number("%.1f", y) + "\" y2=\"" +
               number("%.1f", y) + "\"/>\n";
        if (t > 0)
            ticks += "<text class=\"tick\" x=\"4\" y=\"" + number("%.1f", y - 3) + "\">" +
                     qxreports::decimalVolume(tick * t) + "</text>\n";
    }
    // Each interval gets an equal slot of the width. Bars fill 76% of it up to 60 intervals and
    // 86% up to 200, and touch beyond that. They are centred by (slot - width) / 2.
    const double slot = 100.0 / static_cast<double>(n);
    const double width = slot * (n <= 60 ? 0.76 : n <= 200 ? 0.86 : 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Interval i runs from bounds[i] to bounds[i + 1]. Parts stack upward from kBottom, and
        // since no stack exceeds top, base never rises above kTop.
        double base = kBottom;
        const std::string interval =
            timeText(series.bounds[i]) + " to " + timeText(series.bounds[i + 1]);
        for (std::size_t k = 0; k < keys; ++k) {
            const Series::Volume& v = series.at(i, k);
            // Zero-byte parts draw nothing rather than an empty rectangle.
            if (v.bytes == 0)
                continue;
            const double height = static_cast<double>(v.bytes) * scale;
            base -= height;
            svg += "<rect class=\"" + seriesClass(series, k) + "\" x=\"" +
                   percent(slot * static_cast<double>(i) + (slot - width) / 2) + "\" y=\"" +
                   number("%.2f", base) + "\" width=\"" + percent(width) + "\" height=\"" +
                   number("%.2f", height) + "\" data-bytes=\"" + std::to_string(v.bytes) +
                   "\"><title>" + HtmlHelper::escape(interval) + ", " +
                   HtmlHelper::escape(series.keys[k]) + ": " + qxreports::decimalVolume(v.bytes) +
                   " (" + qxreports::groupDigits(v.bytes) + " bytes, " +
                   qxreports::groupDigits(v.flows) + (v.flows == 1 ? " flow" : " flows") +
                   ")</title></rect>\n";
        }
    }
    // The tick labels follow the bars in the markup, so SVG paints them over the bars.
    svg += ticks;
    // The time axis: a mark and a label at each round time. Every other label is marked "alt",
    // which the style sheet hides where the chart is too narrow for all of them.
    const std::vector<TimeLabel> labels = timeLabels(series);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const TimeLabel& label = labels[i];
        // A label marks the start of its interval's slot. Near either edge it is anchored to start
        // or end so the text stays inside the chart.
        const double x = slot * static_cast<double>(label.interval);
        const char* anchor = x < 4 ? "start" : x > 96 ? "end" : "middle";
        svg += "<line class=\"grid axis\" x1=\"" + percent(x) + "\" x2=\"" + percent(x) +
               "\" y1=\"" + number("%.1f", kBottom) + "\" y2=\"" + number("%.1f", kBottom + 5) +
               "\"/>\n<text class=\"" + (i % 2 == 1 ? "tick alt" : "tick") + "\" x=\"" +
               percent(x) + "\" y=\"" + number("%.1f", kLabels) + "\" text-anchor=\"" + anchor +
               "\">" + label.text + "</text>\n";
    }
    svg += "</svg>\n";

    std::string legend = "<ul class=\"legend\">";
    // Each swatch uses the same class as its key's bars. The amount shows the period's total
    // rounded, with the exact bytes in its title.
    for (std::size_t k = 0; k < keys; ++k) {
        legend +=
            "<li><svg class=\"swatch\" width=\"12\" height=\"12\" aria-hidden=\"true\">"
            "<rect class=\"" +
            seriesClass(series, k) + "\" width=\"12\" height=\"12\"/></svg>" +
            HtmlHelper::escape(series.keys[k]) + " <span class=\"amount\" title=\"" +
            qxreports::groupDigits(keyTotals[k]) + " bytes\">" +
            qxreports::decimalVolume(keyTotals[k]) + "</span></li>";
    }
    legend += "</ul>\n";
    // The caption's id is the one the SVG's aria-labelledby names.
    return "<figure class=\"chart\" id=\"traffic\"><figcaption id=\"traffic-caption\">" +
           HtmlHelper::escape(caption(series)) + "</figcaption>\n" + svg + legend + "</figure>\n";
}

}  // namespace qxreport
