#pragma once
// The facts the window's subsystems share, as plain data made before any of them: where
// the station started, where its measurements go and under what name, and whether the
// operator has changed the measurement file's settings since start-up. The controls that
// show these are written from here and never read back.
#include <string>

#include "app/ProgramSettings.h"

// The measurement file's name before any settings file names one.
inline constexpr const char* designFileName = "PlikPomiarow";

struct Station {
    // The working directory at start-up, where the settings files and the viewer lie
    // (Windows-1250).
    std::string startDirectory;
    // The measurement directory (the hidden Label3 shows it; the directory tree, the
    // file dialog and the settings file set it) and the measurement file's name without
    // directory (Edit2 shows it, and the operator types it there).
    std::string measurementDirectory;
    std::string fileName;
    // What Edit8 shows: the name picked in the measurement file list, or the list's mask
    // while none is picked (so never empty once the window is made).
    std::string pickedFile;
    // Edit2, Edit8 or CheckBox1 changed since start-up: the module records then go to a
    // file of the measurement file's name rather than one of their own.
    bool fileSettingsTouched = false;
    // The program settings as the controls show them: set when the settings are shown
    // (start-up, the defaults) and kept up to date from each control's signal as it
    // changes (SettingsController). The subsystems read these values, never the
    // controls. Lines 2 and 4 follow measurementDirectory and fileName above; the
    // window's place and height (21 to 23) are the window's own and taken at close.
    settings::ProgramSettings settings;
    // CheckBox1 ("Zapisuj do pliku:"): measurement lines and module records go to
    // their files.
    bool writeToFile = true;
};
