#include "server/sniff.h"  // first: the header stands alone
