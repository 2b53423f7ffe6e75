// The class identity of Common::Error (its virtual table and type information) lives here, in the host.
#include "core/common/error.h"

void Common::Error::DummyVirtualMethod() {}
