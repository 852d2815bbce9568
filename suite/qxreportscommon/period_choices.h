// The quick choices of a report period beside its exact stamps: the last hour, today,
// yesterday, the last 7 days and this month, as stamps "YYYYMMDDHHNNSS" of local wall-clock
// time. Days and months are calendar ones; the last hour and the last 7 days run to the open end
// "22220101000000", so that they include what arrives after the page was made.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qxreports {

struct PeriodChoice {
    std::string label;
    std::string from, to;
};

// The choices at `now` (a stamp); none when `now` is not one.
std::vector<PeriodChoice> periodChoices(const std::string& now);

}  // namespace qxreports
