#pragma once
// What the benchmarks that run the monitor share: their numeric options, a wait that
// keeps the event loop running, and a look at a process's memory.
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include <QtGlobal>

#include "support/EventLoopWait.h"

// "--name value" pairs: each known name sets its integer; unknown names are passed over.
inline void readIntOptions(int argc, char** argv, std::initializer_list<std::pair<const char*, int*>> known)
{
    for (int i = 1; i + 1 < argc; i += 2)
        for (const auto& [name, target] : known)
            if (argv[i] == std::string(name))
                *target = std::atoi(argv[i + 1]);
}

// Waits so long, serving the event loop meanwhile.
inline void wait(int ms)
{
    runUntil([] { return false; }, ms);
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"), or -1.
inline long statusKb(qint64 pid, const std::string& key)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}
