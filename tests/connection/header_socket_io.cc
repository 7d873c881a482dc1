#include "server/http1/socket_io.h"  // first: the header stands alone
