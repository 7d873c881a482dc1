#include "server/http1/input_buffer.h"  // first: the header stands alone
