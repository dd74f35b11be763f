#pragma once
// --lab: the records every station's monitor publishes, as the broker hands them on,
// into the store, so that one page shows the whole lab. What comes from the broker is
// outside input: a topic or a message that does not fit is dropped.
#include <string>

#include "Store.h"

namespace monitor {

class History;

// Takes one message of "kelvario/NAME/measurement", "kelvario/NAME/module/MODULE"
// or "kelvario/NAME/status". False when it was dropped. With a `history`, the record
// is kept there, and a repeat of an id kept before is dropped.
bool feedLabMessage(Store& store, const std::string& topic, const std::string& payload, std::int64_t nowMs,
                    History* history = nullptr);
// The last day of the history into the store: the trend, the latest records.
void loadLabHistory(Store& store, History& history, std::int64_t nowMs);

} // namespace monitor
