#include "server/http1/buffer_pool.h"  // first: the header stands alone
