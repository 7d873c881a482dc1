#include "server/file_answer.h"  // first: the header stands alone
