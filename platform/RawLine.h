// The hand control's line settings, written once for the serial port we open and for the
// pseudo-terminal we serve: raw bytes at 9600 baud, 8 data bits, no parity, one stop bit,
// no flow control of any kind.
#pragma once

#include <termios.h>

namespace caelidor {

// Turns line into the hand control's settings, keeping nothing of what it held that could
// change a byte: no echo, no line editing, no CR/LF mapping, no XON/XOFF, no RTS/CTS.
// VMIN=1 with VTIME=0: on a non-blocking descriptor an empty line reads EAGAIN, so a read
// of 0 bytes always means a hang-up (with VMIN=0 the two look alike).
void makeRawLine(termios& line);

// tcgetattr, makeRawLine, tcsetattr: false with errno set when either call fails.
bool setRawLine(int fd);

} // namespace caelidor
