// Port names: "COM" + number mapped to a serial device of this system.
#pragma once

#include <QString>
#include <QStringList>

namespace caelidor {

// COM1-COM4: /dev/ttyUSB0-3, COM5-COM8: /dev/ttyS0-3, COM9-COM12: /dev/ttyACM0-3,
// COM0 and others: none. CAELIDOR_COM<n> in the environment names any other device,
// or "tcp://HOST:PORT" for a network bridge. Empty when the number has no device.
QString comDeviceName(int number);

// The names "COM0".."COM12" whose device could be opened for writing, exclusively,
// in ascending order. A device held by another program (exclusive mode, flock or a
// live UUCP lock), anything that is not a terminal, or a ttyS without hardware behind
// it, is not listed. A well-formed "tcp://" name is listed without being contacted.
void listAvailablePorts(QStringList& list);

} // namespace caelidor
