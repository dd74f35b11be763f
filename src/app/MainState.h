#pragma once
// The run-time state of the main window beyond its controls. Every field starts zero
// or empty; the window class inherits it so that each field carries its own name.
#include <array>
#include <string>
#include <vector>

#include "sensors/TPomiar.h"
#include "sensors/TWS72.h"

struct MainState {
    double measurementStart = 0;      // start of the current series, days since 1899-12-30
    std::string distanceRaw;          // raw distance token cut from the sensor page
    std::string distanceText;         // distance reading in use (less the zero when zeroed)
    std::array<std::string, 2> distanceHistory; // the last two raw readings
    int distanceHistoryIndex = 0;     // slot receiving the next reading
    std::string measurementFileName;  // measurement file name, without directory
    int fileCountdown = 0;            // measurements left until the next file write
    int ws72LineCounter = 0;          // module lines since the last one recorded
    int sensorConnectState = 0;       // step of the sensor connection sequence: 0, 999 or 1
    bool zeroingDown = false;         // pressed state of the zeroing button

    // The measured quantities and module data, made in this order and gone in reverse.
    TPomiar distanceQuantity;         // the laser distance with its zero and decimals
    TWS72 ws72Data;                   // module table and channel records
};
