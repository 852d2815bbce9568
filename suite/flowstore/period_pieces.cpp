#include "suite/flowstore/period_pieces.h"

namespace flowstore {

std::int64_t bucketOf(std::int64_t time, std::int64_t width) {
    const std::int64_t rest = time % width;
    return time - (rest < 0 ? rest + width : rest);
}

PeriodPieces splitPeriod(TimeSpan period) {
    PeriodPieces pieces;
    if (period.from >= period.to)
        return pieces;
    const std::int64_t first = bucketOf(period.from) + (period.from % kDay != 0 ? kDay : 0);
    const std::int64_t last = bucketOf(period.to);
    if (first >= last) {
        pieces.flows.push_back(period);
        return pieces;
    }
    pieces.days = TimeSpan{first, last};
    for (const TimeSpan edge : {TimeSpan{period.from, first}, TimeSpan{last, period.to}})
        if (edge.from < edge.to)
            pieces.flows.push_back(edge);
    return pieces;
}

}  // namespace flowstore
