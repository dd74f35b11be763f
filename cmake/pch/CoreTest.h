// Core.h and GoogleTest, for the test programs without widgets.
#include "Core.h"

#include <gtest/gtest.h>
