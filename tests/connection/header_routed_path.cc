#include "server/routed_path.h"  // first: the header stands alone
