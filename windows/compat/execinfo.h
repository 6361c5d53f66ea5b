// Windows build: call stacks are not walked; no frames are reported.
#pragma once

static inline int backtrace(void** /*frames*/, int /*size*/) { return 0; }
