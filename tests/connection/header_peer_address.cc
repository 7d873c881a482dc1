#include "server/http1/peer_address.h"  // first: the header stands alone
