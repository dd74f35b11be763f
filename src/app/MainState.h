#pragma once
// The run-time state of the main window beyond its controls. Every field starts zero
// or empty; the window class inherits it so that each field carries its own name.
#include <string>
#include <vector>

#include "controller/ReplyFields.h"

struct MainState : ReplyFields {
    std::string startDirectory;       // working directory at start-up
    bool fileSettingsTouched = false; // Edit2 or CheckBox1 changed since start-up
    int sendMode = 0;                 // 1 program or temperature, 2 parameters, 3 both
    std::vector<std::string> unreadableSettings; // settings files there but not read: kept at close
};
