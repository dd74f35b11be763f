#pragma once
// The facts the window's subsystems share, as plain data made before any of them: where
// the station started, where its measurements go and under what name, and whether the
// operator has changed the measurement file's settings since start-up. The controls that
// show these are written from here and never read back.
#include <string>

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
    // The name picked in the measurement file list (Edit8 shows it, the list's mask
    // when none is picked); empty when none is.
    std::string pickedFile;
    // Edit2 or CheckBox1 changed since start-up: the module records then go to a file
    // of the measurement file's name rather than one of their own.
    bool fileSettingsTouched = false;
};
