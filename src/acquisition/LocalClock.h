#pragma once
// The local time as the logic counts it: days since 1899-12-30, time of day as the
// fraction. Read here, at the Qt edge, and passed into the logic.
double localNow();
