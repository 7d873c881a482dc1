#include "server/http1/routed_path.h"  // first: the header stands alone
