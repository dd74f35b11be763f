#pragma once
// The program settings file "kelvprogconfig.txt": 24 lines, each the value of one
// control by its position, no keys, nothing quoted. Texts are Windows-1250 bytes.
#include <string>
#include <vector>

namespace settings {

inline constexpr const char* programFileName = "kelvprogconfig.txt";
inline constexpr const char* regulationFileName = "KELVCTRLconfig.txt";
inline constexpr const char* editorFileName = "kelveditline.txt";
inline constexpr int programLineCount = 24;

// What the controls hold, in the order of the file's lines.
struct ProgramSettings {
    std::string portName;               // 1  ComboBox1
    std::string measurementDirectory;   // 2  Label3
    std::string tcpPort;                // 3  LabeledEdit1
    std::string measurementFileName;    // 4  Edit2 (measurementFileName)
    int intervalSeconds = 60;           // 5  DateTimePicker1, seconds of the day
    bool checkSensorConnection = false; // 6  CheckBox4
    int everyNth = 1;                   // 7  UpDown1
    int editorLineLimit = 100;          // 8  UpDown2
    bool rememberEditor = false;        // 9  CheckBox5
    std::string userName;               // 10 LabeledEdit2
    bool readDistance = false;          // 11 CheckBox6
    bool blockZeroing = false;          // 12 CheckBox7
    int setPoint = 20;                  // 13 UpDown3
    bool pollController = false;        // 14 CheckBox3
    int timeFormat = -1;                // 15 ComboBox4, item index
    std::string sensorAddress;          // 16 LabeledEdit3
    std::string mainMarker;             // 17 LabeledEdit4
    std::string detailMarker;           // 18 Edit6
    std::string decimals;               // 19 LabeledEdit11
    std::string errorMarker;            // 20 LabeledEdit10
    int left = 0;                       // 21 window frame, left edge
    int top = 0;                        // 22 window frame, top edge
    int height = 0;                     // 23 window frame, outer height
    bool appendSetPoint = false;        // 24 CheckBox8

    bool operator==(const ProgramSettings&) const = default;
};

inline constexpr const char* defaultTcpPort = "1224";
inline constexpr int defaultSetPoint = 20;
inline constexpr int minimumWindowHeight = 30;

// Reads the file's lines over `current`, the values the controls hold now. A line
// missing at the end of the file, or a number line (5, 7, 8, 15, 21 to 23) that does
// not hold its number, leaves its value as it is; a set point that is no integer
// gives 20; any non-empty check-box line means on; the height is at least 30; the
// TCP port is "1224" whatever the file says.
void readProgramSettings(const std::vector<std::string>& lines, ProgramSettings& current);

// The 24 lines: check boxes "true" or empty, the interval "hh:mm:ss", numbers in
// decimal, texts as they stand.
std::vector<std::string> composeProgramSettings(const ProgramSettings& s);

// The defaults, as "Domyślne parametry." restores them: every value except the
// editor's line limit, the every-N-th count, the user name, the window's place and
// height and the set-point column, which stay as they are.
void applyDefaults(ProgramSettings& s, const std::string& startDirectory, const std::string& sensorAddress);

// The default measurement directory: "pomiary" under the start directory, with a
// separator at its end.
std::string defaultMeasurementDirectory(const std::string& startDirectory);

// The window's caption with the user's name: the name, four blanks, the caption.
std::string captionWithUser(const std::string& userName, const std::string& caption);

// "hh:mm:ss" of a time of day in seconds (taken modulo one day).
std::string formatInterval(int seconds);

} // namespace settings
