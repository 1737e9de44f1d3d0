// The benchmark library's one extra export: a call that does nothing.
#include "token/zs_api.h"

extern "C" ZSTATUS SimBenchNoop() { return 0; }
