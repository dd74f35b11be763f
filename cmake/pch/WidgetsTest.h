// Widgets.h and GoogleTest, for the window tests.
#include "Widgets.h"

#include <gtest/gtest.h>
