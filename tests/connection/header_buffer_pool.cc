#include "server/buffer_pool.h"  // first: the header stands alone
