// The local zone's offset at a time, for storing flows in the local wall clock; asked once
// per hour of flow time, as asking the C library per record costs more than decoding it.
#pragma once

#include <cstdint>
#include <ctime>

namespace flowcollect {

class ZoneOffset {
  public:
    explicit ZoneOffset(bool localTime) : localTime_(localTime) {}

    // `utcMs` must be a real time (the decoder checks every record's).
    std::int64_t ms(std::int64_t utcMs) {
        if (!localTime_)
            return 0;
        const std::int64_t hour = utcMs / 3600000;
        if (hour != hour_) {
            const auto seconds = static_cast<std::time_t>(utcMs / 1000);
            std::tm local{};
            localtime_r(&seconds, &local);
            hour_ = hour;
            offset_ = static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
        }
        return offset_;
    }

  private:
    bool localTime_;
    std::int64_t hour_ = INT64_MIN;
    std::int64_t offset_ = 0;
};

}  // namespace flowcollect
