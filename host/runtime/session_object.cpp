// The session-object base's destructor lives here, in the host.
#include "core/sessions/session_object.h"

Core::Sessions::SessionObject::~SessionObject() = default;
