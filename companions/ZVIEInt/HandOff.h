#pragma once

#include <string>

// The client side of zarvo's single-instance socket, in plain POSIX calls so that the
// library loads into any program.
namespace zvieint {

// Where the running zarvo listens; empty when the folder is missing or not private to this
// user (nothing is handed to a socket somebody else could have made).
std::string SocketPath();

// Sends message and waits for the one-byte answer: the answer, or -1 when nothing listens.
int SendToRunning(const std::string& message);

// The zarvo executable: beside this library (a build), else the installed one. Empty when
// neither exists.
std::string ProgramPath();

// Starts zarvo detached from the caller, with its input and output on /dev/null (a browser's
// native host talks over its own). argument: the only argument, or none when null. True
// when the program was started.
bool StartProgram(const char* argument);

// How long a session waits at most for a zarvo that was just started to listen.
constexpr int kStartWaitMs = 30000;
// That wait, shortened by the environment variable ZVIEINT_START_WAIT_MS (milliseconds) when
// it holds a smaller number. Only tests set it: one of a program that never listens need not
// sit through the whole wait. It never makes the wait longer; anything but a number of
// milliseconds leaves the full wait.
int StartWaitMs();

// The message that carries an address with the browser's session: a NUL byte first, which
// no argument's bytes can hold, then a versioned JSON object, then the closing NUL.
std::string SessionMessage(const std::string& url, const std::string& referrer,
                           const std::string& cookies, const std::string& userAgent,
                           const std::string& fileName);

} // namespace zvieint
