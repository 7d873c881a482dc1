#include "server/files/sniff.h"  // first: the header stands alone
