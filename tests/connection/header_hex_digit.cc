#include "server/hex_digit.h"  // first: the header stands alone
