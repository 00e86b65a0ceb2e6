// The prototypes are defined in their header; this unit makes their registrations part of the
// module.
#include "Communication/DataPrototype.h"
