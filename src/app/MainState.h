#pragma once
// The run-time state of the main window beyond its controls. Every field starts zero
// or empty; the window class inherits it so that each field carries its own name.
#include <array>
#include <string>
#include <vector>

#include "controller/ReplyFields.h"

struct MainState : ReplyFields {
    double measurementStart = 0;      // start of the current series, days since 1899-12-30
    std::string startDirectory;       // working directory at start-up
    std::array<std::string, 2> distanceHistory; // the last two raw readings
    int distanceHistoryIndex = 0;     // slot receiving the next reading
    std::string measurementFileName;  // measurement file name, without directory
    int fileCountdown = 0;            // measurements left until the next file write
    bool fileSettingsTouched = false; // Edit2 or CheckBox1 changed since start-up
    bool zeroingDown = false;         // pressed state of the zeroing button
    int sendMode = 0;                 // 1 program or temperature, 2 parameters, 3 both
    std::vector<std::string> unreadableSettings; // settings files there but not read: kept at close
};
