/*
 * Converts between config.ini's StoredPort record and the MappedPort row, field by field. The
 * status is judged by its first character only. A status that is neither enabled nor disabled is
 * kept word for word in storedStatus and written back unchanged, so it survives a load and save.
 */
#include "stored_ports.h"

#include "../ports/server_choice_text.h"

MappedPort PortFromStored(const StoredPort& stored) {
    MappedPort port;
    port.name = stored.name;
    port.number = stored.port;
    // Only the first character is compared, so any status starting as the enabled word does reads
    // as enabled.
    if (stored.status[0] == StoredPortEnabled[0]) {
        port.state = PortEnabled;
    } else if (stored.status[0] == StoredPortDisabled[0]) {
        port.state = PortDisabled;
    } else {
        port.state = PortStateAsStored;
        port.storedStatus = stored.status;
    }
    port.server.address = stored.server;
    port.server.login.userName = stored.serverUserName;
    port.failover = stored.failover;
    port.proxyMode = stored.proxyMode;
    port.login = stored.login;
    port.sealedPassword = stored.sealedPassword;
    port.choice = ChoiceOfStored(stored.choice.c_str());
    return port;
}

StoredPort StoredFromPort(const MappedPort& port) {
    const char* status = port.state == PortEnabled    ? StoredPortEnabled
                         : port.state == PortDisabled ? StoredPortDisabled
                                                      : port.storedStatus.c_str();
    StoredPort stored;
    stored.name = port.name;
    stored.port = port.number;
    stored.status = status;
    stored.server = port.server.address;
    stored.failover = port.failover;
    stored.serverUserName = port.server.login.userName;
    stored.proxyMode = port.proxyMode;
    stored.login = port.login;
    stored.sealedPassword = port.sealedPassword;
    // Stay, the default, is written only over a stored word.
    if (port.choice != ChoiceStay) stored.choice = StoredChoiceText((ServerChoice)port.choice);
    return stored;
}
