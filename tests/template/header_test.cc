// The public header stands alone.
#include "template/template.h"

#include <gtest/gtest.h>

TEST(TemplateHeader, StandsAlone) { SUCCEED(); }
