/*
 * Dumps JSON with non-ASCII characters kept as UTF-8, not escaped.
 */
#include "JsonText.h"

namespace monitor {

std::string jsonText(const Json& json, int indent)
{
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace monitor
