#include "text/percent.h"  // first: the header stands alone
