#pragma once
// The sensor list the main window carries; nothing reads or writes it yet.
#include <string>

struct Mojproperties {
    std::string name;
    std::string value;

    Mojproperties() = default;
    Mojproperties(const Mojproperties&) = default;
    Mojproperties& operator=(const Mojproperties&) = default;
    ~Mojproperties()
    {
        name.clear();
        value.clear();
    }
};

struct MojSensors {
    Mojproperties properties;
};
