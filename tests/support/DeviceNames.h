#pragma once
// The devices go by "NCDT2300", "KX350" and "WS72" only. Page texts and test data are
// checked for other model-like words: a word of letters joined to digits (heading tags
// and "#" colours aside), or any word holding "NCDT", that is not one of those three.
#include <regex>
#include <string>
#include <vector>

namespace devicenames {

inline std::vector<std::string> foreignModelWords(const std::string& text)
{
    static const std::regex word("[A-Za-z0-9-]+");
    static const std::regex modelLike("[A-Za-z]+[0-9]+[A-Za-z0-9-]*");
    static const std::regex sensorName(".*[Nn][Cc][Dd][Tt].*");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        const std::string w = it->str();
        if (it->position() > 0 && text[std::size_t(it->position()) - 1] == '#')
            continue; // a colour ("#d00000") or an anchor
        const bool named = w == "NCDT2300" || w == "KX350" || w == "WS72";
        const bool headingTag = w.size() == 2 && (w[0] == 'h' || w[0] == 'H') && w[1] >= '1' && w[1] <= '6';
        if (!named && !headingTag && (std::regex_match(w, modelLike) || std::regex_match(w, sensorName)))
            found.push_back(w);
    }
    return found;
}

} // namespace devicenames
