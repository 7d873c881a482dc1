#include "server/files/static_files.h"  // first: the header stands alone
