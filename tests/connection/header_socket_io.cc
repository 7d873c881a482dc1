#include "server/socket_io.h"  // first: the header stands alone
