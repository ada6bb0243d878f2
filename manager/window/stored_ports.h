// A mapped-port row as config.ini stores it, and back.
#pragma once

#include "../catalogue/settings.h"
#include "../ports/mapped_port.h"

// A stored status beginning with '1' or '0' is PortEnabled or PortDisabled;
// any other text is kept as it is (PortStateAsStored).
MappedPort PortFromStored(const StoredPort& stored);
// PortEnabled is stored as "1", PortDisabled as "0", a status as stored as
// it was.
StoredPort StoredFromPort(const MappedPort& port);
