#include "server/routing/routed_path.h"  // first: the header stands alone
