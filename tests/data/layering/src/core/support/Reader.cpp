// Breaks: with Writer, a cycle inside one folder.
#include "Reader.h"
#include "Writer.h"
