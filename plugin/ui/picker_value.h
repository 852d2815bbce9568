// The dialog's date-time values split over a date picker and a time picker, and joined again:
// the date picker holds the whole days of a value, the time picker the time of its day.
#pragma once

#include <QDate>
#include <QTime>

namespace polyview::picker_value {

QDate DateOf(double value);
QTime TimeOf(double value);

// The whole days of `date` plus the time of day of `time`.
double Combine(const QDate& date, const QTime& time);

}  // namespace polyview::picker_value
