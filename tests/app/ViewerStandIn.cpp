// Stands in for the viewer in tests: writes how many arguments it was given, each
// argument and its working directory, one per line, into the file that
// KELVARIO_VIEWER_RECORD names. The record appears whole (written aside, then renamed).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const char* record = std::getenv("KELVARIO_VIEWER_RECORD");
    if (!record)
        return 2;
    const std::string part = std::string(record) + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << argc - 1 << '\n';
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        out << std::filesystem::current_path().string() << '\n';
        if (!out)
            return 1;
    }
    std::error_code ec;
    std::filesystem::rename(part, record, ec);
    return ec ? 1 : 0;
}
