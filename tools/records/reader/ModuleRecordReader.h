#pragma once
// The module record file (.wsd): one record per line, "<module> yyyy-mm-dd hh:mm:ss"
// and then, for each channel the module sent, blanks, the tag ("L1" ... "L12"), one
// blank and the value. Records of several modules share the file. Each module and
// channel is a series of its own, named "<module> <tag>".
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "reader/FileReader.h"

namespace viewer {

class ModuleRecordReader : public FileReader {
public:
    // More pairs than a module has channel records is no record of the station.
    static constexpr int maxChannels = 128;

protected:
    void readLine(std::string_view line) override;

private:
    std::map<std::string, std::size_t, std::less<>> groupOf_; // "<module> <tag>" -> group
    std::vector<std::string_view> words_;
    std::vector<double> values_;
    std::string key_;
};

} // namespace viewer
