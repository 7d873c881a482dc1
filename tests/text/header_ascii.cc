#include "text/ascii.h"  // first: the header stands alone
