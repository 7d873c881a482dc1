#include "server/router.h"  // first: the header stands alone
