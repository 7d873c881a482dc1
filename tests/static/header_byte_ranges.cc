#include "server/files/byte_ranges.h"  // first: the header stands alone
