#pragma once
// The monitor's one JSON type and its one writer, for the page, the API, MQTT, the
// alarms and the state file alike. Logic without Qt.
#include <string>

#include <nlohmann/json.hpp>

namespace monitor {

// Objects keep their keys in the order they were put in.
using Json = nlohmann::ordered_json;

// As text, on one line or indented by `indent` spaces; a byte that is not UTF-8 is
// replaced (U+FFFD), never an exception.
std::string jsonText(const Json& json, int indent = -1);

} // namespace monitor
