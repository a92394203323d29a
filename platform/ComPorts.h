// Port names: "COM" + number mapped to a serial device of this system.
#pragma once

#include <QString>
#include <QStringList>

namespace caelidor {

// COM1-COM4: /dev/ttyUSB0-3, COM5-COM8: /dev/ttyS0-3, COM9-COM12: /dev/ttyACM0-3,
// COM0 and others: none. CAELIDOR_COM<n> in the environment names any other device.
// Empty when the number has no device.
QString comDeviceName(int number);

// The names "COM0".."COM12" whose device could be opened for writing, exclusively,
// in ascending order. A device held by another program, or a ttyS without hardware
// behind it, is not listed.
void EnumComPorts(QStringList& list);

} // namespace caelidor
