#include "platform/line_measure.h"

// A terminal's line is kept as the terminal typed it.
int MeasuredLineBytes(const char*, int length) { return length; }
