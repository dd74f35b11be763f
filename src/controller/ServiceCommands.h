#pragma once
// The prepared commands of the service console and the one-line description shown for
// each picked position. The two tables are indexed by position alone.
#include <string>
#include <vector>

// The eighteen prepared commands, Windows-1250, exactly as sent.
const std::vector<std::string>& ServiceCommands();

// The description for the picked position: positions 0 to 11 have their own, any
// other position (12 to 17, or none picked: -1) shows "...".
std::string ServiceCommandDescription(int position);

// The configuration query of "Sprawdź konfiguracje.".
extern const std::string configurationQuery;
