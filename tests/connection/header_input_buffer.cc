#include "server/input_buffer.h"  // first: the header stands alone
