// UUCP lock files: "LCK..ttyUSB0" in the system's lock folder holds the PID of the
// program using /dev/ttyUSB0, as ten characters and a newline. minicom, ser2net, gpsd
// and ModemManager honour them, so a port we hold is left alone by them and the reverse.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace caelidor {

// CAELIDOR_LOCK_DIR when set (tests point it at a folder of their own), otherwise
// /run/lock, or /var/lock where /run/lock does not exist.
QString uucpLockDir();

// The lock file of a device: named after the device file the path leads to, so a
// /dev/serial/by-id/ link and /dev/ttyUSB0 share one lock.
QString uucpLockPath(const QString& device);

// The live process that holds the device's lock, or 0 when none does.
pid_t uucpLockHolder(const QString& device);

class UucpLock {
public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the device's lock for this process: 0 when taken, or when the lock folder
    // cannot be written (there is no lock to take there); EBUSY when a live process
    // holds it. A lock left by a dead process is removed first.
    int acquire(const QString& device);
    // Removes the lock file if it is still ours.
    void release();

private:
    QByteArray path_;
};

} // namespace caelidor
