#include "server/peer_address.h"  // first: the header stands alone
