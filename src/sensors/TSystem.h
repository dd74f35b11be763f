#pragma once
// One sensor module ("system") as last heard.
#include <cstdint>
#include <string>

struct TSystem {
    std::string nazwaSystemu;       // first word of its transmissions from "WS72" on
    std::string czasSystemu;        // module clock "hh:mm:ss" or "--:--:--"
    std::string measurements;       // channel part of its last transmission
    std::string error;              // error code of its last transmission, or "----"
    std::string batteryVoltage;     // word after "Bat"
    std::string batteryTemperature; // word after "T"
    std::string PomiaryWynik;       // channel list of its last transmission
    std::string nextTransmission;   // word after "NeTx" (or "M_S"), or "----"
    double lastUpdate = 0;          // local time of its last parse, days since 1899-12-30
    std::int32_t nrSystemu = 0;     // its own index in the module table
    std::int32_t channelCount = 0;  // 1 + highest channel record its last transmission fed
    std::int32_t transmissionCount = 0;
    std::uint8_t nextFromNeTx = 0;  // 1 when nextTransmission came from "NeTx"
    std::uint8_t updated = 0;       // set by every transmission after the first; never cleared
};
