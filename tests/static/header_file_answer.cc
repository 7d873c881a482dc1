#include "server/files/file_answer.h"  // first: the header stands alone
