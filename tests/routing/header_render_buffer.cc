#include "server/routing/render_buffer.h"  // first: the header stands alone
