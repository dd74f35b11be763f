#include "controller/ServiceCommands.h"

#include "text/Cp1250.h"

#include <array>

const std::string configurationQuery = "?B_U &";

const std::vector<std::string>& ServiceCommands()
{
    static const std::vector<std::string> commands = {
        configurationQuery,
        "?CTRL &",
        "CTRL 2  00:00:00 20  00:30:00 300 &",
        "S_X 20.0 &",
        "S_P 10 S_I 0.01 S_D 0.0 S_X 22.0 &",
        "k2 T_.1 &",
        "k1 T_.1 k3  T_.1  k4  T_.1 &",
        "k1 S_C 0.0  k2 S_C 0.0  k3 S_C 0.0  K4 S_C 0.0 &",
        "TIME 00:00:00 &",
        "M_SP 00:05:00 &",
        "CLR_S &",
        "CLR_MEM &",
        "?MEM &",
        "MEM_ON &",
        "MEM_OFF &",
        "M_S 00:10:00 &",
        "ZERO &",
        "SAVEP &",
    };
    return commands;
}

std::string ServiceCommandDescription(int position)
{
    // The WiFi modem answers on its own network at this address once reset.
    static const std::array<const char*, 12> descriptions = {
        "Włączenie pomiarów przez WIFI.",
        "Wyłączenie WIFI, pomiary przez USB.",
        "Ustawienie czasu pomiarów WIFI.",
        "Wyzerowanie ustawień modemu WIFI,ustawienie adres http://192.168.4.1",
        "Przeczytaj konfigurację całego systemu.",
        "Ustawienie fabryczne systemu.",
        "Wyzerowanie pamięci.",
        "Czytaj pamięć.",
        "Właczenie pamięci.",
        "Wyłączenie pamięci.",
        "Ustawienie częstości zapisu do pamięci.",
        "Zerowanie czujników.",
    };
    if (position < 0 || position >= static_cast<int>(descriptions.size()))
        return "...";
    return text::utf8ToCp1250(descriptions[static_cast<size_t>(position)]);
}
