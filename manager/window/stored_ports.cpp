#include "stored_ports.h"

MappedPort PortFromStored(const StoredPort& stored) {
    MappedPort port;
    port.name = stored.name;
    port.number = stored.port;
    if (stored.status[0] == StoredPortEnabled[0]) {
        port.state = PortEnabled;
    } else if (stored.status[0] == StoredPortDisabled[0]) {
        port.state = PortDisabled;
    } else {
        port.state = PortStateAsStored;
        port.storedStatus = stored.status;
    }
    port.server = stored.server;
    port.failover = stored.failover;
    return port;
}

StoredPort StoredFromPort(const MappedPort& port) {
    const char* stored = port.state == PortEnabled    ? StoredPortEnabled
                         : port.state == PortDisabled ? StoredPortDisabled
                                                      : port.storedStatus.c_str();
    return StoredPort{port.name, port.number, stored, port.server, port.failover};
}
