// A language library whose texts of the settings summary and the paper names are their own ids
// in braces ("{1603}"), and whose format texts keep their numbers, so that a test reads which
// strings a summary is made of.
#include <winplat/types.h>
