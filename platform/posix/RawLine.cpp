#include "platform/RawLine.h"

namespace caelidor {

void makeRawLine(termios& line) {
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: the hand control has no modem lines to wait for.
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
}

bool setRawLine(int fd) {
    termios line{};
    if (::tcgetattr(fd, &line) != 0) return false;
    makeRawLine(line);
    return ::tcsetattr(fd, TCSANOW, &line) == 0;
}

} // namespace caelidor
