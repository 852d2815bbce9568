/*
 * Splits a half-open period into its whole days, the whole hours of the edges around them, and the
 * leftover spans. Buckets line up on multiples of their width counted from time zero.
 */
#include "suite/flowstore/period_pieces.h"

namespace flowstore {
namespace {

// The span without its middle part: what lies before and after it.
void addEdges(TimeSpan span, TimeSpan middle, std::vector<TimeSpan>& edges) {
    for (const TimeSpan edge : {TimeSpan{span.from, middle.from}, TimeSpan{middle.to, span.to}})
        if (edge.from < edge.to)
            edges.push_back(edge);
}

// Whole hours of the span in `hours`, the rest in `flows`.
void splitHours(TimeSpan span, PeriodPieces& pieces) {
    if (const auto hours = wholeBuckets(span, kHour)) {
        pieces.hours.push_back(*hours);
        addEdges(span, *hours, pieces.flows);
    } else {
        pieces.flows.push_back(span);
    }
}

}  // namespace

// Floors to a multiple of `width`, also below zero: for time -1 and width 86400 the C++ remainder
// is -1, so the result is -86400.
std::int64_t bucketOf(std::int64_t time, std::int64_t width) {
    const std::int64_t rest = time % width;
    return time - (rest < 0 ? rest + width : rest);
}

std::optional<TimeSpan> wholeBuckets(TimeSpan span, std::int64_t width) {
    // Rounds `from` up and `to` down: [5400, 12600) with width 3600 gives [7200, 10800), while
    // [5400, 7000) gives none.
    const std::int64_t first = bucketOf(span.from, width) + (span.from % width != 0 ? width : 0);
    const std::int64_t last = bucketOf(span.to, width);
    if (first >= last)
        return std::nullopt;
    return TimeSpan{first, last};
}

PeriodPieces splitPeriod(TimeSpan period) {
    PeriodPieces pieces;
    if (period.from >= period.to)
        return pieces;
    pieces.days = wholeBuckets(period, kDay);
    if (!pieces.days) {
        splitHours(period, pieces);
        return pieces;
    }
    // The spans before and after the whole days each get their own whole hours and leftovers.
    std::vector<TimeSpan> edges;
    addEdges(period, *pieces.days, edges);
    for (const TimeSpan edge : edges)
        splitHours(edge, pieces);
    return pieces;
}

}  // namespace flowstore
