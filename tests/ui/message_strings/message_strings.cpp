// A language library of test messages: a message spread over two strings, a plain one, and one
// under the French code, for the message routine's tests.
#include <winplat/types.h>
