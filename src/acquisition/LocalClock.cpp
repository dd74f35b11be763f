/*
 * Breaks the local time into civil fields, down to milliseconds, for the logic's day count.
 */
#include "acquisition/LocalClock.h"

#include <QDateTime>

#include "text/DateTime.h"

double localNow()
{
    // Read once, so date and time cannot straddle midnight.
    const QDateTime t = QDateTime::currentDateTime();
    text::CivilTime c;
    c.year = t.date().year();
    c.month = t.date().month();
    c.day = t.date().day();
    c.hour = t.time().hour();
    c.minute = t.time().minute();
    c.second = t.time().second();
    c.msec = t.time().msec();
    return text::toDateTime(c);
}
