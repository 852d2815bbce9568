/*
 * Splits a date-time value into a QDate and a QTime through DecodeDateTime, and joins them again
 * through EncodeDateTime. Only whole seconds are carried, so any fraction of a second is dropped.
 */
#include "plugin/ui/picker_value.h"

#include "plugin/date_time_stamp.h"

namespace polyview::picker_value {

QDate DateOf(double value) {
    const CivilDateTime c = DecodeDateTime(value);
    return QDate(c.year, c.month, c.day);
}

QTime TimeOf(double value) {
    const CivilDateTime c = DecodeDateTime(value);
    return QTime(c.hour, c.minute, c.second);
}

double Combine(const QDate& date, const QTime& time) {
    const CivilDateTime c{date.year(), date.month(),  date.day(),
                          time.hour(), time.minute(), time.second()};
    double value = 0.0;
    EncodeDateTime(c, value);
    return value;
}

}  // namespace polyview::picker_value
