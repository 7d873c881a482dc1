#include "server/media_types.h"  // first: the header stands alone
