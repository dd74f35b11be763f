#pragma once
// The sensor-module data: the fields of the last parsed transmission, the table of up
// to ten modules and the 128 channel records that all modules share (the tag "L1"
// lands in the record labelled "L1" whichever module sent it).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sensors/TPomiar.h"
#include "sensors/TSystem.h"

struct TWS72 {
    static constexpr int kMaxSystems = 10;
    static constexpr int kChannels = 128;

    std::string measurements;     // channel part of the last parsed line
    std::string nazwaSystemu;     // module name of the last parsed line
    std::string czasSystemu;      // module clock of the last parsed line, or "--:--:--"
    std::string error;            // error code of the last parsed line, or "----"
    std::string PomiaryWynik;     // channel list being built by the parse in progress
    std::string lastResult;       // channel list of the last parse
    std::string nextTransmission; // next-transmission text of the last parsed line, or "----"
    std::array<TSystem, kMaxSystems> systems;
    std::int32_t systemCount = 0; // records of systems in use; never decreases
    std::int32_t currentSystem = 0;
    std::int32_t columnWidth = 10; // each channel list entry is padded toward this width
    std::uint8_t nextFromNeTx = 0;
    std::array<TPomiar, kChannels> channels;

    // Records 0..11 carry the tags "L1".."L12", so that the module lines' channels land.
    TWS72();

    // Parses one module line. The first line of a module registers it (values count
    // from its second line on). `now` is the local time of the parse, days since
    // 1899-12-30. Returns the module's index when it was registered before the call,
    // else -1. Never fails, whatever the text.
    std::int32_t ParseTransmission(std::string_view line, bool addNew, double now);

    // Sets the header fields (nazwaSystemu, czasSystemu, measurements, error,
    // nextTransmission, nextFromNeTx) from a line and returns the module name.
    std::string ZwracajNazwe(std::string_view line);

    // The word following the blank-delimited key; empty when the key does not occur
    // or no blank follows that word.
    static std::string ValueAfterKey(std::string_view line, std::string_view key);

    // Position of " key " in the line (1-based), 0 when it does not occur.
    static std::int32_t KeyPosition(std::string_view line, std::string_view key);

private:
    // Lands the channel part in the records; returns 1 + the highest record fed.
    int scanChannels();
    void copyHeader(TSystem& s, std::string_view line) const;
};
