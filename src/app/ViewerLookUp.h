#pragma once
// Where the station finds its viewer, without the window: the first of the folders
// given (the start directory, then the station's own folder) that holds the viewer's
// program as an executable file.
#include <filesystem>
#include <string>
#include <vector>

namespace viewer {

// The viewer's program file on this platform.
#ifdef _WIN32
inline constexpr const char* programName = "Wizualizator.exe";
#else
inline constexpr const char* programName = "Wizualizator";
#endif

// The program `name` in the first of `folders` that has it as an executable file; an
// empty folder is skipped. Empty when none has it.
std::filesystem::path lookUp(const std::vector<std::filesystem::path>& folders, const std::string& name = programName);

} // namespace viewer
