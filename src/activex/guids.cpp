// The identifiers of the type library, defined once for the DLL.
#include <initguid.h>

#include "tarvel_idl.h"
