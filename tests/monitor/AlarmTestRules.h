#pragma once
// The rules of a YAML text, for the alarm tests; a refusal fails the test with its line
// and reason.
#include <gtest/gtest.h>

#include "AlarmRules.h"

inline std::vector<alarms::Rule> rulesOf(std::string_view yaml)
{
    auto result = alarms::readRules(yaml);
    if (auto* e = std::get_if<alarms::RulesError>(&result)) {
        ADD_FAILURE() << e->text();
        return {};
    }
    return std::get<std::vector<alarms::Rule>>(result);
}
