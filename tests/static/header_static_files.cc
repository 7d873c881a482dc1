#include "server/static_files.h"  // first: the header stands alone
