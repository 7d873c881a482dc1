#include "text/hex_digit.h"  // first: the header stands alone
