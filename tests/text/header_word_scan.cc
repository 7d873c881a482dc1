#include "text/word_scan.h"  // first: the header stands alone
