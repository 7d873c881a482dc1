#include "server/files/media_types.h"  // first: the header stands alone
